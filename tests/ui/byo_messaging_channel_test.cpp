// Bring-your-own messaging through the program's main channel object and the
// real engine, on a database whose account carries a provider configuration
// saved with saveMessagingSetup, against the loopback web messaging fake:
// the UI's service carries the messages, the native runtime keeps them.

#include <sqlite3.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "storage/app_database.h"
#include "tests/ui/app_channel_harness.h"
#include "ui/messaging/byo/byo_messaging_service.h"
#include "ui/messaging/byo/byo_mms_attachment_repository.h"
#include "ui/messaging/model/sip_attachment_message.h"
#include "ui/messaging/sip_simple_service.h"
#include "ui/testing/fake_web_messaging.h"
#include "uikit/testing/host_thread.h"

namespace quillon {
namespace {

using nlohmann::json;
using uikit::testing::wait_until;

const std::string kToken = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_-01234";  // 43
const std::string kSipPassword = "desk-secret";
const std::string kGatewayPassword = "gateway-secret";
const std::string kWebPassword = "web-service-secret";  // authpassword
const std::string kWeb = "/svc";  // the customer web service's base path
const std::string kMailbox = "6f1c2a9e-0b7d-4c3e-8a51-d2e4f6a8b0c1";
const std::string kPeer = "+15550100199";
constexpr int kProfile = 7;
const std::string kApi = "/api/v1/byo-messaging";

void sql(const std::string& db, const std::string& statements) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  sqlite3_busy_timeout(handle, 10000);  // the engine may be writing
  char* message = nullptr;
  const int rc = sqlite3_exec(handle, statements.c_str(), nullptr, nullptr, &message);
  const std::string error = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(handle);
  ASSERT_EQ(rc, SQLITE_OK) << error;
}

// A photo with some noise, so that its PNG is well over the MMS limit.
QByteArray noisy_png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random(11);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int n = static_cast<int>(random.bounded(32));
      line[x] = qRgb((x * 255 / width + n) & 255, (y * 255 / height + n) & 255, (96 + n) & 255);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, "png").write(image);
  return bytes;
}

// Everything the process writes to stdout and stderr, engine lines and
// test output alike, still shown as it comes and kept for a later look.
class OutputTee {
 public:
  OutputTee() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (pipe2(pipe_, O_CLOEXEC) != 0) return;
    saved_[0] = dup(1);
    saved_[1] = dup(2);
    dup2(pipe_[1], 1);
    dup2(pipe_[1], 2);
    reader_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        pollfd ready{pipe_[0], POLLIN, 0};
        // A child still holding the pipe must not keep the reader for ever.
        if (poll(&ready, 1, 100) == 0) {
          if (closing_) break;
          continue;
        }
        const ssize_t n = read(pipe_[0], buffer, sizeof buffer);
        if (n <= 0) break;
        (void)!write(saved_[0], buffer, static_cast<size_t>(n));
        std::lock_guard lock(mutex_);
        kept_.append(buffer, static_cast<size_t>(n));
      }
    });
  }
  ~OutputTee() { finish(); }
  // Restores the streams; what was written is kept. Child processes that
  // inherited them must have ended.
  std::string finish() {
    if (reader_.joinable()) {
      std::fflush(stdout);
      std::fflush(stderr);
      dup2(saved_[0], 1);
      dup2(saved_[1], 2);
      close(pipe_[1]);
      closing_ = true;  // the reader ends once the pipe is drained
      reader_.join();
      close(pipe_[0]);
      close(saved_[0]);
      close(saved_[1]);
    }
    std::lock_guard lock(mutex_);
    return kept_;
  }

 private:
  int pipe_[2] = {-1, -1};
  int saved_[2] = {-1, -1};
  std::thread reader_;
  std::atomic<bool> closing_{false};
  std::mutex mutex_;
  std::string kept_;
};

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool is_uuid4(const std::string& text) {
  static const QRegularExpression form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return form.match(QString::fromStdString(text)).hasMatch();
}

class ByoMessagingChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"python3", "openssl"}) {
      if (std::system((std::string("command -v ") + p + " >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << p << " is not installed";
      }
    }
    tee_.emplace();
    ASSERT_TRUE(fake_.start(routes(reject_first_)));
    folder_ = std::filesystem::path(std::getenv("LOCALAPPDATA")) / "byo-messaging-channel";
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    db_ = (folder_ / "quillon-v2.sqlite3").string();
    std::string error;
    ASSERT_TRUE(storage::open_app_database(db_, error)) << error;
    // The SIP log on, so that what the engine logs of this run is looked at too.
    sql(db_, "UPDATE Preferences SET siplog=1");
    // A standalone own account, disabled while its messaging setup is saved.
    sql(db_,
        "ALTER TABLE SIPAccounts ADD COLUMN StandaloneSettings INTEGER NOT NULL DEFAULT 0;"
        "INSERT INTO SIPAccounts(Id,ProfileId,Username,Password,Domain,Transport,SipPort,AccountName,AccountEnabled,"
        "Config,active,StandaloneSettings) VALUES(1," +
            std::to_string(kProfile) + ",'1001','" + kSipPassword + "','127.0.0.1','UDP',5060,'Desk',0,0,1,1);");
    harness_ = std::make_unique<testing::AppChannelHarness>(db_);
    json setup = {{"provider", "custom"},
                  {"apiurl", fake_.base_url() + kApi},
                  {"token", kToken},
                  {"mailboxid", kMailbox},
                  {"number", "+15550100100"}};
    if (web_) {
      // A customer web service with basic credentials; its text SMS would
      // leave through the HTTPS gateway, which it requires.
      setup = {{"provider", "custom"},
               {"mode", "webservice"},
               {"apiurl", fake_.base_url() + kWeb},
               {"fetchurl", fake_.base_url() + kWeb},
               {"reporturl", fake_.base_url() + "/rep"},
               {"authmode", "basic"},
               {"authusername", "desk"},
               {"authpassword", kWebPassword},
               {"number", "+15550100100"}};
    }
    const json save = {{"op", "saveMessagingSetup"},
                       {"accountId", 1},
                       {"setup", {{"sipusername", "1001"}, {"domain", "127.0.0.1"}, {"byomessaging", setup}}}};
    // The engine starts in the background, and until it is up every command
    // answers {}, as a save does: wait for a reply only the engine gives.
    const json list = {{"op", "byoMessagingAccounts"}};
    ASSERT_TRUE(wait_until([&] {
      const auto listed = run(list);
      return listed->ok() && listed->value().contains("accounts");
    }, 120000));
    if (web_) {
      // The standalone account's own gateway settings.
      sql(db_,
          "ALTER TABLE SIPAccounts ADD COLUMN SmsTransport TEXT;ALTER TABLE SIPAccounts ADD COLUMN HttpSmsUrl TEXT;"
          "ALTER TABLE SIPAccounts ADD COLUMN HttpSmsUsername TEXT;ALTER TABLE SIPAccounts ADD COLUMN HttpSmsPassword "
          "TEXT;UPDATE SIPAccounts SET SmsTransport='HTTPS',HttpSmsUrl='" + fake_.base_url() +
              "/gw',HttpSmsUsername='gw',HttpSmsPassword='" + kGatewayPassword + "'");
    }
    const auto saved = run(save);
    ASSERT_TRUE(saved->ok()) << saved->error().message;
    sql(db_, "UPDATE SIPAccounts SET AccountEnabled=1");
    const auto listed = run(list);
    ASSERT_TRUE(listed->ok() && listed->value().value("accounts", json::array()).size() == 1u)
        << (listed->ok() ? "no account with a provider configuration" : listed->error().message);
    // The runtime gives a web service with credentials a mailbox of its own.
    mailbox_ = listed->value()["accounts"][0]["configuration"].value("mailboxid", "");
    ASSERT_EQ(mailbox_.size(), 36u);

    ui::ByoMessagingService::Options options;
    options.tls = fake_.tls();
    options.refresh_interval = std::chrono::milliseconds(500);
    service_ = std::make_unique<ui::ByoMessagingService>(harness_->startup(), options);
    service_->start();
  }
  void TearDown() override {
    service_.reset();
    harness_.reset();
    if (!tee_) return;
    fake_.stop();  // it writes to our stderr: all of it is read
    // No secret of the account in a log line, an error text or the test's output.
    const std::string output = tee_->finish();
    std::string logs;
    if (std::filesystem::exists(folder_ / "logs")) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "logs")) {
        if (entry.is_regular_file()) logs += read_all(entry.path());
      }
    }
    if (IsSkipped()) return;
    EXPECT_NE(logs.find("App engine initialized"), std::string::npos) << "the SIP log was not written";
    std::string errors;
    for (const std::string& e : errors_) errors += e + "\n";
    const struct {
      const char* where;
      const std::string& text;
    } kPlaces[] = {{"the output", output}, {"the logs", logs}, {"an error text", errors}};
    for (const auto& place : kPlaces) {
      for (const std::string& secret : {kToken, kSipPassword, kGatewayPassword, kWebPassword}) {
        EXPECT_EQ(place.text.find(secret), std::string::npos) << "a secret in " << place.where;
      }
    }
  }

  // The fake's script: one inbound message in the inbox, and submits that
  // the service stores, the first one refused with 413 when `reject_first`.
  json routes(bool reject_first) const {
    const json inbound = {{"id", "0b9d6a4e-3c1f-4d2a-9e8b-7f6a5c4d3e2b"},
                          {"direction", "inbound"},
                          {"peer", kPeer},
                          {"body", "Hello from the service"},
                          {"state", "received"},
                          {"created_at", "2026-12-01T10:00:00Z"}};
    const json stored = {{"json",
                          {{"message",
                            {{"id", "$uuid"},
                             {"client_id", "$body.clientId"},
                             {"direction", "outbound"},
                             {"peer", "$body.to"},
                             {"body", "$body.text"},
                             {"media", "$media"},
                             {"state", "delivered"},
                             {"created_at", "2026-12-01T10:05:00Z"}}}}}};
    const json refused = {{"status", 413}, {"json", {{"error", "Message too large for this carrier"}}}};
    const json first = first_page_ ? *first_page_
                                   : json{{"json", {{"messages", json::array({inbound})}, {"next", 1}, {"more", false}}}};
    return {{"GET " + kApi + "/messages?after=0", first},
            {"GET " + kApi + "/messages?after=1", {{"json", {{"messages", json::array()}, {"next", "1"}}}}},
            {"GET " + kApi + "/messages?after=3", {{"json", {{"messages", json::array()}, {"next", 3}}}}},
            {"POST " + kApi + "/messages", reject_first ? json{{"sequence", json::array({refused, stored})}} : stored},
            {"POST " + kApi + "/status", {{"json", {{"messages", json::array()}}}}},
            {"GET " + kApi + "/capabilities", {{"json", {{"mms", true}, {"mmsVersion", 1}, {"maxBytes", 600000}}}}},
            {"GET " + kWeb + "?after=0", {{"json", {{"messages", json::array()}, {"next", 0}}}}},
            {"POST " + kWeb, stored},
            {"GET " + kWeb + "/capabilities", {{"json", {{"mms", true}, {"mmsVersion", 1}, {"maxBytes", 600000}}}}}};
  }

  // One sipSimple command as the app sends it, through the service's router.
  std::optional<ui::Result<json>> run(const json& command) {
    std::optional<ui::Result<json>> reply;
    ui::SipSimpleService(harness_->startup()).command(command, [&](ui::Result<json> r) { reply.emplace(std::move(r)); });
    if (!wait_until([&] { return reply.has_value(); }, 60000)) return ui::Result<json>(ui::AppError{});
    if (!reply->ok()) errors_.push_back(reply->error().message);
    return reply;
  }
  json ok(const json& command) {
    auto reply = run(command);
    EXPECT_TRUE(reply->ok()) << command.dump() << ": " << reply->error().message;
    return reply->ok() ? reply->value() : json::object();
  }
  json scope() const { return {{"profileId", kProfile}, {"byoMailboxId", mailbox_}}; }
  // Where the service's paths start, and how it is asked.
  std::string base_path() const { return web_ ? kWeb : kApi; }
  std::string messages_path() const { return web_ ? kWeb : kApi + "/messages"; }
  std::string authorization() const {
    if (!web_) return "Bearer " + kToken;
    return "Basic " + QByteArray::fromStdString("desk:" + kWebPassword).toBase64().toStdString();
  }
  // The thread with the peer, oldest first.
  std::vector<json> thread() {
    const json reply = ok({{"op", "messages"}, {"uri", kPeer}, {"profileId", kProfile}});
    std::vector<json> rows = reply.contains("messages") ? reply["messages"].get<std::vector<json>>() : std::vector<json>{};
    for (const json& m : rows)
      if (m.value("status", 0) == 400) errors_.push_back(m.value("detail", ""));
    return rows;
  }
  std::optional<json> row(int64_t id) {
    for (const json& m : thread())
      if (m.value("id", int64_t{0}) == id) return m;
    return std::nullopt;
  }
  // Waits until the row of `id` reaches `status`.
  bool reaches(int64_t id, int status, std::optional<json>& last) {
    return wait_until([&] {
      last = row(id);
      return last && last->value("status", 0) == status;
    }, 60000);
  }
  int64_t send(const std::string& text) {
    const json reply = ok({{"op", "send"}, {"sms", true}, {"uri", kPeer}, {"text", text}, {"profileId", kProfile}});
    EXPECT_EQ(reply.value("queued", false), true) << reply.dump();
    return reply.value("id", int64_t{0});
  }
  std::vector<json> submits() const {
    std::vector<json> out;
    for (const json& r : fake_.requests())
      if (r["method"] == "POST" && r["path"] == messages_path()) out.push_back(json::parse(r["body"].get<std::string>()));
    return out;
  }
  // What the fake was asked, for a failure's message.
  std::string heard() const {
    std::string out;
    for (const json& r : fake_.requests()) out += r.value("method", "") + " " + r.value("path", "") + "\n";
    return out.empty() ? "the fake was asked nothing" : out;
  }
  std::vector<json> outbox() {
    json command = scope();
    command["op"] = "byoOutbox";
    const json reply = ok(command);
    return reply.contains("messages") ? reply["messages"].get<std::vector<json>>() : std::vector<json>{};
  }

  bool reject_first_ = true;
  bool web_ = false;  // a customer web service in place of the messages API
  std::string mailbox_;
  std::optional<json> first_page_;  // the inbox's first page; one inbound message when unset
  std::optional<OutputTee> tee_;
  std::filesystem::path folder_;
  std::vector<std::string> errors_;  // every error text the commands answered
  ui::testing::FakeWebMessaging fake_;
  std::string db_;
  std::unique_ptr<testing::AppChannelHarness> harness_;
  std::unique_ptr<ui::ByoMessagingService> service_;
};

TEST_F(ByoMessagingChannelTest, InboxSubmitsRejectionsAndAnOutageReachTheThread) {
  // The service's inbox reaches the thread, and the cursor moves past it.
  ASSERT_TRUE(wait_until([&] {
    for (const json& m : thread())
      if (m.value("text", "") == "Hello from the service" && m.value("outgoing", 1) == 0) return true;
    return false;
  }, 60000)) << heard();
  ASSERT_TRUE(wait_until([&] {
    for (const json& r : fake_.requests())
      if (r["path"] == kApi + "/messages?after=1") return true;
    return false;
  }, 60000));

  // A send is queued natively, then submitted with its client id; the
  // service refuses the first with 413 and its reason marks the row failed.
  const int64_t refused = send("Too long for the carrier");
  ASSERT_GT(refused, 0);
  std::optional<json> last;
  ASSERT_TRUE(reaches(refused, 400, last)) << (last ? last->dump() : "no row");
  EXPECT_EQ(last->value("detail", ""), "Message too large for this carrier");
  ASSERT_EQ(submits().size(), 1u);
  const json first = submits()[0];
  EXPECT_TRUE(is_uuid4(first.value("clientId", ""))) << first.dump();
  EXPECT_EQ(first.value("to", ""), kPeer);
  EXPECT_EQ(first.value("text", ""), "Too long for the carrier");
  for (const json& r : fake_.requests()) {
    if (r["path"] == kApi + "/messages") EXPECT_EQ(r["headers"].value("authorization", ""), "Bearer " + kToken);
  }

  const int64_t delivered = send("Second try");
  ASSERT_TRUE(reaches(delivered, 200, last)) << (last ? last->dump() : "no row");
  EXPECT_EQ(last->value("detail", ""), "delivered");
  EXPECT_NE(submits().back().value("clientId", ""), first.value("clientId", ""));

  // With the service gone the entry stays queued, however many passes fail.
  fake_.stop();
  const int64_t away = send("While you were away");
  ASSERT_GT(away, 0);
  (void)wait_until([] { return false; }, 3000);  // a few refresh passes
  const std::vector<json> queued = outbox();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].value("text", ""), "While you were away");
  EXPECT_EQ(row(away).value_or(json::object()).value("status", 0), 100);

  // Back on the same address, the next pass submits it once.
  ASSERT_TRUE(fake_.restart(routes(false)));
  ASSERT_TRUE(reaches(away, 200, last)) << (last ? last->dump() : "no row");
  EXPECT_TRUE(outbox().empty());
  int sent_once = 0;
  for (const json& s : submits()) sent_once += s.value("clientId", "") == queued[0].value("clientId", "");
  EXPECT_EQ(sent_once, 1);
  // Nothing of the failures was thrown away: the refused row keeps its reason.
  EXPECT_EQ(row(refused).value_or(json::object()).value("status", 0), 400);
}

class ByoMmsChannelTest : public ByoMessagingChannelTest {
 protected:
  ByoMmsChannelTest() { reject_first_ = false; }
  void photoGoesAndComesBack();
};

// A customer web service with basic credentials carries the MMS.
class ByoWebMmsChannelTest : public ByoMmsChannelTest {
 protected:
  ByoWebMmsChannelTest() { web_ = true; }
};

// Sends a photo through the conversation's store and fetches it back.
void ByoMmsChannelTest::photoGoesAndComesBack() {
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  const QByteArray png = noisy_png(1600, 1200);
  ASSERT_GT(png.size(), 600000);
  const QString path = files.filePath("garden.png");
  // A picked name that reaches for other folders: to the service and the
  // runtime it is text, and the cache keeps the file under the scope's hash.
  const std::string name = "../../garden.png";
  {
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(png);
  }
  // The SIP conversation's store, with the conversation's command function.
  ui::ByoMmsAttachmentRepository::Options options;
  options.tls = fake_.tls();
  options.cache_root = files.filePath("cache").toStdString();
  auto store = ui::make_sip_message_attachment_repository(
      [this](const json& command, std::function<void(ui::Result<json>)> done) {
        json copy = command;
        const std::string op = copy.value("op", "");
        if (op == "send" || op == "attachmentConfig") copy["sms"] = true;
        copy["profileId"] = kProfile;
        ui::SipSimpleService(harness_->startup()).command(copy, std::move(done));
      },
      service_.get(), options);
  std::optional<ui::Result<ui::MessageEntry>> sent;
  store->sendAttachments(kPeer, "Our garden", {{path.toStdString(), name, "image/png", png.size()}},
                         ui::TransferCancellation::make(), {},
                         [&](ui::Result<ui::MessageEntry> r) { sent.emplace(std::move(r)); });
  ASSERT_TRUE(wait_until([&] { return sent.has_value(); }, 120000));
  ASSERT_TRUE(sent->ok()) << sent->error().message;

  // The upload: a JPEG within the service's limit.
  std::optional<json> upload;
  for (const json& r : fake_.requests())
    if (r["method"] == "POST" && r["path"] == base_path() + "/attachments") upload = json::parse(r["body"].get<std::string>());
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->value("name", ""), "../../garden.jpg");
  EXPECT_EQ(upload->value("contentType", ""), "image/jpeg");
  const QByteArray jpeg = QByteArray::fromBase64(QByteArray::fromStdString(upload->value("data", "")));
  EXPECT_FALSE(QImage::fromData(jpeg, "jpeg").isNull());
  EXPECT_LE(jpeg.size(), 600000);

  // The message went out with it and the thread holds the delivered MMS.
  ASSERT_TRUE(wait_until([&] {
    for (const json& s : submits())
      if (s.value("text", "") == "Our garden" && s.value("attachments", json::array()).size() == 1) return true;
    return false;
  }, 60000));
  std::optional<ui::SipAttachmentMessage> envelope;
  ASSERT_TRUE(wait_until([&] {
    for (const json& m : thread()) {
      if (m.value("outgoing", 0) != 1 || m.value("status", 0) != 200) continue;
      envelope = ui::SipAttachmentMessage::parse(m.value("text", ""), m.value("contentType", ""));
      if (envelope && !envelope->attachments.empty()) return true;
    }
    return false;
  }, 60000));
  EXPECT_EQ(envelope->body, "Our garden");
  const ui::SipAttachment& media = envelope->attachments.at(0);
  EXPECT_TRUE(media.content_url.starts_with("byo-mms:" + mailbox_ + ":")) << media.content_url;
  EXPECT_EQ(media.byte_size, jpeg.size());
  EXPECT_EQ(media.filename, "../../garden.jpg");

  // Fetched back: the service's locator, then its https address, which gets
  // no credentials of the service.
  std::optional<ui::Result<std::string>> fetched;
  store->downloadAttachment(media, ui::TransferCancellation::make(), {},
                            [&](ui::Result<std::string> r) { fetched.emplace(std::move(r)); });
  ASSERT_TRUE(wait_until([&] { return fetched.has_value(); }, 60000));
  ASSERT_TRUE(fetched->ok()) << fetched->error().message;
  QFile file(QString::fromStdString(fetched->value()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), jpeg);
  const QFileInfo cached(QFileInfo(file).canonicalFilePath());
  EXPECT_EQ(cached.dir().canonicalPath(), QDir(files.filePath("cache")).canonicalPath() + "/" + cached.dir().dirName());
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(cached.dir().dirName()).hasMatch()) << cached.filePath().toStdString();
  const std::string id = media.content_url.substr(media.content_url.rfind(':') + 1);
  bool located = false, downloaded = false;
  for (const json& r : fake_.requests()) {
    if (r["path"] == base_path() + "/attachments/" + id) {
      located = true;
      EXPECT_EQ(r["headers"].value("authorization", ""), authorization());
    }
    if (r["path"] == "/files/" + id) {
      downloaded = true;
      EXPECT_FALSE(r["headers"].contains("authorization"));
    }
  }
  EXPECT_TRUE(located);
  EXPECT_TRUE(downloaded);
}

TEST_F(ByoMmsChannelTest, AnMmsPhotoGoesAsAJpegAndComesBackThroughTheService) { photoGoesAndComesBack(); }

TEST_F(ByoWebMmsChannelTest, AnMmsPhotoGoesThroughAWebServiceWithBasicCredentials) { photoGoesAndComesBack(); }

// An inbox page cut mid-stream stores nothing; in the whole page, a message
// the runtime refuses (a body over 64 KiB) is skipped, and the ones around it
// and the cursor still arrive: the page is not retried for ever.
class ByoBadInboxChannelTest : public ByoMessagingChannelTest {
 protected:
  ByoBadInboxChannelTest() {
    const auto message = [](const std::string& id, const std::string& body) {
      return json{{"id", id}, {"direction", "inbound"}, {"peer", kPeer}, {"body", body},
                  {"state", "received"}, {"created_at", "2026-12-01T10:00:00Z"}};
    };
    const json page = {{"messages",
                        {message("1b9d6a4e-3c1f-4d2a-9e8b-7f6a5c4d3e2b", "Before the long one"),
                         message("2b9d6a4e-3c1f-4d2a-9e8b-7f6a5c4d3e2b", std::string(65537, 'x')),
                         message("3b9d6a4e-3c1f-4d2a-9e8b-7f6a5c4d3e2b", "After the long one")}},
                       {"next", 3},
                       {"more", false}};
    json cut = json::object({{"json", page}, {"drop_after", 40}});
    json whole = json::object({{"json", page}});
    first_page_ = json::object({{"sequence", json::array({cut, whole})}});
  }
};

TEST_F(ByoBadInboxChannelTest, ACutPageAndAnOversizedMessageDoNotHoldBackTheRest) {
  std::vector<std::string> inbound;
  ASSERT_TRUE(wait_until([&] {
    inbound.clear();
    for (const json& m : thread())
      if (m.value("outgoing", 1) == 0) inbound.push_back(m.value("text", ""));
    return inbound.size() >= 2;
  }, 60000)) << heard();
  EXPECT_EQ(inbound, (std::vector<std::string>{"Before the long one", "After the long one"}));
  ASSERT_TRUE(wait_until([&] {
    for (const json& r : fake_.requests())
      if (r["path"] == kApi + "/messages?after=3") return true;
    return false;
  }, 60000)) << heard();
  json cursor = scope();
  cursor["op"] = "byoCursor";
  EXPECT_EQ(ok(cursor).value("cursor", json()).dump(), "3");
  int first_pages = 0;
  for (const json& r : fake_.requests()) first_pages += r["path"] == kApi + "/messages?after=0";
  EXPECT_EQ(first_pages, 2);  // the cut one, then the whole one
  for (const json& m : thread()) EXPECT_LT(m.value("text", "").size(), 65536u);
}

}  // namespace
}  // namespace quillon
