// SIP messaging end to end: two whole programs, alice (the fixture's) and
// bob (a second one on a display of its own), registered at kamailio and
// messaging each other through the SIP message screen. The screen is opened
// the way Outlook's contact card opens it, by the brand's message link that
// a second start forwards; what it shows is read from its QV_SIP_MESSAGE
// lines (QV_SIP_MESSAGE_TRACE). An SMS account sends through the HTTPS
// gateway fake.

#include <sqlite3.h>

#include "tests/e2e/shell_e2e_fixture.h"

namespace quillon::testing {
namespace {

class SipMessagingE2eTest : public ShellE2eTest {
 protected:
  SipMessagingE2eTest() {
    presence_ = true;
    extra_env_ = {"QV_SIP_MESSAGE_TRACE=1"};
  }
  void prepare_database(const std::string& db) override { add_contact(db, "Bob", "bob"); }

  // The port a fake in `dir` printed ("PORT n") once it listens, 0 without
  // one; both programs then trust the fake's test CA.
  int fake_started(const std::filesystem::path& dir, const std::string& log_name) {
    if (!wait_text(dir / log_name, "PORT ")) return 0;
    const std::string out = read_text(dir / log_name);
    extra_env_.push_back("QUILLON_TEST_CA_FILE=" + (dir / "ca.pem").string());
    return std::atoi(out.c_str() + out.find("PORT ") + 5);
  }

  // IM and presence on, and contact 12 with `number` and presence, as
  // Outlook's card names it ("contact:12").
  static void add_contact(const std::string& db, const std::string& name, const std::string& number) {
    run_sql(db, contact_12_sql(name, "", number, true));
  }
  // The brand's message link for contact `reference` of `account`.
  static std::string message_link(const std::string& reference, const std::string& account) {
    return "brevant-call://message?uri=" + reference + "&account=sip:" + account + "@127.0.0.1";
  }
  // A second start with `link` under `env` forwards it to the running
  // program of those folders and exits.
  void forward(const std::string& link, const std::vector<std::string>& env) {
    PeerProcess second;
    std::string error;
    const std::filesystem::path out = dir_.path() / "second.log";
    ASSERT_TRUE(second.start({QUILLON_PELLIDOR, link}, out, error, env)) << error;
    EXPECT_EQ(second.wait(90s), 0) << read_text(out);
  }
  // The last rows line the screen traced in `text` after `from`.
  static std::string last_rows(const std::string& text, size_t from = 0) {
    const size_t at = text.rfind("QV_SIP_MESSAGE rows ");
    if (at == std::string::npos || at < from) return {};
    return text.substr(at, text.find('\n', at) - at);
  }
  bool wait_rows(const std::function<std::string()>& text, const std::string& part, size_t from = 0) {
    return wait_until([&] { return last_rows(text(), from).find(part) != std::string::npos; });
  }
  // The composer along the screen's foot, and the window's.
  static constexpr std::pair<int, int> kComposer{200, 632};

  OtherProgram bob_;
};

// Each one's message link for the other's contact opens the screen for that
// contact's peer; alice's screen sends "hi" with Enter: her bubble reads
// "Sent", and bob's screen for alice shows it at its next poll.
TEST_F(SipMessagingE2eTest, HiSentWithEnterReadsSentAndReachesTheOtherProgramsScreen) {
  for (const char* p : {"xdotool", "import"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  start_other(bob_, "bob", "bobpw", [](const std::string& db) { add_contact(db, "Alice", "alice"); });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  const auto alice_log = [&] { return log(); };
  const auto bob_log = [&] { return bob_.log(); };

  // Each opens its screen for the other.
  size_t from = log().size();
  forward(message_link("contact:12", "alice"), program_env());
  ASSERT_TRUE(wait_log("QV_PAGE push route=/sip-message", from)) << log().substr(from);
  ASSERT_TRUE(wait_rows(alice_log, "uri=sip:bob@127.0.0.1 count=0", from)) << log().substr(from);
  const size_t bob_from = bob_.log().size();
  forward(message_link("contact:12", "bob"), bob_.env);
  ASSERT_TRUE(wait_text(bob_.log_path(), "QV_PAGE push route=/sip-message", bob_from)) << bob_.log().substr(bob_from);
  ASSERT_TRUE(wait_rows(bob_log, "uri=sip:alice@127.0.0.1 count=0", bob_from)) << bob_.log().substr(bob_from);
  screenshot("sip_message_alice_empty");

  ASSERT_TRUE(type_into(kComposer, "sipMessageComposer", "hi"));
  xdotool("key Return");
  EXPECT_TRUE(wait_rows(alice_log, "count=1 | out=1 status=Sent retry=0 files=0 text=hi", from))
      << last_rows(log()) << "\n" << log().substr(from);
  EXPECT_TRUE(wait_rows(bob_log, "count=1 | out=0 status= retry=0 files=0 text=hi", bob_from))
      << last_rows(bob_.log()) << "\n" << bob_.log().substr(bob_from);
  // The status icon's tooltip names it.
  std::this_thread::sleep_for(1s);
  screenshot("sip_message_alice_sent");
  {
    OnScreen on(*this, bob_);
    screenshot("sip_message_bob_received");
  }
}

// A link for another account than the active one, and one whose contact
// is gone, each say why no screen opens.
TEST_F(SipMessagingE2eTest, MessageLinksForAnotherAccountOrNoTargetAreRefused) {
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  const struct {
    std::string link, text;
  } cases[] = {
      {message_link("contact:12", "carol"), "The Outlook account has changed. Reopen the contact card."},
      {message_link("contact:99", "alice"), "Messaging is no longer available for this Outlook contact."},
  };
  for (const auto& c : cases) {
    const size_t from = log().size();
    forward(c.link, program_env());
    EXPECT_TRUE(wait_log("QV_CALL_UI error_message text=", from)) << c.link << "\n" << log().substr(from);
    const std::string seen = log().substr(from);
    EXPECT_NE(seen.find(c.text), std::string::npos) << c.link << "\n" << seen;
    EXPECT_EQ(seen.find("QV_PAGE push route=/sip-message"), std::string::npos) << seen;
  }
  screenshot("sip_message_link_refused");
}

// alice's thread with bob holds sixty messages before the program starts.
// Scrolled up to the oldest, a MESSAGE that bob's program sends arrives:
// the rows on alice's screen stay where they are; scrolled down, the new
// message is the last row.
class SipThreadE2eTest : public SipMessagingE2eTest {
 protected:
  void prepare_database(const std::string& db) override {
    SipMessagingE2eTest::prepare_database(db);
    if (HasFatalFailure()) return;
    run_sql(db, std::string(kSipMessagesTable) +
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<60) "
                    "INSERT INTO SipMessages(ProfileId,Uri,Body,Outgoing,Status,Date,Read) SELECT "
                    "(SELECT ProfileId FROM SIPAccounts WHERE Username='alice'),'sip:bob@127.0.0.1','Earlier message '||i,"
                    "i%2,200,strftime('%Y-%m-%dT%H:%M:%fZ','now','-1 day','+'||i||' minutes'),1 FROM n;");
  }
  // Pixels that differ inside the thread, between the title bar and the
  // composer, left of the list's edge.
  static int thread_difference(const Screen& a, const Screen& b) {
    int differ = 0;
    for (int y = 140; y < 580; y += 2)
      for (int x = 84; x < 400; x += 2) differ += a.at(x, y) != b.at(x, y);
    return differ;
  }
  void wheel(int button, int clicks) {
    xdotool("mousemove 250 360");
    for (int i = 0; i < clicks; i += 20) xdotool("click --repeat 20 --delay 15 " + std::to_string(button));
  }
  // The screen once the thread has stopped moving, however slow the machine:
  // the pointer leaves the thread first (a row under it may show a hover
  // state late), and three grabs in a row must agree, since a loaded machine
  // can leave the program without a frame for half a second while wheel
  // events still wait for it.
  Screen settled() {
    xdotool("mousemove 1200 900");
    Screen last = grab();
    int still = 0;
    for (int i = 0; i < 90; ++i) {
      std::this_thread::sleep_for(500ms);
      Screen now = grab();
      still = thread_difference(last, now) == 0 ? still + 1 : 0;
      if (still == 2) return now;
      last = std::move(now);
    }
    ADD_FAILURE() << "the thread never stopped moving";
    return last;
  }
};

TEST_F(SipThreadE2eTest, AMessageArrivingWhileScrolledUpLeavesTheTopRowsOnScreen) {
  for (const char* p : {"xdotool", "import"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  start_other(bob_, "bob", "bobpw", [](const std::string& db) { add_contact(db, "Alice", "alice"); });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  const auto alice_log = [&] { return log(); };
  const auto bob_log = [&] { return bob_.log(); };

  const size_t from = log().size();
  forward(message_link("contact:12", "alice"), program_env());
  ASSERT_TRUE(wait_rows(alice_log, "uri=sip:bob@127.0.0.1 count=60", from)) << log().substr(from);
  wheel(4, 200);
  const Screen top = settled();
  screenshot("sip_thread_scrolled_to_the_top");
  // Still there a poll later: the view holds its place without a change.
  std::this_thread::sleep_for(2500ms);
  ASSERT_EQ(thread_difference(top, grab()), 0);

  const size_t bob_from = bob_.log().size();
  forward(message_link("contact:12", "bob"), bob_.env);
  ASSERT_TRUE(wait_rows(bob_log, "uri=sip:alice@127.0.0.1 count=0", bob_from)) << bob_.log().substr(bob_from);
  {
    // bob's composer, once it holds the keyboard of bob's active window.
    OnScreen on(*this, bob_);
    const auto holder = [&] {
      const std::string text = bob_.log();
      const size_t at = text.rfind("QV_FOCUS item=");
      return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    ASSERT_TRUE(wait_until([&] {
      if (holder() == "QV_FOCUS item=sipMessageComposer active=1") return true;
      focus_window();
      click(kComposer);
      return wait_until([&] { return holder() == "QV_FOCUS item=sipMessageComposer active=1"; }, 3s);
    })) << holder();
    xdotool("type --delay 50 'newest'");
    xdotool("key Return");
    ASSERT_TRUE(wait_rows(bob_log, "count=1 | out=1", bob_from)) << last_rows(bob_.log());
  }
  ASSERT_TRUE(wait_rows(alice_log, "count=61", from)) << last_rows(log());
  EXPECT_NE(last_rows(log()).rfind("out=0 status= retry=0 files=0 text=newest"), std::string::npos) << last_rows(log());
  std::this_thread::sleep_for(1500ms);
  const Screen after = settled();
  screenshot("sip_thread_top_after_the_new_message");
  EXPECT_EQ(thread_difference(top, after), 0) << "the rows on screen moved";

  wheel(5, 240);
  const Screen bottom = settled();
  screenshot("sip_thread_scrolled_down_to_the_new_message");
  EXPECT_GT(thread_difference(top, bottom), 0) << "the thread did not scroll";
  // Further down there is nothing: the new message is the last row.
  wheel(5, 40);
  EXPECT_EQ(thread_difference(bottom, settled()), 0);
}

// alice's account sends SMS through an HTTPS gateway: the gateway fake,
// trusted through the test CA. Her SMS conversation opens from the
// messages tab; a send the gateway takes reads "Sent", one it refuses with
// 404 reads "Failed (404)" and offers no Retry.
class SipSmsE2eTest : public SipMessagingE2eTest {
 protected:
  void SetUp() override {
    for (const char* p : {"python3", "openssl", "xdotool", "import"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    const std::filesystem::path routes = gateway_dir_.write(
        "routes.json", R"({"POST /send": {"sequence": [{"status": 202, "body": "OK: 1"}, {"status": 404, "body": "no"}]}})");
    std::string error;
    // The fake ends when its standard input does: one that stays open.
    ASSERT_TRUE(gateway_.start({"sh", "-c", "tail -f /dev/null | python3 \"$0\" \"$@\"",
                                std::string(QUILLON_SOURCE_DIR) + "/tests/fakes/sms_gateway/sms_gateway.py", "--dir",
                                gateway_dir_.path().string(), "--name", "127.0.0.1", "--routes", routes.string()},
                               gateway_dir_.path() / "gateway.log", error))
        << error;
    gateway_port_ = fake_started(gateway_dir_.path(), "gateway.log");
    ASSERT_GT(gateway_port_, 0) << read_text(gateway_dir_.path() / "gateway.log");
    SipMessagingE2eTest::SetUp();
  }
  void TearDown() override {
    SipMessagingE2eTest::TearDown();
    gateway_.stop(10s);
  }
  // The gateway in the account's SMS settings, and one SMS conversation
  // with an outside number that the messages tab lists.
  void prepare_database(const std::string& db) override {
    SipMessagingE2eTest::prepare_database(db);
    if (HasFatalFailure()) return;
    {
      sqlite3* handle = nullptr;
      ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
      storage::ensure_columns(handle, "SIPAccounts", "HttpSmsSettings", "TEXT NOT NULL DEFAULT '{}'");
      sqlite3_close(handle);
    }
    const std::string url = "https://127.0.0.1:" + std::to_string(gateway_port_) + "/send";
    run_sql(db,
            "UPDATE SIPAccounts SET HttpSmsSettings=json_object('EnableSipSMS',1,'SmsTransport','HTTPS','HttpSmsUrl','" +
                url + "','HttpSmsUsername','desk','HttpSmsPassword','gatewaypw','HttpSmsSuccessPrefix','OK:');" +
                kSipMessagesTable +
                "INSERT INTO SipMessages(ProfileId,Uri,Body,Outgoing,Status,Read) SELECT ProfileId,'" +
                std::string(kPeer) + "','Your code is 1234',0,200,1 FROM SIPAccounts WHERE Username='alice';");
  }
  std::string gateway_requests() const { return read_text(gateway_dir_.path() / "requests.jsonl"); }

  static constexpr const char* kPeer = "sip:+15550100@127.0.0.1";
  // The messages tab in the rail, and its first conversation row.
  static constexpr std::pair<int, int> kMessagesTab{42, 290};
  static constexpr std::pair<int, int> kFirstRow{250, 170};

  TempDir gateway_dir_{"quillon-e2e-sms"};
  PeerProcess gateway_;
  int gateway_port_ = 0;
};

// The messages tab follows the rail's 56 px cells (Phone, Contacts,
// Recents, Messages); its row is pressed for down the list.
TEST_F(SipSmsE2eTest, SmsGoThroughTheGatewayAndARefusalReadsFailedWithoutRetry) {
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  const auto alice_log = [&] { return log(); };
  size_t from = log().size();
  // The tab lists the conversation once its first snapshot is in; its row
  // lies below the search field, wherever fonts put it.
  click(kMessagesTab);
  ASSERT_TRUE(press_down(kFirstRow.first, kFirstRow.second, kFirstRow.second + 120, [&] {
    return log().find("QV_PAGE push route=/sip-message", from) != std::string::npos;
  })) << log().substr(from);
  ASSERT_TRUE(wait_rows(alice_log, "count=1 | out=0 status= retry=0 files=0 text=Your code is 1234", from))
      << log().substr(from);
  screenshot("sip_sms_conversation");

  ASSERT_TRUE(type_into(kComposer, "sipMessageComposer", "Hello gateway"));
  xdotool("key Return");
  EXPECT_TRUE(wait_rows(alice_log, "count=2 | out=0 status= retry=0 files=0 text=Your code is 1234 | out=1 status=Sent "
                                   "retry=0 files=0 text=Hello gateway", from))
      << last_rows(log()) << "\n" << log().substr(from);
  ASSERT_TRUE(wait_until([&] { return gateway_requests().find("Hello+gateway") != std::string::npos; }))
      << gateway_requests();
  const std::string first = gateway_requests();
  EXPECT_NE(first.find("username=desk&password=gatewaypw&da=%2B15550100&ud=Hello+gateway"), std::string::npos) << first;
  // The gateway's password goes to the gateway only.
  EXPECT_EQ(log().find("gatewaypw"), std::string::npos);

  ASSERT_TRUE(type_into(kComposer, "sipMessageComposer", "Second one"));
  xdotool("key Return");
  EXPECT_TRUE(wait_rows(alice_log, "out=1 status=Failed (404) retry=0 files=0 text=Second one", from))
      << last_rows(log()) << "\n" << log().substr(from);
  std::this_thread::sleep_for(1s);
  screenshot("sip_sms_failed");
  EXPECT_EQ(log().find("gatewaypw"), std::string::npos);
}

// A photo through the attachment relay: alice picks a PNG through the
// conversation's file dialog, the relay (tests/fakes/attachment_relay, its
// test CA trusted through QUILLON_TEST_CA_FILE, both accounts pointed at it
// as their private relay) keeps it sealed, and bob's screen shows its tile;
// a press on the tile opens the viewer on the very bytes alice picked.
class SipPhotoE2eTest : public SipMessagingE2eTest {
 protected:
  SipPhotoE2eTest() { extra_env_.push_back("QV_ATTACHMENT_VIEWER_TRACE=1"); }
  void SetUp() override {
    for (const char* p : {"python3", "openssl", "convert", "xdotool", "import"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    std::string error;
    // The fake ends when its input does. It takes the key the build sends.
    ASSERT_TRUE(relay_.start({"sh", "-c", "sleep 86400 | exec python3 \"$0\" --dir \"$1\" --api-key \"$2\"",
                              std::string(QUILLON_SOURCE_DIR) + "/tests/fakes/attachment_relay/attachment_relay.py",
                              relay_dir_.path().string(), QUILLON_RELAY_API_KEY},
                             relay_dir_.path() / "relay.log", error))
        << error;
    relay_port_ = fake_started(relay_dir_.path(), "relay.log");
    ASSERT_GT(relay_port_, 0) << read_text(relay_dir_.path() / "relay.log");
    SipMessagingE2eTest::SetUp();
  }
  void TearDown() override {
    SipMessagingE2eTest::TearDown();
    relay_.stop(10s);
  }
  void prepare_database(const std::string& db) override {
    SipMessagingE2eTest::prepare_database(db);
    if (HasFatalFailure()) return;
    use_relay(db);
  }
  void use_relay(const std::string& db) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    const std::string sql = "UPDATE Config SET privatePush=1,pushserverIP='127.0.0.1:" + std::to_string(relay_port_) + "';";
    const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    ASSERT_EQ(rc, SQLITE_OK);
  }
  std::string relay_requests() const { return read_text(relay_dir_.path() / "requests.jsonl"); }

  // The picture: a band of noise (so the upload spans several chunks) over
  // solid orange, which the viewer draws across the whole window.
  static constexpr const char* kOrange = "230,120,20";
  // On alice's screen: the paper clip at the composer's left, and the
  // column its menu is pressed down, from above the menu to the clip. On
  // bob's: the column down his one bubble's 200 px tile, right of the
  // avatar; and, once the viewer covers the window, points across it
  // level with the picture's middle, where the thread shows no tile.
  static constexpr std::pair<int, int> kAttach{100, 631};
  static constexpr int kMenuX = 150, kMenuTop = 440, kMenuBottom = 604;
  static constexpr int kTileX = 230, kTileTop = 380, kTileBottom = 590;
  static constexpr int kViewerY = 420;
  static constexpr int kViewerXs[] = {40, 220, 400};
  static constexpr std::pair<int, int> kSend{403, 631};

  TempDir relay_dir_{"quillon-e2e-relay"};
  PeerProcess relay_;
  int relay_port_ = 0;
};

TEST_F(SipPhotoE2eTest, APhotoSentThroughTheRelayOpensInTheOtherProgramsViewer) {
  const std::filesystem::path picture = dir_.path() / "harbour.png";
  ASSERT_EQ(std::system(("convert -size 640x80 xc:gray +noise Random -size 640x320 xc:'rgb(" + std::string(kOrange) +
                         ")' -append " + picture.string() + " 2>/dev/null").c_str()),
            0);
  const std::string plain = read_text(picture);
  ASSERT_GT(plain.size(), 65'536u);
  start_other(bob_, "bob", "bobpw", [&](const std::string& db) {
    add_contact(db, "Alice", "alice");
    if (!HasFatalFailure()) use_relay(db);
  });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  const auto alice_log = [&] { return log(); };
  const auto bob_log = [&] { return bob_.log(); };

  size_t from = log().size();
  forward(message_link("contact:12", "alice"), program_env());
  ASSERT_TRUE(wait_rows(alice_log, "uri=sip:bob@127.0.0.1 count=0", from)) << log().substr(from);
  const size_t bob_from = bob_.log().size();
  forward(message_link("contact:12", "bob"), bob_.env);
  ASSERT_TRUE(wait_rows(bob_log, "uri=sip:alice@127.0.0.1 count=0", bob_from)) << bob_.log().substr(bob_from);

  // The clip's menu lists "Images" first: pressed down from above it, the
  // first press on the menu lands there.
  const size_t picking = log().size();
  const auto picked = [&](const char* kind) {
    return log().find(std::string("QV_SIP_MESSAGE pick kind=") + kind, picking) != std::string::npos;
  };
  for (int y = kMenuTop; y <= kMenuBottom && !picked(""); y += 12) {
    click(kAttach);
    std::this_thread::sleep_for(700ms);
    click(kMenuX, y);
    wait_until([&] { return picked(""); }, 1500ms);
  }
  ASSERT_TRUE(picked("images")) << log().substr(picking);
  std::this_thread::sleep_for(1500ms);
  screenshot("sip_photo_dialog");
  focus_window();
  enter_dialog_path(picture);
  // The card names it a photo and counts its size in whole KiB.
  const std::string size = std::to_string((plain.size() + 1023) / 1024) + " KB";
  ASSERT_TRUE(wait_log("QV_SIP_MESSAGE pending uri=sip:bob@127.0.0.1 name=harbour.png label=Photo size=" + size, picking))
      << log().substr(picking);
  std::this_thread::sleep_for(1s);
  screenshot("sip_photo_pending");

  ASSERT_TRUE(type_into(kComposer, "sipMessageComposer", "Harbour"));
  click(kSend);
  EXPECT_TRUE(wait_rows(alice_log, "count=1 | out=1 status=Sent retry=0 files=1 text=Harbour", from))
      << last_rows(log()) << "\n" << log().substr(from) << relay_requests();
  ASSERT_TRUE(wait_rows(bob_log, "count=1 | out=0 status= retry=0 files=1 text=Harbour", bob_from))
      << last_rows(bob_.log()) << "\n" << bob_.log().substr(bob_from);
  // The relay held only the sealed picture.
  const std::string requests = relay_requests();
  EXPECT_NE(requests.find("\"path\": \"/api/upload\""), std::string::npos) << requests;
  EXPECT_EQ(requests.find("IHDR"), std::string::npos) << requests;
  xdotool("mousemove 200 300");  // off the send button's tooltip
  std::this_thread::sleep_for(1s);
  screenshot("sip_photo_alice_sent");

  OnScreen on(*this, bob_);
  std::this_thread::sleep_for(2s);  // the tile's preview comes down the relay
  screenshot("sip_photo_bob_tile");
  const size_t viewing = bob_.log().size();
  const auto shown = [&] {
    return bob_.log().find("QV_ATTACHMENT_VIEWER shown type=image/png path=", viewing) != std::string::npos;
  };
  ASSERT_TRUE(press_down(kTileX, kTileTop, kTileBottom, [&] {
    return bob_.log().find("QV_ATTACHMENT_VIEWER load type=image/png", viewing) != std::string::npos;
  })) << bob_.log().substr(viewing);
  ASSERT_TRUE(wait_until(shown)) << bob_.log().substr(viewing);
  const std::string text = bob_.log();
  const size_t at = text.find("QV_ATTACHMENT_VIEWER shown type=image/png path=", viewing) + 47;
  const std::filesystem::path opened = text.substr(at, text.find('\n', at) - at);
  EXPECT_EQ(read_text(opened), plain) << opened;
  // The picture fills the viewer's width.
  EXPECT_TRUE(wait_until([&] {
    const Screen frame = grab();
    for (int x : kViewerXs) {
      if (frame.at(x, kViewerY) != kOrange) return false;
    }
    return true;
  }, 30s)) << grab().at(kViewerXs[0], kViewerY) << " " << grab().at(kViewerXs[1], kViewerY) << " "
           << grab().at(kViewerXs[2], kViewerY);
  screenshot("sip_photo_bob_viewer");
}

}  // namespace
}  // namespace quillon::testing
