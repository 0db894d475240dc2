/*
 * Runs a real HeadsetEventHub against stub SDK libraries and checks both directions: call state
 * going out as logged SDK calls, and stub callbacks coming back as polled events. The fixture
 * opens the stubs from the same folder the hub loads, so results set by a test reach the adapter
 * and its calls land in the log the test reads. Work crosses the test, worker and SDK threads, so
 * the helpers settle all of them before anything is compared. Time is the fixture's `now` and
 * stands still until a test moves it.
 */
#include "headsets/usb_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <sys/syscall.h>

#include "headsets/event_hub.h"
#include "headsets/sdk_events.h"
#include "headsets/testing/sdk_folder.h"

namespace headsets {
namespace {

using testing::SdkFolder;
using testing::TestSdk;
using Lines = std::vector<std::string>;

constexpr uint16_t kJabraVendor = 0x0B0E;
constexpr uint16_t kYealinkVendor = 0x6993;
const std::string kConnect = std::string("Connect ") + kCompanionClientId + " " + kCompanionAppName;

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.copy(QUILLON_TEST_SDK_JABRA, "libjabra.so"));
    ASSERT_TRUE(folder.copy(QUILLON_TEST_SDK_YEALINK, "libyealinkusbsdk.so"));
    jabra = std::make_unique<TestSdk>(folder.path() + "/libjabra.so", "Jabra_");
    yealink = std::make_unique<TestSdk>(folder.path() + "/libyealinkusbsdk.so", "Yealink_");
    ASSERT_TRUE(jabra->loaded() && yealink->loaded());
    HeadsetEventHub::Options options;
    options.clock = [this] { return now.load(); };
    options.idle = std::chrono::milliseconds(600'000);  // passes only when a test asks
    hub = std::make_unique<HeadsetEventHub>(options);
  }
  // The hub must go first: stopping still calls into the SDKs (SetReady 0, Uninitialize), and its
  // clock reads a member of this fixture.
  void TearDown() override {
    hub.reset();  // stops the adapters and unloads the libraries
    jabra.reset();
    yealink.reset();
  }

  // Waits for a task put behind those already queued. Called on the worker itself it would hang,
  // since the worker would be waiting for its own next task.
  void drain() {
    std::promise<void> done;
    hub->post([&] { done.set_value(); });
    done.get_future().wait();
  }
  // Lets every SDK callback and the tasks it posted finish.
  void settle() {
    // The first drain finishes worker tasks that may trigger callbacks, the flushes let those
    // callbacks run, and the second drain runs what they posted. Without the last one, events
    // could still be missing.
    drain();
    jabra->flush();
    yealink->flush();
    drain();
  }
  Lines events() {
    settle();
    // Each text is copied into a string before the next poll, and the queue ends empty, so a bare
    // events() call serves to discard earlier events.
    Lines out;
    while (const char* text = hub->poll()) out.emplace_back(text);
    return out;
  }
  // SDK calls since the last look, without the record frees.
  static Lines calls(TestSdk& sdk) {
    Lines out;
    // The frees happen on the SDK's thread, so their place among the worker's calls is not worth
    // comparing. Clearing the log afterwards makes each look start from zero.
    for (auto& line : sdk.calls())
      if (line.rfind("FreeDeviceInfo", 0) != 0) out.push_back(line);
    sdk.clear_log();
    return out;
  }
  void start(const std::string& jabra_id = "J", const std::string& yealink_id = "Y") {
    hub->start(folder.path(), jabra_id, yealink_id);
    settle();
  }
  void state(unsigned flags, const char* focus = "c1", const char* ringing = "c1") {
    hub->set_call_state(flags, focus, ringing);
    settle();
  }
  void calls_state(unsigned flags, std::vector<HeadsetCallRecord> records, const char* focus = "c1",
                   const char* ringing = "") {
    // The hub gets a bare pointer and a count. `records` is a by-value parameter, so the array
    // outlives the settle() below, whenever the worker looks at it.
    hub->set_call_state_with_calls(flags, focus, ringing, records.data(), static_cast<unsigned>(records.size()));
    settle();
  }
  // Runs `during` while the worker is held up, so that time can pass
  // between a callback and its task.
  void with_worker_blocked(const std::function<void()>& during) {
    std::promise<void> release;
    std::promise<void> blocked;
    hub->post([&] {
      blocked.set_value();
      release.get_future().wait();
    });
    // Without this wait, `during` could start while the worker was still busy with earlier tasks
    // and not yet held.
    blocked.get_future().wait();
    // `during` must not use settle(), events() or the state helpers: their drain would queue
    // behind the held task and the test would hang.
    during();
    release.set_value();
    settle();
  }

  // In nanoseconds, so this is 5 s. Atomic because the test moves it while hub threads may read
  // it.
  std::atomic<int64_t> now{5'000'000'000};
  SdkFolder folder;
  std::unique_ptr<TestSdk> jabra;
  std::unique_ptr<TestSdk> yealink;
  std::unique_ptr<HeadsetEventHub> hub;
};

// Bits that combine: a held call is kOffHook | kHeld, 2 + 4 = 6, and a muted one is 2 + 8 = 10.
constexpr unsigned kRinging = 1, kOffHook = 2, kHeld = 4, kMuted = 8;

// An empty app id ends the start before any SDK call. For Initialize, 1 is success and 0 failure,
// the reverse of SetRinger in the tests below. One SDK's failure leaves the other's status at
// ready.
TEST_F(AdapterTest, ReportsEachStartStatus) {
  start("", "");
  EXPECT_EQ(events(), (Lines{status_event("jabra", "needsAppId"), status_event("yealink", "needsAppId")}));
  EXPECT_TRUE(calls(*jabra).empty());  // nothing was called

  hub->stop();
  jabra->set_result("Initialize", 0);
  start();
  EXPECT_EQ(events(), (Lines{status_event("jabra", "initializationFailed"), status_event("yealink", "ready")}));

  hub->stop();
  jabra->set_result("Initialize", 1);
  start();
  EXPECT_EQ(events(), (Lines{status_event("jabra", "ready"), status_event("yealink", "ready")}));
}

TEST_F(AdapterTest, RefusesMissingLibrariesExportsAndUnsafeFiles) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> prepare;
    // The first three cases spoil just the Jabra file, so Yealink still starts. The last one
    // spoils the folder, which both libraries share, so both are refused.
    const char* yealink_status;
  } cases[] = {
      {"missing file", [](const std::string& f) { unlink((f + "/libjabra.so").c_str()); }, "ready"},
      {"missing export",
       [](const std::string& f) {
         unlink((f + "/libjabra.so").c_str());
         SdkFolder::copy_file(QUILLON_TEST_SDK_JABRA_MISSING, f + "/libjabra.so", 0755);
       },
       "ready"},
      {"file writable by others", [](const std::string& f) { chmod((f + "/libjabra.so").c_str(), 0757); }, "ready"},
      {"folder writable by group", [](const std::string& f) { chmod(f.c_str(), 0770); }, "libraryUnavailable"},
  };
  for (const auto& c : cases) {
    // Every case needs a fresh folder, because `prepare` deletes files or changes modes.
    SdkFolder other;
    ASSERT_TRUE(other.copy(QUILLON_TEST_SDK_JABRA, "libjabra.so"));
    ASSERT_TRUE(other.copy(QUILLON_TEST_SDK_YEALINK, "libyealinkusbsdk.so"));
    c.prepare(other.path());
    hub = std::make_unique<HeadsetEventHub>(HeadsetEventHub::Options{});
    hub->start(other.path(), "J", "Y");
    EXPECT_EQ(events(), (Lines{status_event("jabra", "libraryUnavailable"), status_event("yealink", c.yealink_status)}))
        << c.name;
    hub.reset();
  }
}

TEST_F(AdapterTest, StartsAndStopsTheSdkInOrderOnTheWorker) {
  // Added before the start, so the stub reports it from inside Initialize, while the worker is
  // still in that call. Its task therefore waits, and IsOffHookSupported comes last in the log.
  jabra->add_device(7, kJabraVendor, 0x0300, "Evolve", "usb/7", "SN7");
  start();
  EXPECT_EQ(events(), (Lines{status_event("jabra", "ready"), status_event("yealink", "ready"),
                             device_event("jabra", "jabra:1", "Evolve", "usb/7", "SN7", kJabraVendor, 0x0300)}));
  // threads[i] belongs to lines[i], so both lists must be read before the log is cleared. The raw
  // log is used here because calls() would drop the FreeDeviceInfo line.
  auto threads = jabra->call_threads();
  auto lines = jabra->calls();
  EXPECT_EQ(lines, (Lines{"SetAppID J", "InitializeV2 null null unset", "FreeDeviceInfo 7", "SetStdHidEvents 1",
                          kConnect, "SetReady 1", "IsOffHookSupported 7"}));
  long sdk_thread = jabra->sdk_thread();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("FreeDeviceInfo", 0) == 0)
      EXPECT_EQ(threads[i], sdk_thread);  // inside the attach callback, during initialisation
    else
      EXPECT_EQ(threads[i], threads[0]);  // every other call on the hub's worker
  }
  EXPECT_NE(threads[0], static_cast<long>(syscall(SYS_gettid)));
  jabra->clear_log();
  // The first run had no companion connection, so its stop sends no Disconnect. With Connect
  // returning 1, the second stop must send one, after SetReady 0 and before the HID events go off.
  jabra->set_result("Connect", 1);
  hub->stop();
  hub->start(folder.path(), "J", "Y");
  hub->stop();
  settle();
  // The device that initialisation reports may reach the worker before the
  // stop (and is asked about) or after it (and is dropped unasked).
  Lines restart = calls(*jabra);
  const auto asked = std::find(restart.begin(), restart.end(), "IsOffHookSupported 7");
  // The question is removed only when it directly follows SetReady 1, the one place it may appear.
  // Anywhere else it stays in the list and fails the comparison. The check against begin() keeps
  // `asked - 1` valid.
  if (asked != restart.end() && asked != restart.begin() && *(asked - 1) == "SetReady 1") restart.erase(asked);
  EXPECT_EQ(restart, (Lines{"SetReady 0", "SetStdHidEvents 0", "Uninitialize", "SetAppID J",
                            "InitializeV2 null null unset", "SetStdHidEvents 1", kConnect, "SetReady 1", "SetReady 0",
                            "Disconnect", "SetStdHidEvents 0", "Uninitialize"}));
  // Either way the stop drops its event.
  EXPECT_TRUE(events().empty());  // stop drops what was not fetched and says nothing
}

// SDK id 7 stays the same while the key goes from jabra:1 to jabra:2 to jabra:3, so an old key can
// never address a newer arrival.
TEST_F(AdapterTest, KeysCountOnAcrossReannouncementsAndRestarts) {
  jabra->add_device(7, kJabraVendor, 0x0300, "Evolve", "usb/7", "SN7");
  start();
  events();
  jabra->add_device(7, kJabraVendor, 0x0300, "Evolve", "usb/7", "SN7");  // announced again
  EXPECT_EQ(events(), (Lines{removed_event("jabra:1"),
                             device_event("jabra", "jabra:2", "Evolve", "usb/7", "SN7", kJabraVendor, 0x0300)}));
  hub->stop();
  start();  // the device is reported again during initialisation
  EXPECT_EQ(events(), (Lines{status_event("jabra", "ready"), status_event("yealink", "ready"),
                             device_event("jabra", "jabra:3", "Evolve", "usb/7", "SN7", kJabraVendor, 0x0300)}));
  jabra->remove_device(7);
  EXPECT_EQ(events(), Lines{removed_event("jabra:3")});
}

TEST_F(AdapterTest, IgnoresDevicesItCannotDrive) {
  start();
  events();
  // The ":4" suffix limits the result to device 4, so devices 1 to 3 have to be refused for their
  // own reasons: the error value 5, the true flag, and the wrong vendor.
  jabra->set_result("IsOffHookSupported:4", 0);
  jabra->add_device(1, kJabraVendor, 1, "error", "", "", 5, false);
  jabra->add_device(2, kJabraVendor, 1, "updating", "", "", 0, true);
  jabra->add_device(3, kYealinkVendor, 1, "other vendor", "", "");
  jabra->add_device(4, kJabraVendor, 1, "no off-hook", "", "");
  EXPECT_TRUE(events().empty());
  // Yealink takes a device without off-hook when it lists calls.
  yealink->set_result("IsOffHookSupported:5", 0);
  yealink->set_result("IsFeatureSupported:5", 1);
  // Null path and serial pointers must arrive as empty strings in the event.
  yealink->add_device(5, kYealinkVendor, 2, "UH38", nullptr, nullptr);
  EXPECT_EQ(events(), Lines{device_event("yealink", "yealink:1", "UH38", "", "", kYealinkVendor, 2)});
}

TEST_F(AdapterTest, RefreshReannouncesInSdkIdOrderAfterReleasing) {
  jabra->add_device(9, kJabraVendor, 1, "B", "p9", "s9");
  jabra->add_device(3, kJabraVendor, 1, "A", "p3", "s3");
  start();
  Lines first = events();
  ASSERT_EQ(first.size(), 4u);  // two statuses, jabra:1 (id 9), jabra:2 (id 3)
  hub->enable_device("jabra:2", 1);
  state(kOffHook);
  calls(*jabra);
  hub->refresh();
  // first[3] is SDK id 3 and first[2] is id 9, so the order flips from arrival order to id order.
  // The lines are reused whole, which also shows that refresh keeps the keys.
  EXPECT_EQ(events(), (Lines{std::string(kResetEvent), first[3], first[2]}));
  // Only the enabled device was claimed, so id 9 gets no calls. The lock goes last, after every
  // indicator is off, and no GetLock follows.
  EXPECT_EQ(calls(*jabra), (Lines{"IsRingerSupported 3", "SetRinger 3 0", "IsMuteSupported 3", "SetMute 3 0",
                                  "IsHoldSupported 3", "SetHold 3 0", "SetOffHook 3 0", "ReleaseLock 3"}));
}

TEST_F(AdapterTest, FailedIndicatorAndReleaseStepsAreRetried) {
  jabra->add_device(7, kJabraVendor, 1, "E", "", "");
  start();
  calls(*jabra);
  hub->enable_device("jabra:1", 1);
  state(kRinging);
  // The first pass after a claim has nothing to compare with, so all four values are sent, zeros
  // included.
  EXPECT_EQ(calls(*jabra), (Lines{"GetLock 7", "SetOffHook 7 0", "IsRingerSupported 7", "SetRinger 7 1",
                                  "IsHoldSupported 7", "SetHold 7 0", "IsMuteSupported 7", "SetMute 7 0"}));
  state(kRinging);  // synced: nothing to send
  EXPECT_TRUE(calls(*jabra).empty());

  jabra->set_result("SetRinger", 3);
  // An unsupported indicator is skipped without counting as a failure, otherwise the release
  // further down could not succeed.
  jabra->set_result("IsHoldSupported", 0);
  state(kOffHook);
  // Only the hook and ringer differ from the last pass, so hold and mute are left out. The failed
  // ringer marks the device unsynced.
  EXPECT_EQ(calls(*jabra), (Lines{"SetOffHook 7 1", "IsRingerSupported 7", "SetRinger 7 0"}));
  state(kOffHook);  // unsynced: every value again, though nothing changed
  // The ringer fails again here, yet hold and mute are still handled: one failed step does not end
  // the pass.
  EXPECT_EQ(calls(*jabra), (Lines{"SetOffHook 7 1", "IsRingerSupported 7", "SetRinger 7 0", "IsHoldSupported 7",
                                  "IsMuteSupported 7", "SetMute 7 0"}));

  state(0);  // release fails on the ringer: the lock is kept
  EXPECT_EQ(calls(*jabra), (Lines{"IsRingerSupported 7", "SetRinger 7 0", "IsMuteSupported 7", "SetMute 7 0",
                                  "IsHoldSupported 7", "SetOffHook 7 0"}));
  jabra->set_result("SetRinger", 0);
  state(0);
  // The whole release is repeated, not just the ringer step, and the lock is given up once every
  // step succeeds.
  EXPECT_EQ(calls(*jabra), (Lines{"IsRingerSupported 7", "SetRinger 7 0", "IsMuteSupported 7", "SetMute 7 0",
                                  "IsHoldSupported 7", "SetOffHook 7 0", "ReleaseLock 7"}));
  state(0);
  EXPECT_TRUE(calls(*jabra).empty());
}

TEST_F(AdapterTest, JabraLockAndFocus) {
  // With Connect returning 1, focus is asked before each pass. In the Jabra tests that leave it
  // unset, the adapter goes straight to GetLock.
  jabra->set_result("Connect", 1);
  jabra->add_device(7, kJabraVendor, 1, "E", "", "");
  start();
  events();
  calls(*jabra);
  hub->enable_device("jabra:1", 1);
  state(kRinging);
  EXPECT_EQ(calls(*jabra).front(), "IsInFocus");

  jabra->set_result("IsInFocus", 0);  // another application took the focus
  state(kRinging);
  // On lost focus just the lock is released; the indicators are not switched off first, unlike in
  // an ordinary release.
  EXPECT_EQ(calls(*jabra), (Lines{"IsInFocus", "ReleaseLock 7"}));
  jabra->press(7, 1, true);
  EXPECT_TRUE(events().empty());

  jabra->set_result("IsInFocus", 1);
  state(kRinging);
  // The claim was lost with the focus, so the lock is taken anew and every value is sent, though
  // the call state is the same as before.
  EXPECT_EQ(calls(*jabra), (Lines{"IsInFocus", "GetLock 7", "SetOffHook 7 0", "IsRingerSupported 7",
                                  "SetRinger 7 1", "IsHoldSupported 7", "SetHold 7 0", "IsMuteSupported 7",
                                  "SetMute 7 0"}));
  jabra->press(7, 1, true);
  EXPECT_EQ(events(), Lines{action_event("jabra", "jabra:1", "answer", "c1")});

  // No lock: unclaimed, so presses count for nothing.
  jabra->set_result("GetLock", 2);
  jabra->add_device(7, kJabraVendor, 1, "E", "", "");  // re-announced while claimed
  EXPECT_EQ(events(), (Lines{removed_event("jabra:1"), device_event("jabra", "jabra:2", "E", "", "", kJabraVendor, 1)}));
  Lines seen = calls(*jabra);
  // The new record starts unclaimed, so the lock held for the old one is given back after the
  // device is accepted.
  EXPECT_EQ(Lines(seen.end() - 2, seen.end()), (Lines{"IsOffHookSupported 7", "ReleaseLock 7"}));
  // Enabling goes by key, so the new arrival must be enabled again under jabra:2.
  hub->enable_device("jabra:2", 1);
  state(kRinging);
  jabra->press(7, 1, true);
  EXPECT_TRUE(events().empty());
}

TEST_F(AdapterTest, JabraButtonsFollowTheStateAtThePress) {
  jabra->add_device(7, kJabraVendor, 1, "E", "", "");
  start();
  events();
  hub->enable_device("jabra:1", 1);
  // Codes 1 and 2 act as switches: pressing 1 answers and releasing it ends, pressing 2 mutes and
  // releasing it unmutes. Code 3 acts on the press and picks hold or resume by kHeld. A press that
  // would change nothing, such as mute when already muted, gives no event.
  struct Case {
    unsigned flags;
    int32_t code;
    bool pressed;
    const char* action;  // null: no event
    const char* call;
  } cases[] = {
      {kRinging, 1, true, "answer", "ring"},   {kRinging, 22, true, "reject", "ring"},
      {kRinging, 4, true, nullptr, ""},        {kOffHook, 1, true, nullptr, ""},
      {kOffHook, 1, false, "end", "focus"},    {kRinging, 1, false, nullptr, ""},
      {kOffHook, 2, true, "mute", "focus"},    {kOffHook | kMuted, 2, true, nullptr, ""},
      {kOffHook | kMuted, 2, false, "unmute", "focus"}, {kOffHook, 3, true, "hold", "focus"},
      {kOffHook | kHeld, 3, true, "resume", "focus"},   {kOffHook, 9, true, nullptr, ""},
  };
  for (const auto& c : cases) {
    // Distinct ids show which call is meant: answer and reject take the ringing id, the other
    // actions the focus id.
    state(c.flags, "focus", "ring");
    jabra->press(7, c.code, c.pressed);
    Lines expected;
    if (c.action) expected.push_back(action_event("jabra", "jabra:1", c.action, c.call));
    EXPECT_EQ(events(), expected) << c.code << " " << c.flags;
  }
  state(kRinging, "focus", "");  // no call id: no event
  jabra->press(7, 1, true);
  EXPECT_TRUE(events().empty());
}

TEST_F(AdapterTest, DropsStalePresses) {
  jabra->add_device(7, kJabraVendor, 1, "E", "", "");
  start();
  events();
  hub->enable_device("jabra:1", 1);
  state(kRinging, "f", "r");
  with_worker_blocked([&] {
    jabra->press(7, 1, true);
    // The flush makes sure the callback has taken its time before the clock moves. The press is
    // then 1.5 s old when handled and is dropped; the next one, at 0.5 s, still counts.
    jabra->flush();
    now += 1'500'000'000;
  });
  EXPECT_TRUE(events().empty());
  with_worker_blocked([&] {
    jabra->press(7, 1, true);
    jabra->flush();
    now += 500'000'000;
  });
  EXPECT_EQ(events(), Lines{action_event("jabra", "jabra:1", "answer", "r")});
  // The state copied at the press counts, not the one at task time.
  with_worker_blocked([&] {
    jabra->press(7, 1, true);
    jabra->flush();
    // Judged by this newer state the press would give nothing, since code 1 pressed while off hook
    // has no action and the ringing id is empty.
    hub->set_call_state(kOffHook, "f", "");
  });
  EXPECT_EQ(events(), Lines{action_event("jabra", "jabra:1", "answer", "r")});
}

class YealinkTest : public AdapterTest {
 protected:
  // The results are set before start() because the adapter connects and questions the device
  // during it. The closing calls() empties the log, so tests see only what they cause.
  void SetUp() override {
    AdapterTest::SetUp();
    yealink->set_result("Connect", 1);
    yealink->set_result("IsFeatureSupported:5", 1);
    yealink->add_device(5, kYealinkVendor, 2, "UH38", "", "");
    start();
    events();
    hub->enable_device("yealink:1", 1);
    settle();
    calls(*yealink);
  }
  // The trailing space picks functions whose name ends in "Call", such as "HoldCall 5 1". The
  // other lines are lost, because calls() clears the log.
  static Lines call_functions(TestSdk& sdk) {
    Lines out;
    for (auto& line : calls(sdk))
      if (line.find("Call ") != std::string::npos) out.push_back(line);
    return out;
  }
};

TEST_F(YealinkTest, HandsTheCallListToTheDevice) {
  // Record fields are the id, the phase (1 ringing, 2 active, 3 held), 1 for incoming or 0 for
  // outgoing, and 1 for muted. The adapter numbers calls itself: c1 becomes 1 and c2 later becomes
  // 2.
  calls_state(kRinging, {{"c1", 1, 1, 0}}, "", "c1");
  EXPECT_EQ(call_functions(*yealink), Lines{"IncomingCall 5 1 zeros"});
  calls_state(kOffHook, {{"c1", 2, 1, 0}});
  EXPECT_EQ(call_functions(*yealink), (Lines{"AnswerCall 5 1", "UnmuteCall 5 1"}));
  calls_state(kOffHook, {{"c1", 2, 1, 0}});
  EXPECT_TRUE(call_functions(*yealink).empty());

  // Held calls first, whatever the UI's order.
  calls_state(kOffHook, {{"c2", 2, 0, 0}, {"c1", 3, 1, 0}}, "c2");
  EXPECT_EQ(call_functions(*yealink), (Lines{"HoldCall 5 1 zeros", "OutgoingCall 5 2 zeros", "UnmuteCall 5 2"}));
  // c2 is put on hold before c1 is resumed, so the device is not told of two active calls at once.
  calls_state(kOffHook, {{"c2", 3, 0, 0}, {"c1", 2, 1, 1}}, "c1");
  EXPECT_EQ(call_functions(*yealink), (Lines{"HoldCall 5 2 zeros", "ResumeCall 5 1", "MuteCall 5 1"}));

  // A call that is gone from the list is terminated on the device; no record has to say that it
  // ended.
  calls_state(kOffHook, {{"c1", 2, 1, 1}}, "c1");
  EXPECT_EQ(call_functions(*yealink), Lines{"TerminateCall 5 2"});
  calls_state(0, {});
  EXPECT_EQ(call_functions(*yealink), Lines{"TerminateCall 5 1"});

  // Ids continue after a restart.
  hub->stop();
  start();
  hub->enable_device("yealink:2", 1);
  calls_state(kRinging, {{"c9", 1, 1, 0}}, "", "c9");
  EXPECT_EQ(call_functions(*yealink), Lines{"IncomingCall 5 3 zeros"});
}

TEST_F(YealinkTest, FailedCallFunctionsAreRetriedAtTheNextPass) {
  yealink->set_result("IncomingCall", 1);
  calls_state(kRinging, {{"c1", 1, 1, 0}}, "", "c1");
  yealink->set_result("IncomingCall", 3);  // "already there" counts as success
  calls_state(kRinging, {{"c1", 1, 1, 0}}, "", "c1");
  calls_state(kRinging, {{"c1", 1, 1, 0}}, "", "c1");
  // Three passes give two calls: the first fails, the second repeats it with the same call id 1,
  // and the third has nothing left to send.
  EXPECT_EQ(call_functions(*yealink), (Lines{"IncomingCall 5 1 zeros", "IncomingCall 5 1 zeros"}));
}

TEST_F(YealinkTest, ChecksDeviceCallActionsAgainstThePhase) {
  calls_state(kRinging, {{"c1", 1, 1, 0}}, "", "c1");
  // The arguments are the device, the adapter's call number and the action code: 1 answer, 2 end,
  // 3 hold, 4 resume.
  yealink->call_action(5, 1, 2);  // end while ringing: reject is expected there
  yealink->call_action(5, 7, 1);  // a call id the adapter never created
  yealink->call_action(5, 1, 6);  // no such action
  EXPECT_TRUE(events().empty());
  yealink->call_action(5, 1, 1);
  EXPECT_EQ(events(), Lines{action_event("yealink", "yealink:1", "answer", "c1")});

  calls_state(kOffHook | kHeld, {{"c1", 3, 1, 0}});
  yealink->call_action(5, 1, 3);  // hold on a held call
  EXPECT_TRUE(events().empty());
  yealink->call_action(5, 1, 4);
  EXPECT_EQ(events(), Lines{action_event("yealink", "yealink:1", "resume", "c1")});
  // The device changed the call itself: hold and mute go out again.
  calls(*yealink);
  // The state equals the one before the resume, so an untouched device would get no calls.
  calls_state(kOffHook | kHeld, {{"c1", 3, 1, 0}});
  EXPECT_EQ(call_functions(*yealink), (Lines{"HoldCall 5 1 zeros", "UnmuteCall 5 1"}));

  // Standard presses do not count on a call-list device.
  yealink->press(5, 2, true);
  EXPECT_TRUE(events().empty());
}

TEST_F(YealinkTest, DrivesIndicatorsWithoutACallList) {
  // state() passes no call records, so even this device, which can list calls, is driven by its
  // indicators. No GetLock appears, unlike with Jabra.
  state(kOffHook, "c1", "");
  EXPECT_EQ(calls(*yealink), (Lines{"IsInFocus", "IsInFocus", "SetOffHook 5 1", "IsRingerSupported 5",
                                    "SetRinger 5 0", "IsHoldSupported 5", "SetHold 5 0", "IsMuteSupported 5",
                                    "SetMute 5 0"}));
  // Code 4 means hold here, while the Jabra table above gives it no action.
  yealink->press(5, 4, true);
  EXPECT_EQ(events(), Lines{action_event("yealink", "yealink:1", "hold", "c1")});
}

TEST_F(YealinkTest, NeverDrivesADeviceWithoutTheCompanion) {
  hub->stop();
  yealink->set_result("Connect", 0);
  start();
  events();
  hub->enable_device("yealink:2", 1);
  settle();
  calls(*yealink);
  calls_state(kRinging, {{"c1", 1, 1, 0}}, "", "c1");
  calls_state(kRinging, {{"c1", 1, 1, 0}}, "", "c1");
  // Two passes give two connection attempts and nothing else: without a connection there is no
  // SetReady, no focus query and no call to the device.
  EXPECT_EQ(calls(*yealink), (Lines{kConnect, kConnect}));  // each focus query retries
  yealink->set_result("Connect", 1);
  calls_state(kRinging, {{"c1", 1, 1, 0}}, "", "c1");
  // Once connected, the same pass goes on to the device. The call number is still 1, so the
  // blocked passes used none up.
  EXPECT_EQ(calls(*yealink), (Lines{kConnect, "SetReady 1", "IsInFocus", "IsInFocus", "IsFeatureSupported 5 1020",
                                    "IncomingCall 5 1 zeros"}));
}

}  // namespace
}  // namespace headsets
