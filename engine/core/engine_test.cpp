// The engine record and its C conventions, the application log, the
// registration mirror and snapshot, and the lock order check.

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "engine/core/engine_test_util.h"
#include "engine/core/json_text.h"
#include "engines/media/transport/owned_media_log.h"

namespace quillon::engine::testing {
namespace {

using namespace std::chrono_literals;

// Pins what creation accepts and what each entry point answers for a null engine. The declared
// size may be 16 or larger, as the 24 case shows, while the version must be exactly 20: 19 and 21
// are both refused.
TEST(EngineCreate, ConfigChecksAndNullEngine) {
  struct Case {
    uint32_t size;
    uint32_t version;
    bool accepted;
  } cases[] = {{15, 20, false}, {16, 19, false}, {16, 20, true}, {24, 20, true}, {16, 21, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.version));
    qv_engine_config config{c.size, c.version, nullptr};
    qv_engine* engine = qv_engine_create(&config);
    EXPECT_EQ(engine != nullptr, c.accepted);
    // For the refused cases this passes null, which destroy must accept.
    qv_engine_destroy(engine);
  }
  // A null config is not an error: it gives an engine with no database path and neither runtime.
  EnginePtr bare(qv_engine_create(nullptr));
  ASSERT_TRUE(bare);
  EXPECT_EQ(qv_engine_state(bare.get()), 0);
  EXPECT_TRUE(bare->database_path.empty());
  EXPECT_FALSE(bare->simple_runtime);
  EXPECT_FALSE(bare->xmpp_runtime);
  // The null answers differ by kind of call: states give 3 and 5, commands give -1, and the log
  // copy gives 0, a size no real engine returns because its count includes the NUL.
  EXPECT_EQ(qv_engine_state(nullptr), 3);
  EXPECT_EQ(qv_engine_registration_state(nullptr), 5);
  EXPECT_EQ(qv_engine_registration_status_code(nullptr), 0);
  EXPECT_EQ(qv_engine_start(nullptr), -1);
  EXPECT_EQ(qv_engine_reload_accounts(nullptr), -1);
  EXPECT_EQ(qv_engine_stop_registrations(nullptr), -1);
  EXPECT_EQ(qv_engine_network_changed(nullptr, 1), -1);
  EXPECT_EQ(qv_engine_account_registration_status(nullptr), nullptr);
  EXPECT_EQ(qv_engine_copy_sip_log(nullptr, nullptr, 0), 0u);
  // These return nothing to compare; the check is that they come back at all.
  qv_engine_destroy(nullptr);
  qv_engine_stop(nullptr);
  qv_engine_log(nullptr, "x");
}

TEST(EngineCreate, FreshEngineMirrorAndSnapshot) {
  EnginePtr engine(qv_engine_create(nullptr));
  EXPECT_EQ(qv_engine_registration_state(engine.get()), 0);
  EXPECT_EQ(detail(engine.get()), "Not configured");
  const std::string text = snapshot(engine.get());
  // Compared as exact text, so key order and spacing count too. There is no "accounts" key here;
  // it shows up in the stored accounts mode tested further down.
  EXPECT_EQ(text, R"({"accountId":0,"state":0,"statusCode":0,"detail":"Not configured"})");
  auto parsed = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto& [k, v] : parsed.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"accountId", "state", "statusCode", "detail"}));
}

// One factory works and the other throws. Creation must still succeed, keep the runtime that was
// made, leave the other empty and record the exception text as the last error.
TEST(EngineCreate, RuntimesComeFromTheFactoriesAndFailuresAreRecorded) {
  EngineFolder folder;
  struct FakeXmpp : XmppRuntime {
    std::string command(const std::string&) override { return "{}"; }
    void set_online(bool) override {}
  };
  set_xmpp_runtime_factory([](const std::string&, RuntimeLog) { return std::make_unique<FakeXmpp>(); });
  // The return type is spelled out because a body that only throws would deduce void, which does
  // not convert to the factory type.
  set_simple_runtime_factory([](const std::string&, RuntimeLog) -> std::unique_ptr<sip::SimpleRuntime> {
    throw std::runtime_error("Unable to open SIP messaging database");
  });
  EnginePtr engine = folder.create();
  // The factories are process-wide, so they are emptied before the first ASSERT, which could leave
  // the test early and hand these fakes to later tests. They are set empty, not back to their
  // presets.
  set_xmpp_runtime_factory(nullptr);
  set_simple_runtime_factory(nullptr);
  ASSERT_TRUE(engine);
  EXPECT_TRUE(engine->xmpp_runtime);
  EXPECT_FALSE(engine->simple_runtime);
  EXPECT_EQ(engine_last_error(*engine), "Unable to open SIP messaging database");
}

TEST(JsonText, EscapesAsTheEngineRuleSays) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"Registered", "\"Registered\""},
      {"a\"b\tc", "\"a\\\"b\\tc\""},
      {"\\\b\f\n\r", "\"\\\\\\b\\f\\n\\r\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {"caf\xc3\xa9 \x7f", "\"caf\xc3\xa9 \x7f\""},
  };
  for (const Case& c : cases) {
    std::string out;
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// Every size query of the interface with capacities 0, 1 and exact.
TEST(CInterface, SizeQueriesWithCapacityZeroOneAndExact) {
  EngineFolder folder;
  folder.prepare(true);
  EnginePtr engine = folder.create();
  ASSERT_TRUE(engine);
  // Gives the log query some text beyond what engine creation writes.
  qv_engine_log(engine.get(), "hello");
  struct Query {
    const char* name;
    std::function<size_t(char*, size_t)> call;
  } queries[] = {
      {"registration detail", [&](char* b, size_t c) { return qv_engine_copy_registration_detail(engine.get(), b, c); }},
      {"sip log", [&](char* b, size_t c) { return qv_engine_copy_sip_log(engine.get(), b, c); }},
      {"network path", [](char* b, size_t c) { return qv_engine_copy_network_path(b, c); }},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(q.name);
    // The size counts the closing NUL, so even an empty text reports 1. A 14-character detail
    // reports 15.
    const size_t size = q.call(nullptr, 0);
    ASSERT_GE(size, 1u);
    std::string zero(4, 'x');
    // With capacity 0 a real buffer must stay untouched, and the full size is still returned.
    EXPECT_EQ(q.call(zero.data(), 0), size);
    EXPECT_EQ(zero, "xxxx");
    // The second byte is a sentinel: capacity 1 has room for the NUL alone, so it must still be
    // 'x' afterwards.
    char one[2] = {'x', 'x'};
    EXPECT_EQ(q.call(one, 1), size);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(one[1], 'x');
    // One byte longer than the capacity passed, so a write past the end shows up as a changed last
    // 'x'. For size 15 the NUL lands at index 14 and index 15 keeps its 'x'.
    std::string exact(size + 1, 'x');
    EXPECT_EQ(q.call(exact.data(), size), size);
    EXPECT_EQ(exact[size - 1], '\0');
    EXPECT_EQ(exact[size], 'x');
    EXPECT_EQ(std::strlen(exact.c_str()), size - 1);
  }
}

class AppLogTest : public ::testing::Test {
 protected:
  EngineFolder folder_;
};

// With logging off the file is not even created, and the copy reports 1, the NUL of an empty text.
TEST_F(AppLogTest, OffInPreferencesWritesNothing) {
  folder_.prepare(false);
  EnginePtr engine = folder_.create();
  qv_engine_log(engine.get(), "quiet");
  EXPECT_EQ(qv_engine_sip_log_enabled(engine.get()), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_.log_path()));
  EXPECT_EQ(qv_engine_copy_sip_log(engine.get(), nullptr, 0), 1u);
}

// The media engine's device, camera and pipeline lines go to the program's
// log while the engine lives; its per-packet detail does not.
TEST_F(AppLogTest, MediaLinesJoinTheLogWhileTheEngineLives) {
  folder_.prepare(true);
  EnginePtr engine = folder_.create();
  // Levels 2 and 3 must reach the log and level 4 must not. The %s shows that the arguments are
  // formatted before the record is written.
  media::owned_media_log(2, "Unable to open the camera %s", "cam0");
  media::owned_media_log(3, "capture device opened");
  media::owned_media_log(4, "call=1 first RTP pt=102");
  // Destroying the engine must detach the media log; the next line is then dropped, while the file
  // stays on disk to be read below.
  engine.reset();
  media::owned_media_log(3, "after the engine");
  const std::string text = folder_.log_text();
  EXPECT_NE(text.find(" UTC MEDIA\nUnable to open the camera cam0\n\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" UTC MEDIA\ncapture device opened\n\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("first RTP"), std::string::npos) << text;
  EXPECT_EQ(text.find("after the engine"), std::string::npos) << text;
}

TEST_F(AppLogTest, RecordsArePrivateAndRotateAboveTheLimit) {
  folder_.prepare(true);
  EnginePtr engine = folder_.create();
  ASSERT_EQ(qv_engine_sip_log_enabled(engine.get()), 1);
  // Creation itself writes the first record, so the folder and file already exist for the mode
  // checks.
  const std::string text = folder_.log_text();
  ASSERT_TRUE(text.ends_with(" UTC APP\nApp engine initialized\n\n")) << text;
  struct stat st {};
  ASSERT_EQ(::stat(std::filesystem::path(folder_.log_path()).parent_path().c_str(), &st), 0);
  // The folder is open to its owner alone, and so is the file, which also has no execute bit.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(folder_.log_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Fill the file to exactly the limit: it is not moved yet.
  const size_t header = std::string("2026-01-01 00:00:00 UTC APP\n").size();
  const size_t have = static_cast<size_t>(std::filesystem::file_size(folder_.log_path()));
  // A record is its header, the text and two newlines. Taking those 30 bytes and the present size
  // off the limit leaves the text length that ends exactly on it.
  const size_t fill = AppLog::kRotateAbove - have - header - 2;
  qv_engine_log(engine.get(), std::string(fill, 'a').c_str());
  ASSERT_EQ(std::filesystem::file_size(folder_.log_path()), AppLog::kRotateAbove);
  // The size is checked before writing and must be above the limit, not equal to it. This 38-byte
  // record is therefore appended to the full file, and the record after it causes the move.
  qv_engine_log(engine.get(), "one more");
  EXPECT_FALSE(std::filesystem::exists(folder_.log_path() + ".previous"));
  EXPECT_GT(std::filesystem::file_size(folder_.log_path()), AppLog::kRotateAbove);
  qv_engine_log(engine.get(), "fresh file");
  ASSERT_TRUE(std::filesystem::exists(folder_.log_path() + ".previous"));
  // The moved file ends with the record that crossed the limit, so nothing is lost at the switch.
  EXPECT_TRUE(quillon::testing::read_text(folder_.log_path() + ".previous").ends_with("one more\n\n"));
  EXPECT_TRUE(folder_.log_text().ends_with(" UTC APP\nfresh file\n\n"));

  // Capacity 1 copies only the NUL; a tail that starts mid-line starts at
  // the next line.
  const size_t size = std::filesystem::file_size(folder_.log_path());
  char one[1] = {'x'};
  // The return value is the whole log plus the NUL, not the number of bytes copied.
  EXPECT_EQ(qv_engine_copy_sip_log(engine.get(), one, 1), size + 1);
  EXPECT_EQ(one[0], '\0');
  char tail[16];
  // Fifteen bytes fit beside the NUL. The last 15 of the log are "PP", a newline and the 12 bytes
  // of "fresh file" with its two newlines, so the cut header line is dropped and 12 bytes remain.
  qv_engine_copy_sip_log(engine.get(), tail, sizeof tail);
  EXPECT_STREQ(tail, "fresh file\n\n");
}

// Each case names a text that must survive and one that must vanish. Header names match in any
// case and keep their spelling. A MESSAGE body is replaced whole, while SDP loses only the key and
// password values. The last case turns the check round: "[redacted]" must not appear for an
// ordinary header.
TEST_F(AppLogTest, RedactsCredentialsTokensAndMessageBodies) {
  struct Case {
    std::string name;
    bool request;
    std::string method;
    sip::Header header;
    std::string body;
    std::string kept;    // must be in the line
    std::string hidden;  // must not be
  } cases[] = {
      {"authorization", true, "REGISTER", {"Authorization", "Digest username=\"a\", response=\"abc123\""}, "",
       "Authorization: [redacted]", "abc123"},
      {"proxy", true, "INVITE", {"proxy-authorization", "Digest response=\"ff00\""}, "", "proxy-authorization: [redacted]",
       "ff00"},
      {"push token any case", true, "REGISTER", {"x-PUSH-token", "tok-secret"}, "", "x-PUSH-token: [redacted]",
       "tok-secret"},
      {"resume token", false, "", {"X-Push-Resume-Token", "resume-secret"}, "", "[redacted]", "resume-secret"},
      {"message body", true, "MESSAGE", {"Content-Type", "text/plain"}, "meet at noon", "[message body redacted]",
       "noon"},
      {"sdp keys", true, "INVITE", {"Content-Type", "application/sdp"},
       "v=0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n"
       "a=ice-pwd:asd88fgpdd777uzjYhagZg\r\n",
       "a=crypto:1 AES_CM_128_HMAC_SHA1_80 ", "WVNfX19zZW1jdGwg"},
      {"ice password in an answer", false, "", {"Content-Type", "application/sdp"},
       "v=0\r\na=ice-pwd:asd88fgpdd777uzjYhagZg\r\n", "a=ice-pwd:", "asd88fgpdd777uzjYhagZg"},
      {"other headers kept", true, "OPTIONS", {"User-Agent", "Quillon"}, "", "User-Agent: Quillon", "[redacted]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sip::Message m;
    m.is_request = c.request;
    if (c.request) {
      m.method = c.method;
      m.request_uri = "sip:bob@127.0.0.1";
    } else {
      m.status = 200;
      m.reason = "OK";
    }
    // Response cases have no method, so their CSeq names REGISTER instead.
    m.headers = {{"Via", "SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK-1"},
                 {"Call-ID", "c1"},
                 {"CSeq", "1 " + (c.request ? c.method : std::string("REGISTER"))},
                 c.header};
    m.body.assign(c.body.begin(), c.body.end());
    const sip::Message copy = engine::redact_for_log(m);
    std::string text;
    std::string error;
    ASSERT_TRUE(copy.serialize(text, error)) << error;
    EXPECT_NE(text.find(c.kept), std::string::npos) << text;
    EXPECT_EQ(text.find(c.hidden), std::string::npos) << text;
  }
  folder_.prepare(true);
  EnginePtr engine = folder_.create();
  // is_request is left at its default, and the request line expected below relies on that default
  // meaning a request.
  sip::Message reg;
  reg.method = "REGISTER";
  reg.request_uri = "sip:127.0.0.1";
  reg.headers = {{"Call-ID", "c1"}, {"CSeq", "1 REGISTER"}, {"Authorization", "Digest response=\"s3cr3t\""}};
  // The message goes in unredacted, so this shows that the log does the redacting itself. The
  // first argument, true, gives the "SIP TX" header.
  engine->app_log.log_sip_message(true, reg);
  const std::string log = folder_.log_text();
  EXPECT_NE(log.find(" UTC SIP TX\nREGISTER sip:127.0.0.1 SIP/2.0\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos);
}

TEST_F(AppLogTest, ClearAndExport) {
  folder_.prepare(true);
  EnginePtr engine = folder_.create();
  {
    // The braces release the mutex before the calls below, which read or replace this text.
    std::lock_guard lock(engine->last_error_mutex);
    engine->last_error = "earlier";
  }
  // An empty or null path returns -1 and leaves the last error as it was; a path that cannot be
  // written returns -2 and replaces it.
  EXPECT_EQ(qv_engine_export_sip_log(engine.get(), ""), -1);
  EXPECT_EQ(qv_engine_export_sip_log(engine.get(), nullptr), -1);
  EXPECT_EQ(engine_last_error(*engine), "earlier");
  // Export does not create missing parent folders.
  const std::string missing = (folder_.root() / "no-such-folder" / "out.log").string();
  EXPECT_EQ(qv_engine_export_sip_log(engine.get(), missing.c_str()), -2);
  EXPECT_EQ(engine_last_error(*engine), "Unable to export the SIP log.");

  const std::string target = (folder_.root() / "export.log").string();
  ASSERT_EQ(qv_engine_export_sip_log(engine.get(), target.c_str()), 0);
  EXPECT_EQ(quillon::testing::read_text(target), folder_.log_text());
  ASSERT_EQ(qv_engine_clear_sip_log(engine.get()), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_.log_path()));
  // Exporting a cleared log still succeeds, and must overwrite the earlier export with an empty
  // file instead of leaving the old text there.
  ASSERT_EQ(qv_engine_export_sip_log(engine.get(), target.c_str()), 0);
  EXPECT_EQ(std::filesystem::file_size(target), 0u);

  // An engine without a database path has no log to clear, so the call fails with -2 and a message
  // of its own.
  EnginePtr bare(qv_engine_create(nullptr));
  EXPECT_EQ(qv_engine_clear_sip_log(bare.get()), -2);
  EXPECT_EQ(engine_last_error(*bare), "The SIP log is not ready.");
}

TEST(RegistrationMirror, StoredModeReportsAndDialPurge) {
  EnginePtr engine(qv_engine_create(nullptr));
  // Set by hand because this engine has no database. In this mode reports are kept per account,
  // and the engine-wide state follows the active worker, here the one for account 7.
  engine->stored_accounts_mode = true;
  SipWorker other;
  engine->first_worker.registered_account_id = 7;
  other.registered_account_id = 9;
  engine->active_worker = &engine->first_worker;
  EXPECT_EQ(qv_engine_registration_revision(nullptr), 0u);
  uint64_t revision = qv_engine_registration_revision(engine.get());
  // Every report moves the revision, the other account's too.
  const auto moved = [&] {
    const uint64_t now = qv_engine_registration_revision(engine.get());
    const bool out = now > revision;
    // The baseline moves on with each call, so a later check cannot pass on the strength of an
    // earlier report.
    revision = now;
    return out;
  };
  report_worker_registration(*engine, engine->first_worker, 4, 200, "Registered");
  EXPECT_TRUE(moved());
  report_worker_registration(*engine, other, 2, 0, "Connecting");
  EXPECT_TRUE(moved());
  // Still 4: the other worker's state 2 changes the revision and its own entry in the snapshot,
  // not the engine-wide state.
  EXPECT_EQ(qv_engine_registration_state(engine.get()), 4);
  auto parsed = nlohmann::ordered_json::parse(snapshot(engine.get()));
  EXPECT_EQ(parsed["detail"], "Registered");
  ASSERT_EQ(parsed["accounts"].size(), 2u);

  auto dial = [](int64_t account) {
    sip::CallCommand c;
    c.type = 0;
    c.account_id = account;
    // The dispatch is shared between copies of the command, so the copies kept in the test still
    // see the outcome after the queue has dropped its own.
    c.dispatch = std::make_shared<sip::DialDispatch>(std::chrono::steady_clock::now() + 10s);
    return c;
  };
  // Two dials for account 9 around one for account 7, then a command of another type, so the purge
  // has to pick by both account and type without disturbing the order.
  std::vector<sip::CallCommand> queued = {dial(9), dial(7), dial(9)};
  sip::CallCommand hold;
  hold.type = 5;
  hold.call_id = "c1";
  {
    std::lock_guard lock(engine->command_mutex);
    for (auto& c : queued) engine->command_queue.push_back(c);
    engine->command_queue.push_back(hold);
  }
  report_worker_registration(*engine, other, 4, 200, "Registered");
  EXPECT_EQ(engine->command_queue.size(), 4u);  // a registered report drops nothing
  // State 5 for account 9 removes its two dials, taking the queue from four to two: the dial for
  // 7, then the hold.
  report_worker_registration(*engine, other, 5, 0, "Connection refused");
  ASSERT_EQ(engine->command_queue.size(), 2u);
  EXPECT_EQ(engine->command_queue[0].account_id, 7);
  EXPECT_EQ(engine->command_queue[1].type, 5);
  // A dropped dial is also answered, so whoever waits on it learns that it was not taken.
  EXPECT_EQ(queued[0].dispatch->wait(), sip::DialDispatch::kNotTaken);
  EXPECT_EQ(queued[2].dispatch->wait(), sip::DialDispatch::kNotTaken);
  EXPECT_EQ(qv_engine_registration_state(engine.get()), 4);  // not the dial-out account
  EXPECT_EQ(detail(engine.get()), "Registered");

  // Outside stored accounts mode the account no longer protects a dial: after these two reports
  // the one for account 7 is gone as well, although the failing worker is registered for 9. The
  // hold still stays.
  engine->stored_accounts_mode = false;
  report_sip_worker_failure(*engine, other, "No route");
  EXPECT_TRUE(moved());
  record_engine_registration(*engine, 5, 0, "Gone", 0);
  EXPECT_TRUE(moved());
  EXPECT_TRUE(engine->command_queue.size() == 1 && engine->command_queue[0].type == 5);
  EXPECT_EQ(queued[1].dispatch->wait(), sip::DialDispatch::kNotTaken);
}

TEST(RegistrationMirror, MessageWaitingTable) {
  EnginePtr engine(qv_engine_create(nullptr));
  sip::MessageWaiting none;
  none.messages_new = 3;  // no Messages-Waiting line: ignored
  store_message_waiting(*engine, 4, none);
  // An account with nothing stored reads as zero counts, so the ignored 3 must not show here.
  EXPECT_EQ(message_waiting_for_account(*engine, 4).messages_new, 0);
  sip::MessageWaiting yes{true, true, 2, 8, "sip:vm@127.0.0.1"};
  store_message_waiting(*engine, 4, yes);
  EXPECT_EQ(message_waiting_for_account(*engine, 4).messages_old, 8);
  EXPECT_EQ(qv_engine_voicemail_count(engine.get()), 0);  // no database: no primary account
}

TEST(LockRank, ReportsAnInversion) {
  std::vector<std::string> seen;
  // The check is process-wide and its callback refers to the local vector, so it has to be
  // switched off before this test ends.
  set_lock_rank_check(true, [&](const std::string& text) { seen.push_back(text); });
  RankedMutex command(LockRank::command, "command");
  RankedMutex calls(LockRank::calls, "calls");
  RankedMutex run(LockRank::run, "run");
  {
    // Ranks must rise as locks are nested. Command before calls follows that order and reports
    // nothing.
    std::lock_guard a(command);
    std::lock_guard b(calls);
  }
  EXPECT_TRUE(seen.empty());
  {
    // Calls has rank 50 and run has 20, so taking run second goes downwards and is reported. One
    // thread is enough: the check looks at the order and needs no actual deadlock.
    std::lock_guard a(calls);
    std::lock_guard b(run);
  }
  set_lock_rank_check(false);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "lock order: run (20) taken under calls (50)");
}

}  // namespace
}  // namespace quillon::engine::testing
