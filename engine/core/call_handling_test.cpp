// The call-handling command, the rules hooks of the SIP workers and the
// routing of the messaging commands, on an engine over a real database.

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "engine/core/call_handling.h"
#include "engine/core/calls.h"
#include "engine/core/engine_test_util.h"

namespace quillon::engine::testing {
namespace {

using ordered_json = nlohmann::ordered_json;

std::string keys(const std::string& json) {
  const ordered_json parsed = ordered_json::parse(json);
  std::string out;
  for (const auto& [key, value] : parsed.items()) out += (out.empty() ? "" : ",") + key;
  return out;
}

// Records what reaches the SIP messaging runtime.
class SimpleStandIn : public sip::SimpleRuntime {
 public:
  void attach_session(const storage::SipAccount&) override {}
  void command(std::string& reply, const std::string& request, const sip::MessageWaitingLookup&, bool) override {
    requests.push_back(request);
    reply = "{\"sent\":true}";
  }
  bool refresh_presence() override {
    ++refreshes;
    return true;
  }
  std::vector<std::string> requests;
  int refreshes = 0;
};

class XmppStandIn : public XmppRuntime {
 public:
  std::string command(const std::string&) override { return "{\"xmpp\":true}"; }
  void set_online(bool) override {}
};

class CallHandlingEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.prepare(true);
    account_ = folder_.add_account("alice", "pw", 5060, "UDP");
    provisioned_ = folder_.add_account("carol", "pw", 5060, "UDP");
    sql(folder_.db(), "UPDATE SIPAccounts SET Config=1 WHERE Id=" + std::to_string(provisioned_));
    engine_ = folder_.create();
    ASSERT_TRUE(engine_);
  }

  std::string command(const std::string& request) {
    return take(qv_engine_call_handling_command(engine_.get(), request.c_str()));
  }
  std::string get(int64_t account) {
    return command("{\"action\":\"get\",\"accountId\":" + std::to_string(account) + "}");
  }
  // Saves one feature from the current revision.
  std::string save(int64_t account, const std::string& feature, const std::string& values) {
    const std::string revision = ordered_json::parse(get(account))["revision"];
    return command("{\"action\":\"save\",\"accountId\":" + std::to_string(account) + ",\"feature\":\"" + feature +
                   "\",\"settings\":{" + values + (values.empty() ? "" : ",") + "\"revision\":\"" + revision +
                   "\"}}");
  }
  void keep_snapshot() {
    std::lock_guard lock(engine_->ui_snapshot_mutex);
    engine_->ui_snapshot_without_images = "kept";
  }
  bool snapshot_kept() {
    std::lock_guard lock(engine_->ui_snapshot_mutex);
    return engine_->ui_snapshot_without_images == "kept";
  }

  EngineFolder folder_;
  EnginePtr engine_;
  int64_t account_ = 0;
  int64_t provisioned_ = 0;
};

TEST_F(CallHandlingEngine, RefusedRequestsGetTheirTextAndChangeNothing) {
  const std::string before = get(account_);
  const std::string unchanged_row = query(folder_.db(), "SELECT count(*) FROM sqlite_master WHERE name='CallHandlingSettings'");
  struct Case {
    const char* request;
    std::string error;
  };
  const std::string pv = std::to_string(provisioned_);
  const std::string acc = std::to_string(account_);
  const Case cases[] = {
      {"{}", "Unknown call settings operation."},
      {R"({"action":"delete","accountId":1})", "Unknown call settings operation."},
      {R"({"action":"poll","accountId":-1})", "Invalid call settings."},
      {R"({"action":"get","accountId":"1"})", "Invalid call settings."},
      {R"({"action":"status","callId":5})", "Invalid call settings."},
      {R"({"action":"get","accountId":)" "PV" "}", "SIP account is unavailable."},
      {R"({"action":"save","accountId":)" "PV" R"(,"feature":"dnd","settings":{"dnd":true}})",
       "SIP account is unavailable."},
      {"{\"action\":\"get\"", "Invalid call settings."},
      {R"({"action":"save","accountId":)" "ACC" R"(,"feature":"dnd"})",
       "Call settings changed. Review the latest settings and try again."},
      {R"({"action":"save","accountId":)" "ACC" R"(,"feature":"ring","settings":{}})", "Invalid call settings."},
  };
  for (const Case& c : cases) {
    std::string request = c.request;
    for (auto [from, to] : {std::pair<std::string, std::string>{"PV", pv}, {"ACC", acc}}) {
      if (const size_t at = request.find(from); at != std::string::npos) request.replace(at, from.size(), to);
    }
    const std::string reply = command(request);
    EXPECT_EQ(reply, ordered_json({{"error", c.error}}).dump()) << request;
  }
  EXPECT_EQ(take(qv_engine_call_handling_command(engine_.get(), nullptr)),
            R"({"error":"Call settings are unavailable."})");
  EXPECT_EQ(take(qv_engine_call_handling_command(nullptr, "{}")), R"({"error":"Call settings are unavailable."})");
  EXPECT_EQ(get(account_), before);
  EXPECT_EQ(query(folder_.db(), "SELECT count(*) FROM sqlite_master WHERE name='CallHandlingSettings'"),
            unchanged_row);
}

TEST_F(CallHandlingEngine, GetAndSaveRoundTripThroughTheStore) {
  const ordered_json before = ordered_json::parse(get(account_));
  EXPECT_EQ(keys(before.dump()), "version,dnd,until,rules,autoAnswer,delay,route,headsetOnly,tone,revision,management");
  const std::string saved = save(account_, "autoAnswer", R"("autoAnswer":true,"delay":5,"route":"speaker")");
  const ordered_json after = ordered_json::parse(saved);
  EXPECT_EQ(after["autoAnswer"], true);
  EXPECT_EQ(after["delay"], 5);
  EXPECT_EQ(after["route"], "speaker");
  EXPECT_EQ(after["management"]["autoAnswer"]["overridden"], true);
  EXPECT_NE(after["revision"], before["revision"]);
  EXPECT_EQ(get(account_), saved);
  // The stale revision of the first read is refused now.
  EXPECT_EQ(command("{\"action\":\"save\",\"accountId\":" + std::to_string(account_) +
                    ",\"feature\":\"dnd\",\"settings\":{\"dnd\":true,\"revision\":\"" +
                    before["revision"].get<std::string>() + "\"}}"),
            R"({"error":"Call settings changed. Review the latest settings and try again."})");
}

TEST_F(CallHandlingEngine, MessagingRequestsAreRoutedByTheirOp) {
  auto simple = std::make_unique<SimpleStandIn>();
  SimpleStandIn* runtime = simple.get();
  {
    std::lock_guard lock(engine_->messaging_mutex);
    engine_->simple_runtime = std::move(simple);
  }
  struct Case {
    std::string request;
    std::string reply_has;  // a text the reply contains
    bool to_runtime;
    bool keeps_snapshot;
  };
  const Case cases[] = {
      {"{\"op\":\"callHandling\",\"action\":\"get\",\"accountId\":" + std::to_string(account_) + "}", "\"revision\"",
       false, true},
      {R"({"op":"callHandling"})", "Unknown call settings operation.", false, true},
      {R"({"op":"c\u0061llHandling"})", "Unknown call settings operation.", false, true},
      // A chat message whose text is the word, and a buddy of that name.
      {R"({"op":"send","to":"sip:bob@example.com","text":"callHandling"})", "\"sent\":true", true, false},
      {R"({"op":"addBuddy","name":"callHandling"})", "\"sent\":true", true, false},
      {R"({"op":"portalUsagePending"})", "", false, false},
      {R"({"op":"snapshot"})", "\"sent\":true", true, false},
      {"not json \"callHandling\"", "\"sent\":true", true, false},
  };
  for (const Case& c : cases) {
    keep_snapshot();
    const size_t seen = runtime->requests.size();
    const std::string reply = take(qv_engine_sip_simple_command(engine_.get(), c.request.c_str()));
    EXPECT_NE(reply.find(c.reply_has), std::string::npos) << c.request << " -> " << reply;
    EXPECT_TRUE(ordered_json::accept(reply)) << reply;
    EXPECT_EQ(runtime->requests.size() > seen, c.to_runtime) << c.request;
    EXPECT_EQ(snapshot_kept(), c.keeps_snapshot) << c.request;
  }
  EXPECT_EQ(take(qv_engine_sip_simple_command(engine_.get(), R"({"op":"portalUsagePending"})")).find("error"),
            std::string::npos);

  // Without the runtime: the unavailable reply, and the kept snapshot still goes.
  {
    std::lock_guard lock(engine_->messaging_mutex);
    engine_->simple_runtime.reset();
  }
  keep_snapshot();
  EXPECT_EQ(take(qv_engine_sip_simple_command(engine_.get(), R"({"op":"snapshot"})")),
            R"({"error":"SIP messaging is unavailable"})");
  EXPECT_FALSE(snapshot_kept());
  keep_snapshot();
  EXPECT_EQ(take(qv_engine_sip_simple_command(engine_.get(), nullptr)), R"({"error":"SIP messaging is unavailable"})");
  EXPECT_FALSE(snapshot_kept());
  EXPECT_EQ(take(qv_engine_sip_simple_command(nullptr, R"({"op":"snapshot"})")),
            R"({"error":"SIP messaging is unavailable"})");
  EXPECT_EQ(take(qv_engine_sip_simple_command(nullptr, R"({"op":"callHandling","action":"get"})")),
            R"({"error":"Call settings are unavailable."})");
}

TEST_F(CallHandlingEngine, XmppRequestsAndThePresenceRefresh) {
  engine_->xmpp_runtime.reset();
  keep_snapshot();
  EXPECT_EQ(take(qv_engine_xmpp_command(engine_.get(), R"({"op":"presenceAll"})")),
            R"({"error":"XMPP is unavailable on this platform"})");
  EXPECT_EQ(take(qv_engine_xmpp_command(nullptr, R"({"op":"presenceAll"})")),
            R"({"error":"XMPP is unavailable on this platform"})");
  EXPECT_TRUE(snapshot_kept());

  engine_->xmpp_runtime = std::make_unique<XmppStandIn>();
  EXPECT_EQ(take(qv_engine_xmpp_command(engine_.get(), nullptr)), R"({"error":"XMPP is unavailable on this platform"})");
  // No SIP messaging runtime: the refresh is skipped and the reply stands.
  EXPECT_EQ(take(qv_engine_xmpp_command(engine_.get(), R"({"op":"presenceAll"})")), R"({"xmpp":true})");
  EXPECT_FALSE(snapshot_kept());

  auto simple = std::make_unique<SimpleStandIn>();
  SimpleStandIn* runtime = simple.get();
  engine_->simple_runtime = std::move(simple);
  const std::pair<const char*, int> cases[] = {
      {R"({"op":"presenceAll","show":"away"})", 1},
      {R"({"op":"send","body":"presenceAll now"})", 0},
      {R"({"op":"presenceAllx"})", 0},
      {R"({"op":"roster"})", 0},
  };
  for (const auto& [request, refreshes] : cases) {
    const int before = runtime->refreshes;
    keep_snapshot();
    EXPECT_EQ(take(qv_engine_xmpp_command(engine_.get(), request)), R"({"xmpp":true})");
    EXPECT_EQ(runtime->refreshes - before, refreshes) << request;
    EXPECT_FALSE(snapshot_kept()) << request;
  }
}

TEST_F(CallHandlingEngine, FactoriesGiveTheEngineItsRuntimes) {
  auto* simple_seen = new std::atomic<int>(0);
  set_simple_runtime_factory([simple_seen](const std::string&, RuntimeLog) {
    ++*simple_seen;
    return std::unique_ptr<sip::SimpleRuntime>(new SimpleStandIn);
  });
  const XmppRuntimeFactory previous = xmpp_runtime_factory();
  set_xmpp_runtime_factory(
      [](const std::string&, RuntimeLog) { return std::unique_ptr<XmppRuntime>(new XmppStandIn); });
  EnginePtr engine = folder_.create();
  set_simple_runtime_factory(nullptr);
  set_xmpp_runtime_factory(previous);
  ASSERT_TRUE(engine);
  EXPECT_EQ(simple_seen->load(), 1);
  delete simple_seen;
  EXPECT_EQ(take(qv_engine_sip_simple_command(engine.get(), R"({"op":"snapshot"})")), R"({"sent":true})");
  EXPECT_EQ(take(qv_engine_xmpp_command(engine.get(), R"({"op":"presenceAll"})")), R"({"xmpp":true})");
  EXPECT_EQ(static_cast<SimpleStandIn*>(engine->simple_runtime.get())->refreshes, 1);
}

TEST_F(CallHandlingEngine, MessageThreads) {
  sql(folder_.db(),
      "INSERT INTO MessageSummaries(Id,Name) VALUES(7,'bob'),(8,'empty');"
      "INSERT INTO TextMessage(Id,Text,RemoteUser,Date,Incoming,Delivered,Read,Type,ImageUrl,FileName,FileSize,"
      "MessageSummaryId) VALUES"
      "(5,'second','bob','2026-01-02',0,1,0,2,NULL,'a.png',4096,7),"
      "(9,'say \"hi\" \\ back' || char(10) || char(1) || ' é','bob','2026-01-01',1,0,1,0,'http://i',NULL,NULL,7),"
      "(3,'same date, lower id','bob','2026-01-02',0,0,0,1,NULL,NULL,NULL,7);");
  char buffer[4096];
  const size_t size = qv_engine_copy_message_thread(engine_.get(), 7, buffer, sizeof buffer);
  ASSERT_GT(size, 1u);
  const std::string text(buffer);
  EXPECT_EQ(size, text.size() + 1);
  const ordered_json thread = ordered_json::parse(text);
  ASSERT_EQ(thread.size(), 3u);
  EXPECT_EQ(keys(thread[0].dump()),
            "id,text,remoteUser,date,incoming,delivered,read,type,imageUrl,thumbnailUrl,imageMimeType,fileUrl,"
            "fileName,fileSize");
  EXPECT_EQ(thread[0]["id"], 9);
  EXPECT_EQ(thread[1]["id"], 3);
  EXPECT_EQ(thread[2]["id"], 5);
  EXPECT_EQ(thread[0]["text"], "say \"hi\" \\ back\n\x01 \xc3\xa9");
  EXPECT_NE(text.find(R"(say \"hi\" \\ back\n\u0001 )" "\xc3\xa9"), std::string::npos) << text;
  EXPECT_EQ(thread[0]["incoming"], true);
  EXPECT_EQ(thread[0]["read"], true);
  EXPECT_EQ(thread[0]["imageUrl"], "http://i");
  EXPECT_EQ(thread[0]["fileName"], "");
  EXPECT_EQ(thread[0]["fileSize"], 0);
  EXPECT_EQ(thread[2]["fileSize"], 4096);
  EXPECT_EQ(thread[2]["delivered"], true);
  EXPECT_EQ(thread[2]["type"], 2);

  EXPECT_EQ(qv_engine_copy_message_thread(engine_.get(), 8, buffer, sizeof buffer), 3u);
  EXPECT_STREQ(buffer, "[]");
  buffer[0] = 'x';
  EXPECT_EQ(qv_engine_copy_message_thread(engine_.get(), 7, buffer, 1), size);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(qv_engine_copy_message_thread(engine_.get(), 7, nullptr, 0), size);
  EXPECT_EQ(qv_engine_copy_message_thread(engine_.get(), 0, buffer, sizeof buffer), 0u);
  EXPECT_EQ(qv_engine_copy_message_thread(nullptr, 7, buffer, sizeof buffer), 0u);

  sql(folder_.db(), "DROP TABLE TextMessage");
  EXPECT_EQ(qv_engine_copy_message_thread(engine_.get(), 7, buffer, sizeof buffer), 0u);
  EXPECT_NE(engine_last_error(*engine_).find("TextMessage"), std::string::npos) << engine_last_error(*engine_);
}


// A ringing call and the worker hooks on an engine marked running, with
// the countdown on a clock the test moves.
class CallHandlingCalls : public CallHandlingEngine {
 protected:
  void SetUp() override {
    CallHandlingEngine::SetUp();
    engine_->run_state.store(2);
    engine_->call_handling_clock = [this] { return now_; };
    account_record_.id = account_;
    account_record_.profile_id = 77;
    account_record_.account_name = "Work";
    install_call_handling_hooks(*engine_, account_record_);
  }
  void TearDown() override { engine_->run_state.store(0); }

  void ring(const std::string& id, int32_t state = 1) {
    std::lock_guard lock(engine_->calls_mutex);
    CallEntry& call = engine_->calls[id];
    call.account_id = account_;
    call.incoming = true;
    call.state = state;
    call.remote_number = "bob";
    call.worker = &engine_->first_worker;
  }
  std::vector<sip::CallCommand> queued() {
    std::lock_guard lock(engine_->command_mutex);
    return {engine_->command_queue.begin(), engine_->command_queue.end()};
  }
  std::string poll(bool eligible = true) {
    return command(std::string("{\"action\":\"poll\",\"eligible\":") + (eligible ? "true" : "false") + "}");
  }
  std::string status(const std::string& id) { return command("{\"action\":\"status\",\"callId\":\"" + id + "\"}"); }

  storage::SipAccount account_record_;
  int64_t now_ = 1'000'000;
};

TEST_F(CallHandlingCalls, RejectionsOnArrivalWriteHistoryAndReachOnePoll) {
  int notified = 0;
  qv_engine_set_event_callback(
      engine_.get(), [](uintptr_t user) { return ++*reinterpret_cast<int*>(user); },
      reinterpret_cast<uintptr_t>(&notified));
  EXPECT_FALSE(account_record_.rejects_caller("bob"));
  EXPECT_EQ(poll(), R"({"rejected":[]})");
  save(account_, "dnd", R"("dnd":true)");
  EXPECT_TRUE(account_record_.rejects_caller("bob"));
  for (int i = 0; i < 40; ++i) account_record_.on_rejected_call("Bob", "+4930" + std::to_string(i), "r" + std::to_string(i));
  EXPECT_EQ(notified, 40);
  const ordered_json first = ordered_json::parse(poll());
  ASSERT_EQ(first["rejected"].size(), 32u);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(first["rejected"][i].dump(), "{\"callId\":\"r" + std::to_string(i + 8) + "\",\"profileId\":77}");
  }
  EXPECT_EQ(poll(), R"({"rejected":[]})");
  EXPECT_EQ(query(folder_.db(), "SELECT count(*) FROM CallSummaries WHERE Type=2 AND EndReason='dnd' AND "
                                "SipAccountId=" + std::to_string(account_) + " AND SipProfileId=77 AND LineLabel='Work' "
                                "AND DurationSeconds IS NULL"),
            "40;");
  EXPECT_EQ(query(folder_.db(), "SELECT Name,Number FROM CallSummaries ORDER BY Id LIMIT 1"), "Bob|+49300;");
  EXPECT_NE(folder_.log_text().find("Incoming call rejected by Do Not Disturb"), std::string::npos);

  // The app reset forgets what no poll has taken yet.
  account_record_.on_rejected_call("Bob", "bob", "before-reset");
  engine_->run_state.store(0);
  ASSERT_EQ(qv_engine_reset_app(engine_.get()), 0);
  EXPECT_EQ(poll(), R"({"rejected":[]})");
}

TEST_F(CallHandlingCalls, ABrokenDatabaseNeverRejects) {
  std::filesystem::resize_file(folder_.db(), 0);
  {
    std::ofstream garbage(folder_.db(), std::ios::binary);
    garbage << std::string(4096, 'x');
  }
  EXPECT_FALSE(account_record_.rejects_caller("bob"));
  const std::string log = folder_.log_text();
  EXPECT_NE(log.find("APP"), std::string::npos);
  EXPECT_NE(log.find("Call settings database is unavailable."), std::string::npos) << log;
  EXPECT_EQ(poll(), R"({"rejected":[]})");  // no ringing call: no rules to read
  ring("c");
  EXPECT_EQ(poll(), R"({"error":"Call settings database is unavailable."})");

  std::filesystem::remove(folder_.db());
  EXPECT_FALSE(account_record_.rejects_caller("bob"));
  EXPECT_NE(folder_.log_text().find("Call settings are unavailable."), std::string::npos);
}

TEST_F(CallHandlingCalls, APollRejectsARingingCallTheRulesNowTurnAway) {
  ring("late");
  account_record_.on_rejected_call("Eve", "eve", "on-arrival");
  EXPECT_EQ(poll(), R"({"rejected":[{"callId":"on-arrival","profileId":77}]})");
  EXPECT_TRUE(queued().empty());
  save(account_, "dnd", R"("dnd":true)");
  ring("active", 3);
  EXPECT_EQ(poll(), R"({"rejected":[]})");
  const std::vector<sip::CallCommand> commands = queued();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].type, 2);
  EXPECT_EQ(commands[0].call_id, "late");
  EXPECT_EQ(commands[0].value, 486);
}

TEST_F(CallHandlingCalls, AutoAnswerThroughTheCommand) {
  save(account_, "autoAnswer", R"("autoAnswer":true,"delay":3,"route":"speaker")");
  ring("c1");
  EXPECT_EQ(poll(), R"({"rejected":[]})");
  EXPECT_EQ(status("c1"), R"({"remaining":3000})");
  now_ += 2999;
  EXPECT_EQ(poll(), R"({"rejected":[]})");
  now_ += 1;
  account_record_.on_rejected_call("Eve", "eve", "r1");
  const std::string instruction = poll();
  EXPECT_EQ(keys(instruction), "callId,route,tone,rejected");
  EXPECT_EQ(instruction, R"({"callId":"c1","route":"speaker","tone":true,"rejected":[{"callId":"r1","profileId":77}]})");
  EXPECT_EQ(poll(), R"({"rejected":[]})");
  EXPECT_EQ(command(R"({"action":"confirm","callId":"c1","eligible":true})"), R"({"allowed":true})");
  EXPECT_EQ(command(R"({"action":"confirm","callId":"c1","eligible":false})"), R"({"allowed":false})");

  // Answered by hand during the countdown: no instruction follows.
  ring("c2");
  {
    std::lock_guard lock(engine_->calls_mutex);
    engine_->calls.erase("c1");
  }
  EXPECT_EQ(poll(), R"({"rejected":[]})");
  EXPECT_EQ(status("c2"), R"({"remaining":3000})");
  ASSERT_EQ(qv_engine_answer_call(engine_.get(), "c2"), 0);
  EXPECT_EQ(status("c2"), R"({"remaining":-1})");
  now_ += 10'000;
  EXPECT_EQ(poll(), R"({"rejected":[]})");

  // Cancelled by the UI, and ended by the user.
  for (const char* how : {"cancel", "end"}) {
    {
      std::lock_guard lock(engine_->calls_mutex);
      engine_->calls.clear();
    }
    ring(how);
    EXPECT_EQ(poll(), R"({"rejected":[]})") << how;
    if (std::string(how) == "cancel") {
      EXPECT_EQ(command(R"({"action":"cancel","callId":"cancel"})"), "{}");
    } else {
      ASSERT_EQ(qv_engine_end_call(engine_.get(), how), 0);
    }
    EXPECT_EQ(status(how), R"({"remaining":-1})") << how;
    now_ += 10'000;
    EXPECT_EQ(poll(), R"({"rejected":[]})") << how;
  }
}


// The host decides from its own copy of the calls whether one rings; when
// it saw none, its poll says nothing about the window. A call that began
// ringing in between is not cancelled by that poll: the next one answers it.
TEST_F(CallHandlingCalls, APollThatDidNotLookAtTheWindowLeavesTheRingingCallForTheNext) {
  save(account_, "autoAnswer", R"("autoAnswer":true,"delay":0,"tone":false)");
  ring("c1");
  EXPECT_EQ(command(R"({"action":"poll"})"), R"({"rejected":[]})");
  EXPECT_EQ(poll(), R"({"callId":"c1","route":"system","tone":false,"rejected":[]})");
  // A window that is not eligible still cancels for good.
  ring("c2");
  {
    std::lock_guard lock(engine_->calls_mutex);
    engine_->calls.erase("c1");
  }
  EXPECT_EQ(poll(false), R"({"rejected":[]})");
  EXPECT_EQ(poll(), R"({"rejected":[]})");
}

// For ThreadSanitizer: the host's polls every few ms while a worker reports
// rejections and calls ring and end, and the user answers and ends calls.
TEST_F(CallHandlingCalls, PollsWhileWorkersReport) {
  save(account_, "autoAnswer", R"("autoAnswer":true,"delay":0)");
  std::atomic<bool> done{false};
  std::atomic<int> reported{0};
  std::thread rejections([&] {
    for (int i = 0; !done.load(); ++i) {
      account_record_.on_rejected_call("Eve", "eve", "r" + std::to_string(i));
      ++reported;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  SessionCallContext session;
  session.account_id = account_;
  session.profile_id = 77;
  std::thread calls([&] {
    sip::Address who;
    who.uri.user = "bob";
    who.uri.host = "127.0.0.1";
    for (int i = 0; !done.load(); ++i) {
      const std::string id = "call" + std::to_string(i);
      report_incoming_call(*engine_, engine_->first_worker, session, who, id, false, false, false);
      report_call_state(*engine_, engine_->first_worker, session, 1, 180, id, "Ringing");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      report_call_state(*engine_, engine_->first_worker, session, 6, 487, id, "Canceled");
    }
  });
  int seen = 0;
  int instructions = 0;
  int last = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
    const std::string reply = poll();
    ASSERT_TRUE(ordered_json::accept(reply)) << reply;
    const ordered_json json = ordered_json::parse(reply);
    ASSERT_TRUE(json.contains("rejected")) << reply;
    if (json.contains("callId")) ++instructions;
    for (const auto& entry : json["rejected"]) {
      const int n = std::stoi(entry["callId"].get<std::string>().substr(1));
      EXPECT_GT(n, last);  // oldest first, never twice
      last = n;
      ++seen;
    }
    const std::string id = "call" + std::to_string(round);
    if (round % 3 == 0) qv_engine_answer_call(engine_.get(), id.c_str());
    if (round % 3 == 1) qv_engine_end_call(engine_.get(), id.c_str());
    EXPECT_TRUE(ordered_json::accept(status(id)));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  done.store(true);
  rejections.join();
  calls.join();
  seen += static_cast<int>(ordered_json::parse(poll())["rejected"].size());
  EXPECT_GT(seen, 0);
  EXPECT_LE(seen, reported.load());
}

}  // namespace
}  // namespace quillon::engine::testing
