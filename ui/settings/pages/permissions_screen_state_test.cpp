// The permissions page's state over a scripted native side.

#include "ui/settings/pages/permissions_screen_state.h"

#include <gtest/gtest.h>

#include <mutex>

#include "ui/testing/scripted_channel.h"
#include "ui/testing/value_json.h"

namespace quillon::ui {
namespace {

using testing::value_json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// Runs the real service and page state over a scripted channel. The members stand in order of
// need: the service takes the channel's startup, and the state takes the service and the
// lifecycle, so the state is also the first member destroyed.
struct PermissionsFixture {
  testing::ScriptedChannel channel;
  NativePermissionService service{channel.startup()};
  AppLifecycleSource lifecycle{false};
  PermissionsScreenState state{service, lifecycle};

  // A destructor's body runs before its members are destroyed, so the channel closes while the
  // service and the state still exist.
  ~PermissionsFixture() { channel.close(); }
  // Only replaces the scripted reply; the state sees the new statuses when it next reads.
  void statuses(ValueMap map) { channel.table().set_reply("permissionStatuses", MethodReply::success(Value(map))); }
  // Reads and waits for the answer.
  void read() {
    // The count is taken before the refresh, so the wait below needs both a new native call and a
    // changed signal. Either one alone could leave the test looking at the old rows.
    const size_t before = channel.table().count("permissionStatuses");
    int changes = 0;
    auto c = QObject::connect(&state, &PermissionsScreenState::changed, [&] { ++changes; });
    state.refresh();
    EXPECT_TRUE(wait_for([&] { return changes > 0 && channel.table().count("permissionStatuses") > before; }));
    // The slot refers to the local counter, which is gone once this function returns.
    QObject::disconnect(c);
  }
  // name: label (tone) [button]
  std::vector<std::string> shown() const {
    // One line per row, so that a test compares the whole page at once: a denied microphone reads
    // "microphone: Not allowed (danger) button".
    std::vector<std::string> out;
    for (const QVariant& p : state.panels()) {
      const QVariantMap m = p.toMap();
      out.push_back((m["name"].toString() + ": " + m["label"].toString() + " (" + m["tone"].toString() + ")" +
                     (m["showButton"].toBool() ? " button" : "") + (m["requesting"].toBool() ? " requesting" : ""))
                        .toStdString());
    }
    return out;
  }
};

using Shown = std::vector<std::string>;

// The map is given with the notifications first, yet the camera comes out first: the order is that
// of the permission definitions, not of the reply.
TEST(PermissionsScreenState, ShowsEachReportedPermissionInOrderAndLeavesOutTheUnavailable) {
  PermissionsFixture f;
  // Neither a snapshot nor an error exists before the first read, and that is what loading()
  // tests.
  EXPECT_TRUE(f.state.loading());
  f.statuses({{"platform", "windows"}, {"notifications", "notDetermined"}, {"microphone", "denied"},
              {"contacts", "unavailable"}, {"camera", "granted"}});
  f.read();
  EXPECT_FALSE(f.state.loading());
  // Four permissions are reported and three rows come out, as contacts is unavailable. The granted
  // camera has no button, while the denied and the undecided ones do.
  EXPECT_EQ(f.shown(), (Shown{"camera: Allowed (success)", "microphone: Not allowed (danger) button",
                              "notifications: Not requested (neutral) button"}));
  EXPECT_EQ(f.state.error(), "");

  // Not listed counts as unavailable; a status of another type is no status.
  f.statuses({{"platform", "linux"}, {"camera", "restricted"}, {"notifications", 3}});
  f.read();
  // The microphone and contacts are missing from the map and so are left out. The notifications
  // row stays, although labelled Unavailable, because panels() skips only the exact status
  // "unavailable" and the number 3 is not read as that.
  EXPECT_EQ(f.shown(), (Shown{"camera: Restricted (danger) button", "notifications: Unavailable (neutral) button"}));

  // A machine without devices or notifications: an empty page, no error.
  f.statuses({{"platform", "linux"}, {"camera", "unavailable"}, {"microphone", "unavailable"},
              {"notifications", "unavailable"}, {"contacts", "unavailable"}});
  f.read();
  EXPECT_TRUE(f.shown().empty());
  // Loading depends on having a snapshot, not on having rows, so an empty page still counts as
  // read.
  EXPECT_FALSE(f.state.loading());
}

// Without a snapshot panels() gives every definition the status "unavailable" and skips none. The
// same status hides a row once a snapshot exists.
TEST(PermissionsScreenState, AFailedFirstReadShowsAllFourUnavailableWithTheErrorUntilARetryReads) {
  PermissionsFixture f;
  f.channel.table().set_reply("permissionStatuses", MethodReply::error("unavailable", "No permission service."));
  f.read();
  // The error alone ends the loading state here, since there is still no snapshot.
  EXPECT_FALSE(f.state.loading());
  EXPECT_EQ(f.shown(), (Shown{"camera: Unavailable (neutral)", "contacts: Unavailable (neutral)",
                              "microphone: Unavailable (neutral)", "notifications: Unavailable (neutral)"}));
  EXPECT_EQ(f.state.error(), "Unable to read permission status.");

  f.statuses({{"camera", "granted"}, {"microphone", "granted"}});
  f.read();  // Retry
  // Four rows shrink to two: now that a snapshot exists, contacts and notifications, which it does
  // not list, are left out.
  EXPECT_EQ(f.shown(), (Shown{"camera: Allowed (success)", "microphone: Allowed (success)"}));
  EXPECT_EQ(f.state.error(), "");

  // A later failure keeps what was read, under the error; so does an answer that is not a map.
  for (MethodReply reply : {MethodReply::error("unavailable", "Gone."), MethodReply::success(Value("granted"))}) {
    // The second reply succeeds on the channel but carries a string, so this round covers an
    // answer of the wrong shape.
    f.channel.table().set_reply("permissionStatuses", reply);
    f.read();
    // A failed read sets the error and leaves the snapshot alone.
    EXPECT_EQ(f.shown(), (Shown{"camera: Allowed (success)", "microphone: Allowed (success)"}));
    EXPECT_EQ(f.state.error(), "Unable to read permission status.");
  }
}

TEST(PermissionsScreenState, OneRequestAtATimeItsFailureNamesThePermission) {
  std::mutex mutex;  // these outlive the fixture, which waits for its handlers
  // Holds the reply back, which keeps the request running for as long as the test needs. The
  // handler and the test both use it, so each takes the mutex.
  std::unique_ptr<uikit::MethodResult> held;
  PermissionsFixture f;
  f.statuses({{"camera", "notDetermined"}, {"microphone", "denied"}});
  f.read();
  f.channel.table().set_handler("requestPermission",
                                [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
                                  std::lock_guard lock(mutex);
                                  held = std::move(r);
                                });
  // request() sets its lock before it returns, so the next call is refused without any wait in
  // between, and requesting() can be checked straight away.
  f.state.request("camera");
  f.state.request("microphone");  // ignored: the camera's runs
  EXPECT_TRUE(f.state.requesting());
  // Only the camera's row is marked; the labels still come from the snapshot read earlier.
  EXPECT_EQ(f.shown(), (Shown{"camera: Not requested (neutral) button requesting",
                              "microphone: Not allowed (danger) button"}));
  // The call must have reached the handler before it can be answered; the assertion ends the test
  // rather than let a null result be used below.
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(mutex);
    return held != nullptr;
  }));
  {
    std::lock_guard lock(mutex);
    // The host refuses while the window is not in front.
    held->error("not_foreground", "The application is not in the foreground.");
    held.reset();
  }
  // The callback sets the error before it clears the running request, so once this wait ends the
  // error is in place.
  ASSERT_TRUE(wait_for([&] { return !f.state.requesting(); }));
  EXPECT_EQ(f.state.error(), "Unable to change Camera access.");
  EXPECT_EQ(f.state.error_key(), "Unable to change {arg0} access.");
  EXPECT_EQ(f.state.error_arg(), "Camera");
  // One call for two requests: the microphone's never reached the native side.
  EXPECT_EQ(f.channel.table().count("requestPermission"), 1u);

  // The panel is usable again; the new statuses replace the old and the error goes.
  f.channel.table().set_reply("requestPermission",
                              MethodReply::success(Value(ValueMap{{"camera", "granted"}, {"microphone", "denied"}})));
  f.state.request("camera");
  // The old error goes as soon as the new request starts, before its answer.
  EXPECT_EQ(f.state.error(), "");
  ASSERT_TRUE(wait_for([&] { return !f.state.requesting(); }));
  // These rows come from the request's own reply, which carries the statuses, so no separate read
  // is needed.
  EXPECT_EQ(f.shown(), (Shown{"camera: Allowed (success)", "microphone: Not allowed (danger) button"}));
  std::vector<std::string> sent;
  for (const auto& c : f.channel.table().calls()) {
    if (c.call.method == "requestPermission") sent.push_back(value_json(c.call.arguments).dump());
  }
  // Two equal entries are expected, one for the refused request and one for the granted. The
  // ignored microphone request would show up here as a third.
  EXPECT_EQ(sent, (std::vector<std::string>(2, R"({"permission":"camera","openSettingsIfDenied":true})")));
  // A name without a definition returns before the lock is set, so there is nothing to wait for.
  f.state.request("location");  // not one of the page's
  EXPECT_FALSE(f.state.requesting());
}

TEST(PermissionsScreenState, ComingBackToTheFrontReadsAgainUntilThePageCloses) {
  PermissionsFixture f;
  f.statuses({{"camera", "denied"}});
  f.read();
  f.lifecycle.set_state(AppLifecycle::kInactive);
  f.lifecycle.set_state(AppLifecycle::kPaused);
  // Only kResumed reads; the count is still the one from read().
  EXPECT_EQ(f.channel.table().count("permissionStatuses"), 1u);
  // Changed in the system's settings meanwhile.
  f.statuses({{"camera", "granted"}});
  f.lifecycle.set_state(AppLifecycle::kResumed);
  // Waits for the rows and not the call count, because the call is counted before its answer has
  // reached the state.
  ASSERT_TRUE(wait_for([&] { return f.shown() == Shown{"camera: Allowed (success)"}; }));
  EXPECT_EQ(f.channel.table().count("permissionStatuses"), 2u);

  // An answer that comes after the page closed changes nothing.
  f.statuses({{"camera", "denied"}});
  f.lifecycle.set_state(AppLifecycle::kPaused);
  f.lifecycle.set_state(AppLifecycle::kResumed);
  // Closed right after the resume, so the third read has been sent but its answer finds the page
  // disposed.
  f.state.dispose();
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("permissionStatuses") == 3u; }));
  // The condition is never true, so the wait runs to its limit and gives a late answer time to
  // arrive.
  testing::wait_for([] { return false; }, 50);
  EXPECT_EQ(f.shown(), Shown{"camera: Allowed (success)"});
  f.lifecycle.set_state(AppLifecycle::kPaused);
  f.lifecycle.set_state(AppLifecycle::kResumed);
  testing::wait_for([] { return false; }, 50);
  // The lifecycle connection still exists after dispose(), but its handler checks shown() first,
  // so the count stays at three.
  EXPECT_EQ(f.channel.table().count("permissionStatuses"), 3u);
}

}  // namespace
}  // namespace quillon::ui
