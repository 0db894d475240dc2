// The call poll and the calls push, from scripted calls snapshots.

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "host/app_channel.h"
#include "tests/fakes/fake_qv_engine/fake_qv_engine.h"
#include "uikit/testing/host_thread.h"
#include "uikit/testing/scripted_ends.h"

namespace quillon::host {
namespace {

namespace fake = quillon::fake_engine;
using uikit::testing::HostThread;
using uikit::testing::ScriptedUiEnd;
using uikit::testing::wait_until;

constexpr char kHeadsetPrefs[] =
    R"({"HeadsetPlayoutSelection_UniqueId":"head-out","HeadsetRecordSelection_UniqueId":"head-in",)"
    R"("SpeakerPlayoutSelection_UniqueId":"spk-out","SpeakerRecordSelection_UniqueId":"spk-in",)"
    R"("OnRingPlayoutSelection_UniqueId":"spk-out"})";

std::string calls(const std::string& entries) { return R"({"calls":[)" + entries + "]}"; }

std::string ringing(const std::string& id, const std::string& extra = "") {
  return R"({"callId":")" + id + R"(","state":1,"incoming":true,"remote":"Ann","callerNumber":"100")" + extra + "}";
}

class CallPollTest : public ::testing::Test {
 protected:
  // The UI's answer to a call method without arguments.
  Value ask(const char* method) {
    const int n = ui_->invoke(uikit::kStartupChannel, method, {});
    EXPECT_TRUE(ui_->wait_reply(n));
    const auto& reply = ui_->reply(n);
    EXPECT_TRUE(reply && reply->kind == uikit::UiReply::Kind::kSuccess) << method;
    return reply ? reply->result : Value();
  }
  void SetUp() override {
    fake::reset();
    messenger_ = uikit::Messenger::create();
    ui_ = std::make_unique<ScriptedUiEnd>(messenger_);
    ui_->table().set_handler("callsChanged", [this](const MethodCall& call, std::unique_ptr<MethodResult> r) {
      pushes_.push_back(call.arguments);
      r->success();
    });
    window_.foreground = true;
    // The kernel's change notices stand in as messages on a socket pair.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, network_notices_), 0);
    host_.run([&] {
      native_ = std::make_unique<uikit::NativeEnd>(messenger_);
      HostServices s = default_host_services();
      s.apply_saved_device_settings = [this](qv_engine*) { ++applied_; };
      s.list_audio_endpoints = [this](bool playout) {
        ++device_lists_;
        auto list = nlohmann::ordered_json::array({{{"id", ""}, {"name", "System default"}}});
        if (headset_) list.push_back({{"id", playout ? "head-out" : "head-in"}, {"name", "Headset"}});
        list.push_back({{"id", playout ? "spk-out" : "spk-in"}, {"name", "Speaker"}});
        return list;
      };
      s.select_audio_endpoints = [this](const std::string& out, const std::string& in) {
        selected_.push_back(out + "/" + in);
      };
      s.capture_device_count = [this] {
        ++device_lists_;
        return captures_;
      };
      s.beep = [this] { ++beeps_; };
      s.update_toasts = [this](const std::vector<IncomingCallAlert>& alerts) { toasts_ = alerts; };
      s.make_ring_player = [this](int kind) {
        return std::make_unique<RingtonePlayer>(kind, [this, kind](bool on) {
          plays_.push_back(std::to_string(kind) + (on ? " start" : " stop"));
          return !on || !starts_fail_;
        });
      };
      s.open_network_watch = [this] { return std::exchange(network_notices_[0], -1); };
      AppChannel::Options options;
      options.poll_interval_ms = 1000 * 1000;
      channel_ = std::make_unique<AppChannel>(
          *native_, &links_, &window_, std::move(s),
          [](engine::BootstrapHost& boot) {
            std::lock_guard lock(boot.engine_mutex);
            boot.engine = fake::engine();
          },
          options);
      channel_->wait_for_bootstrap();
    });
    fake::set_text("qv_engine_copy_device_preferences", kHeadsetPrefs);
  }

  void TearDown() override {
    host_.run([&] {
      channel_.reset();
      native_.reset();
    });
    ui_.reset();
    EXPECT_EQ(fake::outstanding_texts(), 0);
    for (int fd : network_notices_) {
      if (fd >= 0) ::close(fd);
    }
  }

  void poll() { host_.run([&] { channel_->poll_calls(); }); }
  // What the engine's event does from its worker thread.
  void engine_event() {
    std::thread([&] { channel_->calls_may_have_changed(); }).join();
  }
  uint64_t changes() { return channel_->calls_changes(); }
  RingtonePlayer& ringtone() { return static_cast<RingtonePlayer&>(channel_->ringtone()); }
  RingtonePlayer& ringback() { return static_cast<RingtonePlayer&>(channel_->ringback()); }
  HeadlessVideoWindow& video() { return static_cast<HeadlessVideoWindow&>(channel_->video_window()); }
  std::vector<std::string> poll_requests() {
    std::vector<std::string> out;
    for (const auto& line : fake::calls_of("qv_engine_call_handling_command")) out.push_back(line.substr(32));
    return out;
  }

  std::shared_ptr<uikit::Messenger> messenger_;
  std::unique_ptr<ScriptedUiEnd> ui_;
  HostThread host_;
  std::unique_ptr<uikit::NativeEnd> native_;
  std::unique_ptr<AppChannel> channel_;
  LaunchLinkQueues links_;
  WindowState window_;
  std::vector<Value> pushes_;
  std::vector<std::string> selected_;
  std::vector<IncomingCallAlert> toasts_;
  // What the ring players were told, "<kind> start|stop", on the host thread.
  std::vector<std::string> plays_;
  bool starts_fail_ = false;
  int applied_ = 0;
  int beeps_ = 0;
  int captures_ = 1;
  int device_lists_ = 0;  // device lists and microphone counts asked for
  bool headset_ = true;
  int network_notices_[2] = {-1, -1};  // [0] goes to the host's watch
};

TEST_F(CallPollTest, PollTextsFollowTheCallsAndTheWindow) {
  poll();
  fake::set_text("qv_engine_copy_calls_json", calls(ringing("c1")));
  engine_event();
  poll();
  window_.minimized = true;
  poll();
  headset_ = false;
  window_.minimized = false;
  poll();
  EXPECT_EQ(poll_requests(), (std::vector<std::string>{
                                 R"({"action":"poll"})",
                                 R"({"action":"poll","eligible":true,"headset":true})",
                                 R"({"action":"poll","eligible":false,"headset":true})",
                                 R"({"action":"poll","eligible":true,"headset":false})",
                             }));
  EXPECT_EQ(fake::freed_texts(), 0);  // the fake's poll replies are null until scripted
}

// A call already answered, or one going out, cannot be answered by the poll:
// it reads neither the device choices nor the window before its request, and
// builds no calls JSON. The same calls again send no request; a new call in
// the table or one fewer live does.
TEST_F(CallPollTest, PollsWithoutARingingCallLookAtNoDevices) {
  fake::set_result("qv_engine_call_count", 2);
  fake::set_text("qv_engine_copy_calls_json",
                 calls(R"({"callId":"c1","state":3,"incoming":true},{"callId":"c2","state":1,"incoming":false})"));
  fake::set_text("qv_engine_call_handling_command", R"({"callId":"c1"})");
  for (int i = 0; i < 4; ++i) poll();
  EXPECT_EQ(device_lists_, 0);
  EXPECT_TRUE(fake::calls_of("qv_engine_copy_calls_json").empty());
  EXPECT_TRUE(fake::calls_of("qv_engine_answer_call_with_video").empty());
  EXPECT_EQ(poll_requests(), (std::vector<std::string>{R"({"action":"poll"})"}));
  fake::set_result("qv_engine_call_count", 3);
  poll();
  poll();
  EXPECT_EQ(poll_requests().size(), 2u);
  fake::set_text("qv_engine_copy_calls_json", calls(R"({"callId":"c1","state":3,"incoming":true})"));
  poll();
  poll();
  EXPECT_EQ(poll_requests().size(), 3u);
  // Nor do the UI's requests for an answered call: no ring player can sound.
  engine_event();
  EXPECT_EQ(ask("callsSnapshot").as_list().size(), 1u);
  EXPECT_EQ(device_lists_, 0);
  // The moment one rings, the poll looks again.
  fake::set_text("qv_engine_copy_calls_json", calls(ringing("c3")));
  fake::set_text("qv_engine_call_handling_command", "{}");
  poll();
  EXPECT_GT(device_lists_, 0);
  EXPECT_EQ(poll_requests().back(), R"({"action":"poll","eligible":true,"headset":true})");
}

// While the engine holds no call, only the first poll looks: the ones after
// it copy no snapshot and send no request until a call is there.
TEST_F(CallPollTest, IdlePollsDoNothingUntilACallComes) {
  const auto looks = [] { return fake::calls_of("qv_engine_live_call_count").size(); };
  fake::set_result("qv_engine_call_count", 0);
  poll();
  const size_t copies = looks();
  EXPECT_GT(copies, 0u);
  for (int i = 0; i < 5; ++i) poll();
  EXPECT_EQ(looks(), copies);
  EXPECT_EQ(poll_requests(), (std::vector<std::string>{R"({"action":"poll"})"}));

  fake::set_result("qv_engine_call_count", 1);
  fake::set_text("qv_engine_copy_calls_json", calls(ringing("c1")));
  poll();
  EXPECT_GT(looks(), copies);
  EXPECT_EQ(poll_requests().size(), 2u);
  // The call gone, one poll sees the empty list before the polls rest again.
  fake::set_result("qv_engine_call_count", 0);
  fake::set_text("qv_engine_copy_calls_json", calls(""));
  poll();
  poll();
  EXPECT_EQ(poll_requests().size(), 3u);
}

// The UI asks for the calls several times a second: while the engine holds
// none, only the first answer builds the list and drives the alerts.
TEST_F(CallPollTest, TheUisCallRequestsBuildNothingWhileNoCallIsHeld) {
  const auto copies = [] { return fake::calls_of("qv_engine_copy_calls_json").size(); };
  fake::set_result("qv_engine_call_count", 0);
  EXPECT_EQ(ask("callsSnapshot"), Value(Value::List{}));
  const size_t first = copies();
  EXPECT_GT(first, 0u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ask("callsSnapshot"), Value(Value::List{}));
    EXPECT_TRUE(ask("callSnapshot").is_null());
  }
  EXPECT_EQ(copies(), first);

  fake::set_result("qv_engine_call_count", 1);
  fake::set_text("qv_engine_copy_calls_json", calls(ringing("c1")));
  engine_event();
  EXPECT_EQ(ask("callsSnapshot").as_list().size(), 1u);
  const Value one = ask("callSnapshot");
  ASSERT_TRUE(one.find("callId"));
  EXPECT_EQ(*one.find("callId"), Value("c1"));
  host_.run([&] { EXPECT_EQ(ringtone().call_ids(), std::vector<std::string>{"c1"}); });
  // The call gone: one answer drives the empty list, then they rest again.
  fake::set_result("qv_engine_call_count", 0);
  fake::set_text("qv_engine_copy_calls_json", calls(""));
  engine_event();
  EXPECT_TRUE(ask("callSnapshot").is_null());
  host_.run([&] {
    EXPECT_TRUE(ringtone().call_ids().empty());
    EXPECT_TRUE(toasts_.empty());
  });
  const size_t ended = copies();
  EXPECT_EQ(ask("callsSnapshot"), Value(Value::List{}));
  EXPECT_EQ(copies(), ended);
  // A call pushed to the UI drives the alerts: the next request looks again.
  fake::set_result("qv_engine_call_count", 1);
  fake::set_text("qv_engine_copy_calls_json", calls(ringing("c2")));
  host_.run([&] { channel_->push_calls_changed(); });
  fake::set_result("qv_engine_call_count", 0);
  fake::set_text("qv_engine_copy_calls_json", calls(""));
  EXPECT_EQ(ask("callsSnapshot"), Value(Value::List{}));
  host_.run([&] { EXPECT_TRUE(ringtone().call_ids().empty()); });
}

// The table keeps an ended call, so its size says nothing: the polls and the
// UI's requests rest until the engine announces a change or the size moves,
// and a change between two requests is always seen by the next one.
TEST_F(CallPollTest, AfterACallEndedPollsAndRequestsRestUntilTheCallsChange) {
  const auto copies = [] { return fake::calls_of("qv_engine_copy_calls_json").size(); };
  fake::set_result("qv_engine_call_count", 1);
  fake::set_text("qv_engine_copy_calls_json", calls(""));
  fake::set_text("qv_engine_copy_last_ended_call_json", R"({"callId":"c9","state":7,"statusCode":486})");
  poll();
  const auto looks = [] { return fake::calls_of("qv_engine_live_call_count").size(); };
  const size_t polled = looks();
  EXPECT_GT(polled, 0u);
  for (int i = 0; i < 5; ++i) poll();
  EXPECT_EQ(looks(), polled);
  EXPECT_EQ(poll_requests().size(), 1u);

  EXPECT_EQ(ask("callsSnapshot"), Value(Value::List{}));
  EXPECT_EQ(*ask("callSnapshot").find("callId"), Value("c9"));
  const size_t answered = copies();
  const uint64_t idle = changes();
  const auto ended_reads = [] { return fake::calls_of("qv_engine_copy_last_ended_call_json").size(); };
  EXPECT_EQ(*ask("lastEndedCall").find("statusCode"), Value(int64_t{486}));
  const size_t read_once = ended_reads();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ask("callsSnapshot"), Value(Value::List{}));
    EXPECT_EQ(*ask("callSnapshot").find("callId"), Value("c9"));
    EXPECT_EQ(*ask("lastEndedCall").find("statusCode"), Value(int64_t{486}));
  }
  EXPECT_EQ(copies(), answered);
  EXPECT_EQ(ended_reads(), read_once);
  EXPECT_EQ(changes(), idle);

  // A call that rings, announced by the engine: the next request and poll see it.
  fake::set_text("qv_engine_copy_calls_json", calls(ringing("c1")));
  engine_event();
  EXPECT_EQ(ask("callsSnapshot").as_list().size(), 1u);
  host_.run([&] { EXPECT_EQ(ringtone().call_ids(), std::vector<std::string>{"c1"}); });
  poll();
  EXPECT_EQ(poll_requests().size(), 2u);
  // With a live call each poll makes the next reply fresh, as its statistics
  // move; the replies between two polls share one list.
  const uint64_t live = changes();
  const size_t built = copies();
  EXPECT_EQ(ask("callSnapshot").find("callId")->as_string(), "c1");
  const size_t one = copies() - built;
  EXPECT_GT(one, 0u);
  EXPECT_EQ(ask("callsSnapshot").as_list().size(), 1u);
  EXPECT_EQ(changes(), live);
  EXPECT_EQ(copies(), built + one);
  poll();
  EXPECT_GT(changes(), live);
  EXPECT_EQ(ask("callsSnapshot").as_list().size(), 1u);
  EXPECT_GT(copies(), built);

  // Gone again; then a call the engine did not announce grows the table, and
  // the poll moves the counter for the UI.
  fake::set_text("qv_engine_copy_calls_json", calls(""));
  engine_event();
  EXPECT_EQ(ask("callsSnapshot"), Value(Value::List{}));
  poll();
  const uint64_t rest = changes();
  EXPECT_EQ(ask("callsSnapshot"), Value(Value::List{}));
  fake::set_result("qv_engine_call_count", 2);
  fake::set_text("qv_engine_copy_calls_json", calls(ringing("c2")));
  poll();
  EXPECT_GT(changes(), rest);
  EXPECT_EQ(ask("callsSnapshot").as_list().size(), 1u);
}

// The registration changes without an engine event: the poll reads the
// engine's revision, and a change between two requests is seen by the next.
TEST_F(CallPollTest, RegistrationRequestsRestUntilTheRevisionMoves) {
  const auto built = [] { return fake::calls_of("qv_engine_account_registration_status").size(); };
  fake::set_text("qv_engine_account_registration_status", R"({"state":1})");
  poll();
  EXPECT_EQ(ask("accountRegistrationStatus"), Value(R"({"state":1})"));
  for (int i = 0; i < 3; ++i) poll();
  EXPECT_EQ(ask("accountRegistrationStatus"), Value(R"({"state":1})"));
  EXPECT_EQ(built(), 1u);

  fake::set_text("qv_engine_account_registration_status", R"({"state":4})");
  fake::set_result("qv_engine_registration_revision", 1);
  poll();
  EXPECT_EQ(ask("accountRegistrationStatus"), Value(R"({"state":4})"));
  EXPECT_EQ(ask("accountRegistrationStatus"), Value(R"({"state":4})"));
  EXPECT_EQ(built(), 2u);
}

// The network path is read once and answered from that reply until the
// kernel tells of a change; each notice is seen by the next request. A watch
// whose socket failed vouches for nothing: every request reads the path.
TEST_F(CallPollTest, NetworkPathRequestsRestUntilTheKernelTellsOfAChange) {
  const auto reads = [] { return fake::calls_of("qv_engine_copy_network_path").size(); };
  fake::set_text("qv_engine_copy_network_path", "10.0.0.2|eth0:10.0.0.1|");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ask("networkPath"), Value("10.0.0.2|eth0:10.0.0.1|"));
  const size_t first = reads();
  EXPECT_EQ(first, 1u);

  const uint64_t before = messenger_->change_counter(uikit::kStartupChannel, "networkPath")->load();
  fake::set_text("qv_engine_copy_network_path", "10.0.0.9|wlan0:10.0.0.1|");
  // One notice: a second one, read after the request below, would rightly
  // make the next request read again.
  ASSERT_EQ(::send(network_notices_[1], "n", 1, 0), 1);
  ASSERT_TRUE(wait_until([&] {
    return messenger_->change_counter(uikit::kStartupChannel, "networkPath")->load() != before;
  }));
  EXPECT_EQ(ask("networkPath"), Value("10.0.0.9|wlan0:10.0.0.1|"));
  const size_t second = reads();
  EXPECT_GT(second, first);
  EXPECT_EQ(ask("networkPath"), Value("10.0.0.9|wlan0:10.0.0.1|"));
  EXPECT_EQ(reads(), second);

  // The other end closed: the watch can tell nothing more, so nothing is kept.
  const uint64_t open = messenger_->change_counter(uikit::kStartupChannel, "networkPath")->load();
  ::close(network_notices_[1]);
  network_notices_[1] = -1;
  ASSERT_TRUE(wait_until([&] {
    return messenger_->change_counter(uikit::kStartupChannel, "networkPath")->load() != open;
  }));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ask("networkPath"), Value("10.0.0.9|wlan0:10.0.0.1|"));
  EXPECT_EQ(reads(), second + 3);
}

// A call the network refused at once has left the list before the UI looks:
// with nothing live, the single call answer is the call that ended last, with
// its final status, while the list and the alerts see no call.
TEST_F(CallPollTest, WithNoLiveCallTheSingleCallIsTheOneThatEndedLast) {
  fake::set_result("qv_engine_call_count", 1);  // the ended call stays in the table
  fake::set_text("qv_engine_copy_calls_json", calls(""));
  fake::set_text("qv_engine_copy_last_ended_call_json",
                 R"({"callId":"c9","state":7,"statusCode":404,"incoming":false,"remote":"7777"})");
  EXPECT_EQ(ask("callsSnapshot"), Value(Value::List{}));
  const Value ended = ask("callSnapshot");
  ASSERT_TRUE(ended.is_map()) << uikit::to_debug_string(ended);
  EXPECT_EQ(*ended.find("callId"), Value("c9"));
  EXPECT_EQ(*ended.find("state"), Value(int64_t{7}));
  EXPECT_EQ(*ended.find("statusCode"), Value(int64_t{404}));
  host_.run([&] {
    EXPECT_TRUE(ringtone().call_ids().empty());
    EXPECT_TRUE(toasts_.empty());
  });
  // A live call comes first; no ended call at all answers nothing.
  fake::set_text("qv_engine_copy_calls_json", calls(ringing("c1")));
  engine_event();
  EXPECT_EQ(*ask("callSnapshot").find("callId"), Value("c1"));
  // Asked for by name, the ended call answers beside a live one: a second
  // call refused while the first is up can say why.
  const Value beside = ask("lastEndedCall");
  ASSERT_TRUE(beside.is_map()) << uikit::to_debug_string(beside);
  EXPECT_EQ(*beside.find("callId"), Value("c9"));
  EXPECT_EQ(*beside.find("statusCode"), Value(int64_t{404}));
  fake::set_text("qv_engine_copy_calls_json", calls(""));
  fake::set_text("qv_engine_copy_last_ended_call_json", "null");
  engine_event();
  EXPECT_TRUE(ask("callSnapshot").is_null());
  EXPECT_TRUE(ask("lastEndedCall").is_null());
}

struct AnswerCase {
  const char* name;
  const char* reply;
  bool minimized;
  bool background;
  int captures;
  bool headset;
  bool answered;
  int beeps;
  const char* selected;
};

TEST_F(CallPollTest, AutoAnswerPerRouteAndWindow) {
  const AnswerCase cases[] = {
      {"system", R"({"callId":"c1","route":"system","tone":true})", false, false, 1, true, true, 1, ""},
      {"no tone", R"({"callId":"c1","tone":false})", false, false, 1, true, true, 0, ""},
      {"speaker", R"({"callId":"c1","route":"speaker"})", false, false, 1, true, true, 1, "spk-out/spk-in"},
      {"headset", R"({"callId":"c1","route":"headset"})", false, false, 1, true, true, 1, "head-out/head-in"},
      {"headset missing", R"({"callId":"c1","route":"headset"})", false, false, 1, false, false, 0, ""},
      {"minimised", R"({"callId":"c1"})", true, false, 1, true, false, 0, ""},
      {"background", R"({"callId":"c1"})", false, true, 1, true, false, 0, ""},
      {"no microphone", R"({"callId":"c1"})", false, false, 0, true, false, 0, ""},
      {"no call named", R"({"rejected":["c2"]})", false, false, 1, true, false, 0, ""},
      {"not json", R"(nonsense)", false, false, 1, true, false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    fake::set_text("qv_engine_copy_device_preferences", kHeadsetPrefs);
    fake::set_text("qv_engine_copy_calls_json", calls(ringing("c1")));
    fake::set_text("qv_engine_call_handling_command", c.reply);
    window_.minimized = c.minimized;
    window_.foreground = !c.background;
    captures_ = c.captures;
    headset_ = c.headset;
    beeps_ = 0;
    selected_.clear();
    poll();
    EXPECT_EQ(fake::calls_of("qv_engine_answer_call_with_video").size(), c.answered ? 1u : 0u);
    if (c.answered) {
      EXPECT_EQ(fake::calls_of("qv_engine_answer_call_with_video")[0], "qv_engine_answer_call_with_video c1 0");
    }
    EXPECT_EQ(beeps_, c.beeps);
    EXPECT_EQ(selected_.empty() ? std::string() : selected_[0], c.selected);
    EXPECT_EQ(fake::outstanding_texts(), 0);
  }
  // The routed call ended: the next cycle with no call restores the devices.
  EXPECT_EQ(channel_->routed_call_id(), "c1");  // the headset case routed it
  fake::set_text("qv_engine_copy_calls_json", calls(""));
  const int before = applied_;
  poll();
  EXPECT_EQ(applied_, before + 1);
  EXPECT_EQ(channel_->routed_call_id(), "");
}

TEST_F(CallPollTest, AFailedAnswerRestoresTheDevices) {
  fake::set_text("qv_engine_copy_calls_json", calls(ringing("c1")));
  fake::set_text("qv_engine_call_handling_command", R"({"callId":"c1","route":"speaker"})");
  fake::set_result("qv_engine_answer_call_with_video", -2);
  poll();
  EXPECT_EQ(applied_, 1);
  EXPECT_EQ(channel_->routed_call_id(), "");
}

TEST_F(CallPollTest, PushSendsTheListAndDrivesThePlayersToastsAndVideo) {
  fake::set_text("qv_engine_copy_ui_snapshot", R"({"preferences":{"incomingCallSounds":false}})");
  fake::set_text("qv_engine_copy_calls_json",
                 calls(ringing("c1", R"(,"videoOffered":true,"n":3.9)") +
                       R"(,{"callId":"v1","state":3,"videoActive":true,"mediaId":4,"remote":"Vic"},)"
                       R"({"callId":"v2","state":4,"videoActive":true,"mediaId":5,"remote":"Val"})"));
  host_.run([&] { channel_->push_calls_changed(); });
  ASSERT_TRUE(wait_until([&] { return pushes_.size() == 1; }));
  const auto& list = pushes_[0].as_list();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(*list[0].find("n"), Value(int64_t{3}));
  EXPECT_EQ(*list[0].find("state"), Value(int64_t{1}));
  host_.run([&] {
    EXPECT_FALSE(ringtone().sounding()) << "incomingCallSounds false keeps it silent";
    EXPECT_EQ(ringtone().call_ids(), std::vector<std::string>{"c1"});
    EXPECT_EQ(ringtone().output_device(), "spk-out");
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(toasts_[0].caller, "Ann");
    EXPECT_TRUE(toasts_[0].video);
  });
  // Only the copy without pictures is read for the sound flag.
  EXPECT_TRUE(fake::calls_of("qv_engine_copy_ui_snapshot_with_images").empty());
  // callsSnapshot also opens the first video call's window.
  const int n = ui_->invoke(uikit::kStartupChannel, "callsSnapshot", {});
  ASSERT_TRUE(ui_->wait_reply(n));
  host_.run([&] {
    EXPECT_EQ(video().call_id, "v1");
    EXPECT_EQ(video().media_id, 4);
    EXPECT_EQ(video().title, "Vic");
  });
  // The last call ends: an empty list, the ring stops, the toasts empty.
  fake::set_text("qv_engine_copy_calls_json", calls(""));
  host_.run([&] { channel_->push_calls_changed(); });
  ASSERT_TRUE(wait_until([&] { return pushes_.size() == 2; }));
  EXPECT_TRUE(pushes_[1].as_list().empty());
  host_.run([&] {
    EXPECT_TRUE(ringtone().call_ids().empty());
    EXPECT_TRUE(toasts_.empty());
  });
}

TEST_F(CallPollTest, RingbackUntilMediaFlows) {
  const std::string outgoing = R"({"callId":"o1","state":2,"statusCode":180,"incoming":false,"statistics":{"rxPackets":)";
  fake::set_text("qv_engine_copy_calls_json", calls(outgoing + "0}}"));
  host_.run([&] {
    channel_->update_call_alerts(fake::engine(), channel_->load_calls_list(fake::engine()));
    EXPECT_TRUE(ringback().sounding());
    EXPECT_EQ(ringback().output_device(), "head-out");
  });
  fake::set_text("qv_engine_copy_calls_json", calls(outgoing + "12}}"));
  host_.run([&] {
    channel_->update_call_alerts(fake::engine(), channel_->load_calls_list(fake::engine()));
    EXPECT_FALSE(ringback().sounding());
  });
}

// A sound that would not start (no output, the sound server away) is
// started again at the next calls update while the call still wants it.
TEST_F(CallPollTest, ARingThatFailedToStartIsTriedAgain) {
  struct Case {
    const char* name;
    std::string calls;
    int kind;
  } cases[] = {
      {"ringtone", calls(ringing("c1")), 0},
      {"ringback", calls(R"({"callId":"o1","state":2,"statusCode":180,"incoming":false})"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::set_text("qv_engine_copy_calls_json", c.calls);
    const std::string start = std::to_string(c.kind) + " start";
    const std::string stop = std::to_string(c.kind) + " stop";
    auto update = [&] {
      host_.run([&] { channel_->update_call_alerts(fake::engine(), channel_->load_calls_list(fake::engine())); });
    };
    auto player = [&]() -> RingtonePlayer& { return c.kind == 0 ? ringtone() : ringback(); };
    starts_fail_ = true;
    update();
    host_.run([&] {
      EXPECT_FALSE(player().sounding());
      EXPECT_EQ(plays_, std::vector<std::string>{start});
    });
    starts_fail_ = false;
    update();
    host_.run([&] {
      EXPECT_TRUE(player().sounding());
      EXPECT_EQ(plays_, (std::vector<std::string>{start, start}));
    });
    update();  // sounding already: not started twice
    fake::set_text("qv_engine_copy_calls_json", calls(""));
    update();
    host_.run([&] {
      EXPECT_FALSE(player().sounding());
      EXPECT_EQ(plays_, (std::vector<std::string>{start, start, stop}));
      plays_.clear();
    });
  }
}

TEST_F(CallPollTest, ASnapshotThatKeepsGrowingGivesNoCalls) {
  fake::set_texts("qv_engine_copy_calls_json", {calls(ringing("a")), calls(ringing("ab")), calls(ringing("abc")),
                                                calls(ringing("abcd")), calls(ringing("abcde")),
                                                calls(ringing("abcdef")), calls(ringing("abcdefg"))});
  host_.run([&] { EXPECT_TRUE(channel_->load_calls_list(fake::engine()).empty()); });
  EXPECT_EQ(fake::calls_of("qv_engine_copy_calls_json").size(), 6u);
}

}  // namespace
}  // namespace quillon::host
