// Saving a received attachment end to end: bob (sipp, through kamailio)
// sends alice a file-transfer message whose one file lies sealed on a
// loopback relay (tests/fakes/attachment_relay, its test CA trusted through
// QUILLON_TEST_CA_FILE, alice's account pointed at it as her private relay).
// Alice's program lists it in her conversation with bob; the tile's save
// downloads and opens it, and the save dialog writes it into her downloads
// folder under the last segment of the name bob gave it.

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/shell_e2e_fixture.h"

namespace quillon::testing {
namespace {

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

struct Sealed {
  std::string blob;  // nonce, ciphertext, tag
  std::string key_hex;
  std::string hash;  // "sha256:" + hex of the plaintext
};

// The relay's AES-256-GCM form, with no additional data.
Sealed seal(const std::string& plain) {
  unsigned char key[32], nonce[12], tag[16];
  RAND_bytes(key, sizeof key);
  RAND_bytes(nonce, sizeof nonce);
  std::string cipher(plain.size(), '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &n,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, nullptr, &n);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, sizeof tag, tag);
  EVP_CIPHER_CTX_free(ctx);
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(plain.data(), plain.size(), digest, &length, EVP_sha256(), nullptr);
  Sealed out;
  out.blob = std::string(reinterpret_cast<char*>(nonce), sizeof nonce) + cipher +
             std::string(reinterpret_cast<char*>(tag), sizeof tag);
  out.key_hex = hex(std::string(reinterpret_cast<char*>(key), sizeof key));
  out.hash = "sha256:" + hex(std::string(reinterpret_cast<char*>(digest), length));
  return out;
}

std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

class AttachmentSaveE2eTest : public ShellE2eTest {
 protected:
  AttachmentSaveE2eTest() {
    presence_ = true;
    extra_env_ = {"QV_SIP_MESSAGE_TRACE=1", "QV_ATTACHMENT_SAVE_TRACE=1"};
  }

  // The relay runs before the program starts, and the account and the
  // program's folders point at it.
  void prepare_database(const std::string& db) override {
    for (const char* p : {"sipp", "curl", "python3", "xdotool", "import"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    std::string error;
    // The fake ends when its input does.
    ASSERT_TRUE(relay_.start({"sh", "-c", "sleep 86400 | exec python3 \"$0\" --dir \"$1\" --api-key \"$2\"",
                              std::string(QUILLON_SOURCE_DIR) + "/tests/fakes/attachment_relay/attachment_relay.py",
                              relay_dir_.path().string(), kApiKey},
                             relay_dir_.path() / "relay.log", error))
        << error;
    ASSERT_TRUE(wait_until([&] { return read_text(relay_dir_.path() / "relay.log").find("PORT ") != std::string::npos; }))
        << read_text(relay_dir_.path() / "relay.log");
    const std::string started = read_text(relay_dir_.path() / "relay.log");
    relay_port_ = std::atoi(started.c_str() + started.find("PORT ") + 5);

    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    storage::ensure_columns(handle, "Config", "imPresenceEnabled", "INTEGER NOT NULL DEFAULT 0");
    const std::string sql =
        "INSERT INTO Config(initialised) SELECT 1 WHERE NOT EXISTS(SELECT 1 FROM Config);"
        "UPDATE Config SET imPresenceEnabled=1,privatePush=1,pushserverIP='127.0.0.1:" +
        std::to_string(relay_port_) + "';";
    const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    ASSERT_EQ(rc, SQLITE_OK);

    // The downloads folder the save dialog opens in.
    downloads_ = dir_.path() / "Downloads";
    std::filesystem::create_directories(downloads_);
    dir_.write("xdg/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + downloads_.string() + "\"\n");
    extra_env_.push_back("XDG_CONFIG_HOME=" + (dir_.path() / "xdg").string());
    extra_env_.push_back("QUILLON_TEST_CA_FILE=" + (relay_dir_.path() / "ca.pem").string());
  }

  // The sealed blob on the relay, through its upload API: its download address.
  std::string upload(const std::string& blob) {
    const std::filesystem::path file = relay_dir_.write("upload.enc", blob);
    const std::string reply = run_output(
        "curl -sS --cacert " + (relay_dir_.path() / "ca.pem").string() + " -H 'X-Api-Key: " + kApiKey +
        "' -F 'file=@" + file.string() + ";filename=attachment.enc;type=application/octet-stream' https://127.0.0.1:" +
        std::to_string(relay_port_) + "/api/upload 2>&1");
    const std::string key = "\"getUrl\": \"";
    const size_t at = reply.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    return reply.substr(start, reply.find('"', start) - start);
  }

  // bob sends `body` (one line, no ";") to alice as one MESSAGE of the
  // file-transfer type, answering kamailio's challenge.
  void send_as_bob(const std::string& body) {
    const std::string head =
        "MESSAGE sip:alice@127.0.0.1 SIP/2.0\n"
        "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
        "From: <sip:bob@127.0.0.1>;tag=[pid]SIPpTag00[call_number]\n"
        "To: <sip:alice@127.0.0.1>\n"
        "Call-ID: [call_id]\n";
    const std::string tail =
        "Max-Forwards: 70\n"
        "Content-Type: application/x-quillon-filetransfer+json\n"
        "Content-Length: [len]\n\n"
        "[field0]\n";
    const std::string scenario =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"message\">\n"
        "<send retrans=\"500\"><![CDATA[\n" + head + "CSeq: 1 MESSAGE\n" + tail + "]]></send>\n"
        "<recv response=\"407\" auth=\"true\"/>\n"
        "<send retrans=\"500\"><![CDATA[\n" + head + "CSeq: 2 MESSAGE\n[authentication]\n" + tail + "]]></send>\n"
        "<recv response=\"100\" optional=\"true\"/>\n"
        "<recv response=\"200\"/>\n"
        "</scenario>\n";
    const std::filesystem::path file = relay_dir_.write("message.xml", scenario);
    // From an injection file: sipp would read the JSON's brackets as its
    // own keywords.
    const std::filesystem::path fields = relay_dir_.write("message.csv", "SEQUENTIAL\n" + body + "\n");
    PeerProcess sipp;
    std::string error;
    ASSERT_TRUE(sipp.start({"sipp", "127.0.0.1:" + std::to_string(kamailio_->udp_port()), "-sf", file.string(), "-inf", fields.string(), "-s",
                            "alice", "-au", "bob", "-ap", "bobpw", "-i", "127.0.0.1", "-p",
                            std::to_string(free_port()), "-m", "1", "-nostdin", "-timeout", "60s"},
                           relay_dir_.path() / "sipp.log", error))
        << error;
    EXPECT_EQ(sipp.wait(90s), 0) << read_text(relay_dir_.path() / "sipp.log") << kamailio_->log_text();
  }

  // The screen's last rows line after `from`.
  std::string last_rows(size_t from) {
    const std::string text = log();
    const size_t at = text.rfind("QV_SIP_MESSAGE rows ");
    if (at == std::string::npos || at < from) return {};
    return text.substr(at, text.find('\n', at) - at);
  }

  // On the screen (the window at 10,10, the rail's cells under its logo):
  // the Messages cell; where the list's first row is pressed (below the
  // search field and the filter tabs, which a press would change); around
  // the one bubble's save button, seen at (360,534) (the thread fills from
  // its foot, the button at the file row's right end).
  static constexpr std::pair<int, int> kMessagesTab{42, 290};
  static constexpr int kRowX = 200, kRowTop = 180, kRowBottom = 300;
  static constexpr int kTileXs[] = {360, 350, 370};
  static constexpr int kTileTop = 510, kTileBottom = 560;

  static constexpr char kApiKey[] = "e2e-relay-key";
  TempDir relay_dir_{"quillon-e2e-relay"};
  PeerProcess relay_;
  int relay_port_ = 0;
  std::filesystem::path downloads_;
};

TEST_F(AttachmentSaveE2eTest, AReceivedAttachmentIsSavedThroughTheDialogUnderASafeName) {
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  // A PDF with every byte value in it.
  std::string plain = "%PDF-1.4\n";
  for (int i = 0; i < 4096; ++i) plain += static_cast<char>(i * 7 % 256);
  const Sealed sealed = seal(plain);
  const std::string url = upload(sealed.blob);
  ASSERT_FALSE(url.empty()) << read_text(relay_dir_.path() / "requests.jsonl");
  // The sender's name carries folders: only its last segment may land.
  const std::string envelope =
      R"({"attachments":[{"content-url":")" + url + R"(","content-type":"application/pdf","content-size":)" +
      std::to_string(plain.size()) + R"(,"filename":"../../reports/Q3 report.pdf","encryption":{"algorithm":)"
      R"("aes-256-gcm","key":")" + sealed.key_hex + R"(","plaintext-hash":")" + sealed.hash + R"("}}],"body":""})";
  send_as_bob(envelope);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_until([&] { return db_number("SELECT COUNT(*) FROM SipMessages WHERE Outgoing=0") == 1; }))
      << log();

  // The conversation, from the Messages tab.
  // Each pass presses the tab again: one press taken before the list was
  // ready must not leave the rest of the wait on another screen.
  size_t from = log().size();
  const auto thread_open = [&] { return log().find("QV_PAGE push route=/sip-message", from) != std::string::npos; };
  ASSERT_TRUE(wait_until([&] {
    if (thread_open()) return true;
    click(kMessagesTab);
    std::this_thread::sleep_for(1s);
    return press_column(kRowX, kRowTop, kRowBottom, thread_open);
  }, 180s)) << log().substr(from);
  ASSERT_TRUE(wait_until([&] { return last_rows(from).find("out=0 status= retry=0 files=1") != std::string::npos; }))
      << last_rows(from) << "\n" << log().substr(from);
  std::this_thread::sleep_for(1s);
  screenshot("attachment_save_thread");

  // The file tile's tap saves it: the dialog offers the last segment.
  from = log().size();
  const auto offered = [&] {
    return log().find("QV_ATTACHMENT_SAVE open name=Q3 report.pdf", from) != std::string::npos;
  };
  for (int x : kTileXs) {
    if (offered()) break;
    for (int y = kTileTop; y <= kTileBottom && !offered(); y += 12) {
      click(x, y);
      wait_until(offered, 2s);
    }
  }
  ASSERT_TRUE(offered()) << log().substr(from);
  std::this_thread::sleep_for(1500ms);
  screenshot("attachment_save_dialog");
  // The name field holds the offer: Enter takes it. Should the focus lie
  // elsewhere, the location field takes the same path.
  const std::filesystem::path saved = downloads_ / "Q3 report.pdf";
  const std::string chosen = "QV_ATTACHMENT_SAVE chosen path=" + saved.string();
  focus_window();
  xdotool("key Return");
  if (!wait_until([&] { return log().find(chosen, from) != std::string::npos; }, 10s)) {
    enter_dialog_path(saved);
  }
  ASSERT_TRUE(wait_log(chosen, from)) << log().substr(from);
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(saved); })) << log().substr(from);
  EXPECT_EQ(read_text(saved), plain);
  // Nothing else lands there, no half-written copy either.
  EXPECT_TRUE(wait_until([&] {
    return std::distance(std::filesystem::directory_iterator(downloads_), std::filesystem::directory_iterator()) == 1;
  }, 10s));
  std::this_thread::sleep_for(1s);
  screenshot("attachment_save_saved");
}

}  // namespace
}  // namespace quillon::testing
