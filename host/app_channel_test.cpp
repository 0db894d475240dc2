// The main channel against the fake engine: gates, methods, texts, the
// call poll and push, and the jobs.

#include "host/app_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <functional>
#include <mutex>
#include <thread>

#include "host/channel_values.h"
#include "host/update_install.h"
#include "tests/fakes/fake_qv_engine/fake_qv_engine.h"
#include "uikit/testing/host_thread.h"
#include "uikit/testing/scripted_ends.h"

namespace quillon::host {
namespace {

namespace fake = quillon::fake_engine;
using uikit::UiReply;
using uikit::testing::HostThread;
using uikit::testing::ScriptedUiEnd;
using uikit::testing::wait_until;

// A gate the tests open to let a job thread finish.
struct Latch {
  // Guards open, which the waiting thread and the releasing one both touch.
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  // Returns at once when release has already run, since the predicate looks at open before
  // sleeping. It also covers spurious wake-ups.
  void wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return open; });
  }
  // Nothing sets open back to false, so one latch lets through every later waiter too, and
  // releasing it twice, as a test and then TearDown do, changes nothing.
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

// What the replaced services saw, and the device states they report. The services may run on the
// host thread or a job thread while the test thread reads, so the lists are guarded by the mutex
// and the rest is atomic.
struct Recorded {
  std::mutex mutex;
  std::vector<std::string> video_log;
  std::vector<double> volumes;
  std::vector<std::pair<std::string, std::string>> selected;
  std::atomic<int> beeps{0};
  std::atomic<int> applied{0};
  // One capture device, a camera and no denial are the starting state, so the device checks pass
  // unless a test changes them.
  std::atomic<int> captures{1};
  std::atomic<bool> camera{true};
  std::atomic<bool> mic_denied{false};
  std::vector<std::vector<IncomingCallAlert>> toasts;
};

// Joins a scripted UI end and a real AppChannel through one messenger. SetUp builds only the UI
// side. A test first sets its latches and tweak_, then calls start, because the services and the
// bootstrap are put together there.
class HostChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake engine's log, scripted results and text counts are shared by the whole process, so
    // a test must not inherit them from the one before.
    fake::reset();
    messenger_ = uikit::Messenger::create();
    ui_ = std::make_unique<ScriptedUiEnd>(messenger_);
    window_.foreground = true;
  }

  void TearDown() override {
    // Comes before stop: the channel's teardown joins the job thread, and a job still waiting on
    // the latch, for example after a failed ASSERT, would block it forever.
    if (job_latch_) job_latch_->release();
    stop();
    ui_.reset();
    // Checked only after the channel is gone, so texts freed during the teardown are counted as
    // well.
    EXPECT_EQ(fake::outstanding_texts(), 0) << "every engine text is freed";
  }

  // Starts from the default services and replaces those that would touch devices, storage or
  // windows. The lambdas keep pointers into the fixture, which outlives the channel because
  // TearDown destroys the channel first.
  HostServices services() {
    HostServices s = default_host_services();
    auto* r = &rec_;
    s.apply_saved_device_settings = [r](qv_engine*) { ++r->applied; };
    s.list_audio_endpoints = [](bool playout) {
      return nlohmann::ordered_json::array(
          {{{"id", ""}, {"name", "System default"}},
           {{"id", playout ? "head-out" : "head-in"}, {"name", "Headset"}},
           {{"id", playout ? "spk-out" : "spk-in"}, {"name", "Speaker"}}});
    };
    // The pair keeps the order output, then input.
    s.select_audio_endpoints = [r](const std::string& out, const std::string& in) {
      std::lock_guard lock(r->mutex);
      r->selected.emplace_back(out, in);
    };
    s.set_audio_volume = [r](double v) {
      std::lock_guard lock(r->mutex);
      r->volumes.push_back(v);
    };
    // An empty list is how a missing camera shows: cameraAvailable then answers false and
    // dialVideo is refused.
    s.list_camera_ids = [r] { return r->camera ? std::vector<std::string>{"cam0"} : std::vector<std::string>(); };
    s.write_video_log = [r](const std::string& line) {
      std::lock_guard lock(r->mutex);
      r->video_log.push_back(line);
    };
    s.capture_device_count = [r] { return r->captures.load(); };
    s.microphone_access_denied = [r] { return r->mic_denied.load(); };
    s.beep = [r] { ++r->beeps; };
    s.update_toasts = [r](const std::vector<IncomingCallAlert>& alerts) {
      std::lock_guard lock(r->mutex);
      r->toasts.push_back(alerts);
    };
    s.local_app_data_folder = [] { return std::string("/nonexistent-local"); };
    // Just "ext1" has a token. For another id the empty string makes hostedMemberToken answer with
    // an error.
    s.load_member_token = [](const std::string& id) { return id == "ext1" ? std::string("tok") : std::string(); };
    s.save_member_token = [](const std::string&, const std::string&) { return true; };
    // Succeeds while reset_error_ is empty. Otherwise its text becomes the error and the wipe
    // reports failure.
    s.wipe_account_storage = [this](qv_engine*, const std::string& folder, std::string& error) {
      wiped_folder_ = folder;
      if (!reset_error_.empty()) error = reset_error_;
      return reset_error_.empty();
    };
    // The body of the callDevices and desktopDevices jobs, run on the job thread. The text it
    // returns tells a test which of the two methods started it.
    s.call_devices_json = [this](qv_engine*, bool desktop) {
      if (job_latch_) job_latch_->wait();
      // Sampled after the latch opens, so both flags describe the moment the job goes on, not the
      // moment it was started.
      job_saw_configured_ = configured_.load();
      job_saw_destroy_ = !fake::calls_of("qv_engine_destroy").empty();
      ++jobs_done_;
      return std::string(desktop ? "desktop" : "call");
    };
    // Like the wipe, it fails exactly when a test has put a text in update_error_.
    s.install_update = [this](const std::string&, const std::string&, const std::string&, qv_engine*,
                              std::string& error) {
      if (!update_error_.empty()) error = update_error_;
      return update_error_.empty();
    };
    s.close_window = [this] { ++closes_; };
    // Applied last, so a test's own service replaces the fixture's.
    if (tweak_) tweak_(s);
    return s;
  }

  // Builds the native end and the channel on the host thread, where AppChannel must be made.
  // Without a bootstrap or configure latch it returns once the bootstrap has finished, so the next
  // call already finds the engine.
  void start(bool with_engine = true, bool wallboard = false) {
    host_.run([&] {
      // The channel takes a reference to the native end, so the end is made first and, in stop,
      // destroyed last.
      native_ = std::make_unique<uikit::NativeEnd>(messenger_);
      AppChannel::Options options;
      options.wallboard = wallboard;
      // That is 1000 seconds, longer than a test runs, so the timer adds no engine calls to the
      // log.
      options.poll_interval_ms = 1000 * 1000;  // the tests run the poll themselves
      channel_ = std::make_unique<AppChannel>(
          *native_, &links_, &window_, services(),
          [with_engine, this](engine::BootstrapHost& boot) {
            // Waits before taking the lock, so the host thread can still read the engine pointer,
            // finds it null and answers that the engine is not ready. The configure latch below is
            // waited for with the lock held, which blocks such a reader instead.
            if (bootstrap_latch_) bootstrap_latch_->wait();
            std::lock_guard lock(boot.engine_mutex);
            boot.engine = with_engine ? fake::engine() : nullptr;
            // As the real bootstrap: the engine is stored, then configured
            // and started, all under the lock.
            if (configure_latch_) {
              // Tells the test that the engine is stored and the lock is held. The lock then stays
              // held until the test opens configure_latch_.
              engine_stored_.release();
              configure_latch_->wait();
            }
            // Set last under the lock, so whoever gets the engine through the lock also finds this
            // true.
            configured_ = true;
          },
          options);
    });
    // With a latch set, joining here would hang: the bootstrap waits for the test, and the test
    // would still be inside start. Such tests join, or wait for a reply, after opening the latch.
    if (!bootstrap_latch_ && !configure_latch_) host_.run([&] { channel_->wait_for_bootstrap(); });
  }

  // May run twice, once in the test and again in TearDown, since resetting an empty pointer does
  // nothing. The channel goes before the native end it refers to.
  void stop() {
    host_.run([&] {
      channel_.reset();
      native_.reset();
    });
  }

  // One full round trip. When no reply comes in time the test is marked failed, but an empty reply
  // is returned so that the checks after it still run.
  UiReply call(const std::string& method, Value args = {}) {
    const int n = ui_->invoke(uikit::kStartupChannel, method, std::move(args));
    EXPECT_TRUE(ui_->wait_reply(n)) << method;
    return ui_->reply(n).value_or(UiReply{});
  }
  // Sends without waiting and returns the request's number. It serves requests whose reply is held
  // back on purpose, while call would block on them.
  int send(const std::string& method, Value args = {}) {
    return ui_->invoke(uikit::kStartupChannel, method, std::move(args));
  }
  // The flag is a plain bool of the host thread, so it is read there. run returns after the task
  // is done, which makes the reference to the local valid.
  bool job_running() {
    bool pending = false;
    host_.run([&] { pending = channel_->account_change_pending(); });
    return pending;
  }

  // Turns a reply into one comparable line: "ok null" for a success without a value, "error code:
  // message" for an error. A missing message becomes an empty text.
  static std::string describe(const UiReply& r) {
    switch (r.kind) {
      case UiReply::Kind::kSuccess:
        return "ok " + uikit::to_debug_string(r.result);
      case UiReply::Kind::kPlatformError:
        return "error " + r.code + ": " + r.message.value_or("");
      default:
        // Keeps a channel that does not know the method apart from a channel on which nobody
        // listens.
        return r.reason == UiReply::MissingReason::kNotImplemented ? "not implemented" : "no handler";
    }
  }

  std::shared_ptr<uikit::Messenger> messenger_;
  std::unique_ptr<ScriptedUiEnd> ui_;
  HostThread host_;
  std::unique_ptr<uikit::NativeEnd> native_;
  std::unique_ptr<AppChannel> channel_;
  LaunchLinkQueues links_;
  WindowState window_;
  Recorded rec_;
  // Read once, inside start, so setting it later has no effect on the channel already made.
  std::function<void(HostServices&)> tweak_;
  // A null latch means no waiting at that point. The job latch holds jobs, the bootstrap latch
  // holds the engine back, and the configure latch holds an engine that is stored but not yet
  // started.
  std::unique_ptr<Latch> job_latch_;
  std::unique_ptr<Latch> bootstrap_latch_;
  std::unique_ptr<Latch> configure_latch_;
  // Written by the bootstrap thread and read by the job thread.
  std::atomic<bool> configured_{false};
  Latch engine_stored_;
  std::string reset_error_;
  std::string update_error_;
  std::string wiped_folder_;
  std::atomic<int> closes_{0};
  std::atomic<bool> job_saw_configured_{false};
  std::atomic<bool> job_saw_destroy_{false};
  std::atomic<int> jobs_done_{0};
};

Value map(std::initializer_list<uikit::ValueMapEntry> entries) { return Value(ValueMap(entries)); }

// One row: the request, an optional scripted engine result, and the engine call and reply expected
// from it.
struct MethodCase {
  const char* method;
  Value args;
  // When null, the fake's default result stands and script_result is ignored.
  const char* script_function;  // scripted result, or null
  int64_t script_result;
  std::string engine_line;      // expected engine call, empty for none
  std::string answer;
};

TEST_F(HostChannelTest, CallMethodsCallTheEngineAndTranslateItsResult) {
  start();
  const std::string failed = "error call_failed: The SIP engine could not perform this call operation.";
  // The same engine code can mean different replies: -4 is call_start_timeout for dial but
  // conference_end_failed for endConferenceParticipant. Flags must be real bools, so video as the
  // integer 1 reaches the engine as 0. In the dtmf rows "#" becomes 11 and "D" becomes 15, while
  // "a" and "12" are refused before the engine.
  const MethodCase cases[] = {
      {"dial", Value("tel:100"), nullptr, 0, "qv_engine_dial tel:100", "ok null"},
      {"dial", map({{"callId", "tel:101"}}), nullptr, 0, "qv_engine_dial tel:101", "ok null"},
      {"dial", Value("tel:1"), "qv_engine_dial", -3, "qv_engine_dial tel:1",
       "error not_registered: Not registered. Wait for registration, then try the call again."},
      {"dial", Value("tel:1"), "qv_engine_dial", -4, "qv_engine_dial tel:1",
       "error call_start_timeout: Call could not start promptly. Please try again. This attempt will not be dialled "
       "later."},
      {"dial", Value("tel:1"), "qv_engine_dial", -2, "qv_engine_dial tel:1", failed},
      {"dialVideo", Value("tel:2"), nullptr, 0, "qv_engine_dial_video tel:2", "ok null"},
      {"answerCall", Value("c1"), nullptr, 0, "qv_engine_answer_call c1", "ok null"},
      {"answerCall", map({{"callId", "c1"}, {"video", true}}), nullptr, 0, "qv_engine_answer_call_with_video c1 1",
       "ok null"},
      {"answerCall", map({{"callId", "c1"}, {"video", int32_t{1}}}), nullptr, 0,
       "qv_engine_answer_call_with_video c1 0", "ok null"},
      {"endCall", Value("c1"), "qv_engine_end_call", -2, "qv_engine_end_call c1", failed},
      {"holdCall", map({{"callId", "c1"}, {"held", true}}), nullptr, 0, "qv_engine_hold_call c1 1", "ok null"},
      {"holdCall", Value("c1"), nullptr, 0, "", failed},  // needs a map
      {"holdCallForNewCall", Value("c1"), nullptr, 0, "qv_engine_hold_call c1 1", "ok null"},
      {"muteCall", map({{"callId", "c1"}, {"muted", true}}), nullptr, 0, "qv_engine_mute_call c1 1", "ok null"},
      {"dtmf", map({{"callId", "c1"}, {"digit", "#"}}), nullptr, 0, "qv_engine_send_dtmf c1 11", "ok null"},
      {"dtmf", map({{"callId", "c1"}, {"digit", "D"}}), nullptr, 0, "qv_engine_send_dtmf c1 15", "ok null"},
      {"dtmf", map({{"callId", "c1"}, {"digit", "a"}}), nullptr, 0, "", failed},
      {"dtmf", map({{"callId", "c1"}, {"digit", "12"}}), nullptr, 0, "", failed},
      {"recordCall", map({{"callId", "c1"}, {"recording", true}}), nullptr, 0, "qv_engine_record_call c1 1", "ok null"},
      {"verifyZrtpSas", map({{"callId", "c1"}, {"sas", "ab12"}, {"verified", true}}), nullptr, 0,
       "qv_engine_verify_zrtp_sas c1 ab12 1", "ok null"},
      {"forwardCall", map({{"callId", "c1"}, {"target", "200"}}), nullptr, 0, "qv_engine_forward_call c1 200",
       "ok null"},
      {"transferCall", map({{"callId", "c1"}, {"target", "300"}}), nullptr, 0, "qv_engine_transfer_call c1 300",
       "ok null"},
      {"attendedTransfer", map({{"callId", "c1"}, {"otherCallId", "c2"}}), nullptr, 0,
       "qv_engine_attended_transfer c1 c2", "ok null"},
      {"mergeCalls", map({{"callId", "c1"}, {"otherCallId", "c2"}}), nullptr, 0, "qv_engine_merge_calls c1 c2",
       "ok null"},
      {"splitConference", Value("c1"), nullptr, 0, "qv_engine_split_conference c1", "ok null"},
      {"endConferenceParticipant", Value("c3"), nullptr, 0, "qv_engine_end_conference_participant c3", "ok null"},
      {"endConferenceParticipant", Value("c3"), "qv_engine_end_conference_participant", -4,
       "qv_engine_end_conference_participant c3", "error conference_end_failed: Unable to end participant call."},
      {"videoCall", map({{"callId", "c1"}, {"enabled", true}}), nullptr, 0, "qv_engine_set_call_video c1 1",
       "ok null"},
      {"answerIncomingVideo", map({{"callId", "c1"}, {"accepted", false}}), "qv_engine_answer_incoming_video", -1,
       "qv_engine_answer_incoming_video c1 0",
       "error video_failed: The SIP engine could not change video for this call."},
      {"videoCall", Value("c1"), nullptr, 0, "",
       "error unavailable: The SIP engine or call is not ready."},
      {"cameraAvailable", Value(), nullptr, 0, "", "ok true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + uikit::to_debug_string(c.args));
    // Clears the log and the scripted result of the previous row. A -3 left over from dial would
    // otherwise fail the rows after it.
    fake::reset();
    if (c.script_function) fake::set_result(c.script_function, c.script_result);
    EXPECT_EQ(describe(call(c.method, c.args)), c.answer);
    std::vector<std::string> engine_calls;
    // Keeps the lines that concern a call: the dial functions, lines with an argument beginning
    // with c, such as c1, and the conference end. Other engine calls in the log do not count
    // against the row.
    for (const auto& line : fake::log()) {
      if (line.rfind("qv_engine_dial", 0) == 0 || line.find(" c") != std::string::npos ||
          line.rfind("qv_engine_end_conference", 0) == 0) {
        engine_calls.push_back(line);
      }
    }
    // The streamed text is evaluated only when the check fails, so front is not called on an empty
    // list.
    if (c.engine_line.empty()) {
      EXPECT_TRUE(engine_calls.empty()) << engine_calls.front();
    } else {
      // ASSERT rather than EXPECT, because the next line indexes the list.
      ASSERT_EQ(engine_calls.size(), 1u);
      EXPECT_EQ(engine_calls[0], c.engine_line);
    }
  }
  // The records survive fake::reset, so lines written during the loop are still here. They say
  // whether the id and the target were empty and do not contain them.
  std::lock_guard lock(rec_.mutex);
  EXPECT_NE(std::find(rec_.video_log.begin(), rec_.video_log.end(), "transfer-host call_id_empty=0 target_empty=0"),
            rec_.video_log.end());
  EXPECT_NE(std::find(rec_.video_log.begin(), rec_.video_log.end(), "transfer-host queued_status=0"),
            rec_.video_log.end());
}

TEST_F(HostChannelTest, DeviceChecksComeBeforeTheEngine) {
  start();
  // Both video methods are refused under one code, but each message fits its case: a new call can
  // still be made with audio, a running one goes on.
  rec_.camera = false;
  EXPECT_EQ(describe(call("dialVideo", Value("tel:1"))),
            "error camera_missing: No camera was found. Connect a camera, then try the video call again. You can "
            "still make an audio call.");
  EXPECT_EQ(describe(call("videoCall", map({{"callId", "c1"}, {"enabled", true}}))),
            "error camera_missing: No camera was found. Connect a camera, then try adding video again. Your audio "
            "call will continue.");
  EXPECT_EQ(describe(call("cameraAvailable")), "ok false");
  // The camera is still missing here, yet the reply names the microphone: answering from a plain
  // string asks for no video.
  rec_.captures = 0;
  EXPECT_EQ(describe(call("answerCall", Value("c1"))),
            "error microphone_missing: No microphone was found. Connect a microphone or headset, then try the call "
            "again.");
  // The count goes back to one so that the refusal below comes from the denied access and not from
  // a missing device.
  rec_.captures = 1;
  rec_.mic_denied = true;
  EXPECT_EQ(call("dial", Value("tel:1")).code, "microphone_denied");
  EXPECT_EQ(describe(call("endCall", Value("c1"))), "ok null");  // no device check
  // The dial was refused by the device check alone, before the engine heard of it.
  EXPECT_TRUE(fake::calls_of("qv_engine_dial").empty());
}

TEST_F(HostChannelTest, WithoutAnEngineEachMethodGivesItsOwnAnswer) {
  start(false);
  // The replies differ in kind: an error, null, an empty list, a filled status map or the text
  // "{}". A change to one row of the method table shows up here as a changed line.
  const std::pair<const char*, std::string> cases[] = {
      {"dial", "error unavailable: The SIP engine is not ready."},
      {"uiSnapshot", "ok null"},
      {"callsSnapshot", "ok []"},
      {"callSnapshot", "ok null"},
      {"registrationStatus",
       "ok {\"state\": 5, \"statusCode\": 0, \"detail\": \"\", \"voicemailWaiting\": false, \"voicemailCount\": 0}"},
      {"accountRegistrationStatus", "ok null"},
      {"takePendingDialLink", "ok null"},
      {"sipLog", "error log_unavailable: The app is still starting."},
      {"resetApp", "error reset_unavailable: Reset is unavailable until the main app is ready."},
      {"saveSipAccount", "error unavailable: The engine is not ready."},
      {"callDevices", "error devices_unavailable: Device settings are not ready."},
      {"savePreferences", "ok null"},
      {"remotePhoneBookContext", "ok \"{}\""},
  };
  // Queued before the loop, so takePendingDialLink answers null although a link is waiting.
  links_.enqueue("tel:5");
  for (const auto& [method, answer] : cases) {
    SCOPED_TRACE(method);
    EXPECT_EQ(describe(call(method)), answer);
  }
  // The true side is the dial queue. The request made without an engine must not have taken the
  // link out.
  EXPECT_EQ(links_.size(true), 1u) << "links wait for the engine";
}

TEST_F(HostChannelTest, ArgumentKindsAndNamesFollowTheChannelRules) {
  start();
  fake::set_result("qv_engine_get_sip_video_enabled", 1);
  EXPECT_EQ(describe(call("getSipVideoEnabled", Value(int32_t{7}))), "ok true");
  EXPECT_EQ(describe(call("getSipVideoEnabled", Value(int64_t{7}))), "ok true");
  // A double is no id even when its value is whole, and neither is a map holding the id.
  EXPECT_EQ(call("getSipVideoEnabled", Value(7.0)).code, "account_unavailable");
  EXPECT_EQ(call("getSipVideoEnabled", map({{"id", int32_t{7}}})).code, "account_unavailable");
  // Exactly two lines: the refused double and the map never reached the engine.
  EXPECT_EQ(fake::calls_of("qv_engine_get_sip_video_enabled"),
            (std::vector<std::string>{"qv_engine_get_sip_video_enabled 7", "qv_engine_get_sip_video_enabled 7"}));
  // setCallVolume takes only a finite double.
  EXPECT_EQ(describe(call("setCallVolume", Value(int32_t{50}))), "error invalid_volume: Invalid speaker volume.");
  // NaN has the right type but is not finite, so it is refused like the integer.
  EXPECT_EQ(call("setCallVolume", Value(std::numeric_limits<double>::quiet_NaN())).code, "invalid_volume");
  EXPECT_EQ(describe(call("setCallVolume", Value(150.0))), "ok null");
  {
    std::lock_guard lock(rec_.mutex);
    // The percentage is divided by 100: 150.0 reaches the service as 1.5. The single entry also
    // shows that the two refused values were not passed on.
    EXPECT_EQ(rec_.volumes, std::vector<double>{1.5});
  }
  // "Dial" is in the list because names are matched with their case: "dial" exists, "Dial" does
  // not.
  for (const char* name : {"firstFrame", "Dial", "speaker", "deviceContacts", "greeting"}) {
    EXPECT_EQ(describe(call(name)), "not implemented") << name;
  }
  EXPECT_EQ(describe(call("playAudioUrl", Value("x"))), "ok null");
  EXPECT_EQ(describe(call("stopAudio")), "ok null");
  EXPECT_EQ(describe(call("getSipSettings")),
            "error settings_unavailable: Standalone SIP settings are unavailable for this account.");
  // setSipAccountEnabled wants a bool.
  EXPECT_EQ(call("setSipAccountEnabled", map({{"id", int64_t{3}}, {"enabled", int32_t{1}}})).code,
            "invalid_arguments");
  // Zero is an integer, but it gets the same refusal as an argument of the wrong type.
  EXPECT_EQ(call("deleteSipAccount", Value(int32_t{0})).code, "account_unavailable");
  // networkChanged needs a bool.
  EXPECT_EQ(describe(call("networkChanged", Value(int32_t{1}))), "ok false");
  EXPECT_EQ(describe(call("networkChanged", Value(true))), "ok true");
}

TEST_F(HostChannelTest, TextsAreFetchedWholeOrNotAtAll) {
  start();
  // The UI snapshot grows twice, then fits.
  fake::set_texts("qv_engine_copy_ui_snapshot_with_images", {"{\"a\":1}", "{\"a\":12}", "{\"a\":123}", "{\"a\":123}"});
  // The texts are 7, 8, 9 and 9 characters long. The reply is the complete last one, not a text
  // cut to a length read earlier.
  EXPECT_EQ(describe(call("uiSnapshot")), "ok \"{\"a\":123}\"");
  fake::set_text("qv_engine_copy_ui_snapshot", "{}");
  // The integer 1 does not count as true, so the images are left out. The other engine function
  // still holds the longer text, so "{}" proves which one was asked.
  EXPECT_EQ(describe(call("uiSnapshot", map({{"includeImages", int32_t{1}}}))), "ok \"{}\"");
  // A thread that keeps growing gives nothing, never a cut copy.
  std::vector<std::string> growing;
  // Makes 19 texts, from 3 up to 21 characters, each one longer than the last, so a buffer sized
  // from one look is too small at the next.
  for (int i = 1; i < 20; ++i) growing.push_back("[" + std::string(i, '1') + "]");
  fake::set_texts("qv_engine_copy_message_thread", growing);
  EXPECT_EQ(describe(call("messageThread", Value(int64_t{4}))), "ok null");
  fake::set_texts("qv_engine_copy_message_thread", {"[1]", "[12]", "[12]"});
  EXPECT_EQ(describe(call("messageThread", Value(int32_t{4}))), "ok \"[12]\"");
  // An id given as a string gives null here, where the account methods answer with an error.
  EXPECT_EQ(describe(call("messageThread", Value("4"))), "ok null");
  // Allocated texts are answered and freed; none gives "{}".
  fake::set_text("qv_engine_sip_simple_command", R"({"ok":true})");
  EXPECT_EQ(describe(call("sipSimple", Value(R"({"op":"x"})"))), "ok \"{\"ok\":true}\"");
  EXPECT_EQ(fake::calls_of("qv_engine_sip_simple_command").back(), R"(qv_engine_sip_simple_command {"op":"x"})");
  // The engine returns no text at all. The handler must still answer something the UI can parse,
  // and it has nothing to free.
  fake::set_null_text("qv_engine_xmpp_command");
  EXPECT_EQ(describe(call("xmpp", Value("{}"))), "ok \"{}\"");
  fake::set_text("qv_engine_account_registration_status", "[]");
  EXPECT_EQ(describe(call("accountRegistrationStatus")), "ok \"[]\"");
  // The two are the sipSimple text and the account registration text. The null text and the copied
  // texts are not freed.
  EXPECT_EQ(fake::freed_texts(), 2);
  fake::set_text("qv_engine_copy_registration_detail", "Registered");
  EXPECT_EQ(describe(call("registrationStatus")),
            "ok {\"state\": 4, \"statusCode\": 200, \"detail\": \"Registered\", \"voicemailWaiting\": false, "
            "\"voicemailCount\": 0}");
}

TEST_F(HostChannelTest, DataMethodsAndTheirMendedFailures) {
  start();
  // For this function a negative result is a failure and 0 a success, unlike
  // qv_engine_save_contact_full further down.
  fake::set_result("qv_engine_delete_group", -2);
  EXPECT_EQ(describe(call("deleteGroup", Value(int64_t{9}))), "error group_delete_failed: Unable to delete group.");
  fake::set_result("qv_engine_delete_group", 0);
  EXPECT_EQ(describe(call("deleteGroup", Value(int64_t{9}))), "ok null");
  EXPECT_EQ(describe(call("setContactGroups",
                          map({{"id", int32_t{5}}, {"groups", Value(Value::List{"1", "", int32_t{3}, "4"})}}))),
            "ok null");
  // Only non-empty strings are joined: from "1", "", the integer 3 and "4" the engine gets "1,4".
  EXPECT_EQ(fake::calls_of("qv_engine_set_contact_groups").back(), "qv_engine_set_contact_groups 5 1,4");
  fake::set_result("qv_engine_set_contact_groups", -3);
  EXPECT_EQ(call("setContactGroups", map({{"id", int32_t{5}}})).code, "contact_groups_failed");
  fake::set_result("qv_engine_save_preferences", -3);
  // The request below names no video quality, so the VGA in the engine's line can only come from
  // these stored device preferences.
  fake::set_text("qv_engine_copy_device_preferences", R"({"videoQuality":"VGA"})");
  EXPECT_EQ(describe(call("savePreferences", map({{"sipLog", true}, {"language", "de"}}))),
            "error preferences_save_failed: Unable to save preferences.");
  EXPECT_EQ(fake::calls_of("qv_engine_save_preferences").back(), "qv_engine_save_preferences 1 0 de VGA  0 0 0");
  // Here 0 is the failure, so the same number that means success for deleteGroup must give an
  // error.
  fake::set_result("qv_engine_save_contact_full", 0);
  EXPECT_EQ(describe(call("saveContactFull", Value("{}"))), "error contact_save_failed: Unable to save contact.");
  fake::set_result("qv_engine_save_contact", -3);
  // Answered as it is, a 64-bit value.
  EXPECT_EQ(describe(call("saveContact", map({{"id", int64_t{0}}, {"firstName", "A"}}))), "ok -3L");
  EXPECT_EQ(call("deleteRecentCall", Value(1.0)).code, "recent_delete_failed");
  EXPECT_EQ(describe(call("hostedMemberToken", Value("ext1"))), "ok \"tok\"");
  EXPECT_EQ(call("hostedMemberToken", Value("ext2")).code, "hosted_token_unavailable");
  // Links come out in the order they went in, one for each request, and then null.
  links_.enqueue("tel:1");
  links_.enqueue("tel:2");
  EXPECT_EQ(describe(call("takePendingDialLink")), "ok \"tel:1\"");
  EXPECT_EQ(describe(call("takePendingDialLink")), "ok \"tel:2\"");
  EXPECT_EQ(describe(call("takePendingDialLink")), "ok null");
}

// The UI asks for links every 500 ms: an empty answer is kept on its side
// until a link is queued or taken, and every link still comes exactly once.
TEST_F(HostChannelTest, AnEmptyLinkAnswerStandsUntilALinkIsQueued) {
  start();
  const char* methods[] = {"takePendingDialLink", "takePendingProvisioningLink"};
  // Asks for both kinds of link while the host thread is blocked, and returns the two replies as
  // texts.
  const auto held_answers = [&] {
    // With the host thread held, only an answer kept by the UI can come.
    auto held = std::make_shared<Latch>();
    // The task owns a share of the latch, since the host thread may still be leaving wait when
    // this lambda has returned.
    host_.post([held] { held->wait(); });
    std::vector<std::string> answers;
    for (const char* method : methods) {
      const int n = send(method);
      // A request that did cross to the host would get no reply for these ten seconds and show up
      // as "not answered".
      answers.push_back(ui_->wait_reply(n, 10000) ? describe(*ui_->reply(n)) : "not answered");
    }
    // Must run on every path, or the host thread stays blocked and the later calls get no reply.
    held->release();
    return answers;
  };
  // These first requests do cross to the host. Their empty answers are what the UI side may then
  // keep.
  for (const char* method : methods) EXPECT_EQ(describe(call(method)), "ok null");
  EXPECT_EQ(held_answers(), (std::vector<std::string>{"ok null", "ok null"}));

  // Queued from the test thread, with no request in between. The kept null must be dropped by the
  // queue's change itself, or the next request would repeat it.
  links_.enqueue("tel:7");
  links_.enqueue("bvsc:p");
  EXPECT_EQ(describe(call("takePendingDialLink")), "ok \"tel:7\"");
  EXPECT_EQ(describe(call("takePendingProvisioningLink")), "ok \"bvsc:p\"");
  // After the links are taken, the empty answer has to be fetched once more before it can be kept
  // again.
  for (const char* method : methods) EXPECT_EQ(describe(call(method)), "ok null");
  EXPECT_EQ(held_answers(), (std::vector<std::string>{"ok null", "ok null"}));
  links_.enqueue("tel:8");
  EXPECT_EQ(describe(call("takePendingDialLink")), "ok \"tel:8\"");
}

// Before the engine, links wait in their queue: an empty answer then is not
// kept, so the link queued at start comes once the engine is there.
TEST_F(HostChannelTest, AnEmptyLinkAnswerBeforeTheEngineIsNotKept) {
  bootstrap_latch_ = std::make_unique<Latch>();
  start();
  links_.enqueue("tel:5");
  // Null although a link is queued, because the engine is missing. The link stays in its queue.
  EXPECT_EQ(describe(call("takePendingDialLink")), "ok null");
  bootstrap_latch_->release();
  // Joins the bootstrap, so the engine is surely stored before the next request is sent.
  host_.run([&] { channel_->wait_for_bootstrap(); });
  // Had the UI kept the earlier null, this request would get it again and the link would never
  // arrive.
  EXPECT_EQ(describe(call("takePendingDialLink")), "ok \"tel:5\"");
}

TEST_F(HostChannelTest, ApplyProvisioningSavesNothingUnderALiveCallAndAlwaysRestartsSip) {
  start();
  // Three accounts, of which the middle one has no username. It is passed over, so a full success
  // answers 2.
  const Value args = map({{"operatorCode", "op"},
                          {"accounts", Value(Value::List{map({{"username", "u1"}, {"domain", "d"}}),
                                                         map({{"username", ""}, {"domain", "d"}}),
                                                         map({{"username", "u2"}, {"domain", "d"}})})}});
  // The reload is tried before the saving, and its refusal ends the request, so no account is
  // written while a call is active.
  fake::set_result("qv_engine_reload_accounts", -1);
  EXPECT_EQ(describe(call("applyProvisioning", args)),
            "error provisioning_failed: The account cannot be changed while a call is active.");
  EXPECT_TRUE(fake::calls_of("qv_engine_save_provisioned_account").empty());
  fake::reset();
  // The first account is saved with id 4, and the 0 for the second one means failure.
  fake::set_results("qv_engine_save_provisioned_account", {4, 0});
  EXPECT_EQ(describe(call("applyProvisioning", args)),
            "error provisioning_failed: The SIP account could not be saved.");
  // SIP is started again even though the saving failed halfway. Otherwise the failed request would
  // leave the phone without its registration.
  EXPECT_EQ(fake::calls_of("qv_engine_start").size(), 1u);
  fake::reset();
  EXPECT_EQ(describe(call("applyProvisioning", args)), "ok 2");
  EXPECT_EQ(fake::calls_of("qv_engine_save_provisioning_policy").back(), "qv_engine_save_provisioning_policy op");
  EXPECT_EQ(fake::calls_of("qv_engine_start").size(), 1u);
}

TEST_F(HostChannelTest, GatesAnswerInOrderWhileAJobRuns) {
  job_latch_ = std::make_unique<Latch>();
  start();
  const int devices = send("callDevices");
  // send returns before the host thread has handled the request, so the test waits for the flag
  // before it tries the gates.
  ASSERT_TRUE(wait_until([&] { return job_running(); }));
  // While the job runs, this method answers false where the next two answer with an error.
  EXPECT_EQ(describe(call("refreshProvisioning", map({{"context", "c"}}))), "ok false");
  EXPECT_EQ(call("saveCallDevices", Value("{}")).code, "account_change_pending");
  EXPECT_EQ(call("desktopDevices").code, "account_change_pending");
  // Calls go on during an account job: dial is not held back by this gate.
  EXPECT_EQ(describe(call("dial", Value("tel:1"))), "ok null");
  EXPECT_EQ(describe(call("diagnosticCallControl", Value("trace"))), "ok null");
  // The later requests were answered while the first one is still open, so replies do not have to
  // come in the order of the requests.
  EXPECT_FALSE(ui_->reply(devices).has_value());
  job_latch_->release();
  ASSERT_TRUE(ui_->wait_reply(devices));
  EXPECT_EQ(describe(*ui_->reply(devices)), "ok \"call\"");
  // The gate opens again once the job is finished. The latch stays open, so this second job does
  // not wait.
  EXPECT_EQ(describe(call("desktopDevices")), "ok \"desktop\"");
}

TEST_F(HostChannelTest, AJobDuringTheBootstrapWaitsForIt) {
  // The bootstrap waits here without the engine's lock, so the handler reads a null engine and can
  // refuse at once instead of blocking.
  bootstrap_latch_ = std::make_unique<Latch>();
  start();
  const int devices = send("callDevices");  // no engine yet: refused at once
  ASSERT_TRUE(ui_->wait_reply(devices));
  EXPECT_EQ(ui_->reply(devices)->code, "devices_unavailable");
  bootstrap_latch_->release();
  host_.run([&] { channel_->wait_for_bootstrap(); });
  EXPECT_EQ(describe(call("callDevices")), "ok \"call\"");
}

TEST_F(HostChannelTest, AJobWhileTheBootstrapStartsTheEngineRunsOnceItIsDone) {
  configure_latch_ = std::make_unique<Latch>();
  start();
  // From here on the engine pointer is set, but the bootstrap still holds the lock and has not
  // finished configuring.
  engine_stored_.wait();
  // The bootstrap holds the engine's lock: the handler waits for it.
  const int devices = send("callDevices");
  // No reply is possible yet, because the handler needs the lock the bootstrap holds until the
  // latch opens.
  EXPECT_FALSE(ui_->reply(devices).has_value());
  configure_latch_->release();
  ASSERT_TRUE(ui_->wait_reply(devices));
  EXPECT_EQ(describe(*ui_->reply(devices)), "ok \"call\"");
  EXPECT_TRUE(job_saw_configured_.load()) << "the job ran on the started engine";
}

TEST_F(HostChannelTest, AClosingChannelJoinsTheRunningJobBeforeTheEngineGoes) {
  job_latch_ = std::make_unique<Latch>();
  start();
  const int devices = send("callDevices");
  ASSERT_TRUE(wait_until([&] { return job_running(); }));
  // Set on the host thread and read on the test thread.
  std::atomic<bool> closing{false};
  // The teardown needs its own thread: run blocks until the job is joined, and the job waits for
  // the latch that the test thread opens below.
  std::thread closer([&] {
    host_.run([&] {
      closing = true;
      channel_.reset();
      native_.reset();
    });
  });
  // The job ends only once the host thread is inside the teardown.
  ASSERT_TRUE(wait_until([&] { return closing.load(); }));
  job_latch_->release();
  closer.join();
  EXPECT_EQ(jobs_done_.load(), 1);
  // The job looked at the engine's log after the latch opened, with the teardown already under
  // way, and found no destroy call.
  EXPECT_FALSE(job_saw_destroy_.load()) << "the engine outlived the job";
  EXPECT_EQ(fake::calls_of("qv_engine_destroy").size(), 1u);
  const auto reply = ui_->reply(devices);
  // The request may go unanswered or get an error reply. Only a success is ruled out, since its
  // channel was already closing.
  EXPECT_TRUE(!reply || reply->kind != UiReply::Kind::kSuccess) << describe(*reply);
}

TEST_F(HostChannelTest, ASipLogExportAnsweredAfterTheChannelWentTouchesNoEngine) {
  std::function<void(bool, const std::string&)> dialog_done;
  std::mutex dialog_mutex;
  tweak_ = [&](HostServices& s) {
    s.save_sip_log_dialog = [&](std::function<void(bool, const std::string&)> done) {
      std::lock_guard lock(dialog_mutex);
      dialog_done = std::move(done);
      return true;
    };
  };
  start();
  // The user picks a file while the channel lives: the export runs.
  int share = send("shareSipLog");
  // The host thread stores the callback, so each look at it takes the mutex.
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(dialog_mutex);
    return static_cast<bool>(dialog_done);
  }));
  {
    std::lock_guard lock(dialog_mutex);
    // The callback comes from a thread that is neither the host's nor the test's, so the channel
    // has to carry the work over itself.
    std::thread([done = std::move(dialog_done)] { done(false, "/tmp/out.txt"); }).join();
    // A moved-from function is left in an unspecified state. Setting it to null makes the second
    // wait below see only the new dialog's callback.
    dialog_done = nullptr;
  }
  ASSERT_TRUE(ui_->wait_reply(share));
  EXPECT_EQ(describe(*ui_->reply(share)), "ok null");
  EXPECT_EQ(fake::calls_of("qv_engine_export_sip_log").size(), 1u);
  // Now the dialog outlives the channel and its engine.
  share = send("shareSipLog");
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(dialog_mutex);
    return static_cast<bool>(dialog_done);
  }));
  // Destroys the channel and the engine while the dialog's callback is still held, which the next
  // line confirms.
  stop();
  ASSERT_EQ(fake::calls_of("qv_engine_destroy").size(), 1u);
  std::thread([done = std::move(dialog_done)] { done(false, "/tmp/out.txt"); }).join();
  // Still the one export from the first half: the late callback found its channel gone and did
  // nothing.
  EXPECT_EQ(fake::calls_of("qv_engine_export_sip_log").size(), 1u) << "no export on a destroyed engine";
  const auto reply = ui_->reply(share);
  EXPECT_TRUE(!reply || reply->kind != UiReply::Kind::kSuccess) << describe(*reply);
}

TEST_F(HostChannelTest, AFailedUpdateClearsTheCloseFlagAndASuccessClosesTheWindow) {
  start();
  update_error_ = "The update package could not be verified.";
  EXPECT_EQ(describe(call("installWindowsUpdate", map({{"path", "/x"}}))),
            "error account_change_failed: The update package could not be verified.");
  // An update being prepared would refuse dial, so this success shows that the failed update left
  // no gate closed.
  EXPECT_EQ(describe(call("dial", Value("tel:1"))), "ok null");
  update_error_.clear();
  EXPECT_EQ(describe(call("installWindowsUpdate", map({{"path", "/x"}}))), "ok null");
  // This method passes every gate. windowsUpdateInfo, which is answered even during a reset, is
  // refused while an update is being prepared.
  EXPECT_EQ(describe(call("diagnosticCallControl")), "ok null");
  EXPECT_EQ(describe(call("windowsUpdateInfo")),
            "error update_in_progress: An application update is being prepared.");
  // Waits instead of checking at once, because the window may be closed after the reply was sent.
  ASSERT_TRUE(wait_until([&] { return closes_.load() == 1; }));
}

TEST_F(HostChannelTest, ResetEmptiesTheQueuesAndGatesMethodsMeanwhile) {
  // Shared with the lambdas, because the wipe runs on another thread and the services keep their
  // own copies.
  auto wipe_latch = std::make_shared<Latch>();
  tweak_ = [wipe_latch](HostServices& s) {
    s.local_app_data_folder = [] { return std::string("/tmp/local"); };
    s.wipe_account_storage = [wipe_latch](qv_engine*, const std::string&, std::string&) {
      wipe_latch->wait();
      return true;
    };
  };
  start();
  // One link for each queue, so that the reset has something to empty in both.
  links_.enqueue("tel:1");
  links_.enqueue("bvsc:x");
  const int reset = send("resetApp");
  // The latch keeps the wipe from finishing, so once the flag is seen it stays set for the checks
  // that follow.
  ASSERT_TRUE(wait_until([&] {
    bool running = false;
    host_.run([&] { running = channel_->reset_in_progress(); });
    return running;
  }));
  EXPECT_EQ(describe(call("dial", Value("tel:1"))), "error reset_in_progress: App reset is in progress.");
  // Answered during the reset because only a prepared update holds this method back.
  EXPECT_EQ(describe(call("windowsUpdateInfo")),
            "ok {\"version\": \"" + program_version() + "\", \"packageType\": \"portable\"}");
  // An engine event during the reset sends nothing.
  int pushes = 0;
  ui_->table().set_handler("callsChanged", [&](const MethodCall&, std::unique_ptr<MethodResult> r) {
    ++pushes;
    r->success();
  });
  // Runs on the host thread, as the engine event's push would, while the reset is still held by
  // the latch.
  host_.run([&] { channel_->push_calls_changed(); });
  wipe_latch->release();
  ASSERT_TRUE(ui_->wait_reply(reset));
  // The reply comes only after the wipe has ended, not when the reset starts.
  EXPECT_EQ(describe(*ui_->reply(reset)), "ok null");
  EXPECT_EQ(links_.size(true) + links_.size(false), 0u);
  EXPECT_EQ(pushes, 0);
}

}  // namespace
}  // namespace quillon::host
