/*
 * Drives TeamScreenState against a scripted directory and recording callbacks. Directory answers
 * inside the request itself unless told to hold, so most checks follow straight after the call
 * that loads; only the burst test has to run the event loop, for the reload timer. The tests cover
 * merged reloads, search and row text, the pull indicator, and a tap with and without a call
 * waiting for a destination.
 */
#include "ui/contacts/team/team_screen_state.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <utility>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;

class Directory : public NativeHostedDirectoryRepository {
 public:
  // One entry per answered request, nullopt for a failure; the last entry repeats. Needs at least
  // one entry, since size() - 1 wraps around on an empty list.
  std::vector<std::optional<std::vector<TeamMember>>> answers;
  int requests = 0;
  bool hold = false;  // the next answers wait for release()
  std::vector<std::function<void()>> held;
  void release() {
    hold = false;
    // hold is already false here, so each replayed request is answered rather than parked again.
    // The exchange empties held first, so the loop walks a list that nothing else can change.
    for (auto& answer : std::exchange(held, {})) answer();
  }
  void directory(bool refresh, ResultCallback<std::vector<TeamMember>> done) override {
    EXPECT_TRUE(refresh);
    if (hold) {
      // A parked request is not counted in requests until release() replays it; tests count it
      // through held.size().
      held.push_back([this, done, refresh] { directory(refresh, done); });
      return;
    }
    // With {kTeam, nullopt}, request 0 gets the team, and request 1 and each later one fail.
    const auto answer = answers[std::min<size_t>(requests, answers.size() - 1)];
    ++requests;
    if (!answer) return done(AppError::of(AppError::Kind::kNetwork, "down"));
    done(*answer);
  }
  void self(ResultCallback<std::optional<TeamMember>> done) override { done(std::optional<TeamMember>()); }
  void heartbeat(ResultCallback<Ok> done) override { done(Ok{}); }
  void setAvailability(const std::string&, ResultCallback<Ok> done) override { done(Ok{}); }
  void branding(bool, ResultCallback<std::optional<AppBranding>> done) override { done(std::optional<AppBranding>()); }
};

TeamMember member(std::string id, std::string extension, std::string name, bool connected, std::string availability) {
  TeamMember m;
  m.extension_id = std::move(id);
  m.extension = std::move(extension);
  m.display_name = std::move(name);
  m.connected = connected;
  m.availability = std::move(availability);
  return m;
}

// Runs the event loop for the whole time, so that a timer which should not fire gets its chance
// to.
void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// e2 has no display name and is disconnected yet "available", to show that the connection outranks
// the availability. "20" occurs in e1's extension and in e3's name, so one query tests both
// fields.
const std::vector<TeamMember> kTeam = {member("e1", "1200", "Ann", true, "busy"), member("e2", "300", "", false, "available"),
                                       member("e3", "400", "Room 20", true, "available")};

TEST(TeamScreen, ABurstOfPresenceChangesGivesOneLoadAndOtherTablesNone) {
  // Declared before the state, which keeps a raw pointer to it, and so destroyed after it.
  Directory directory;
  directory.answers = {kTeam};
  TeamScreenInputs in;
  in.directory = &directory;
  in.debounce = std::chrono::milliseconds(100);
  TeamScreenState team(std::move(in));
  team.start();
  ASSERT_TRUE(wait_for([&] { return directory.requests == 1; }));
  // The ten changes come without a return to the event loop, so no timer can fire between them.
  for (int i = 0; i < 10; ++i) team.realtimeChange("rt_presence");
  team.realtimeChange("rt_conversations");
  ASSERT_TRUE(wait_for([&] { return directory.requests == 2; }));
  // Three times the 100 ms debounce: a second load from the same burst would have shown by then.
  spin(300);
  EXPECT_EQ(directory.requests, 2);
  team.realtimeChange("rt_conversations");
  team.realtimeChange("rt_voicemail");
  spin(300);
  EXPECT_EQ(directory.requests, 2);
}

TEST(TeamScreen, RowsMatchByNameOrExtensionAndAFailedReloadKeepsThem) {
  Directory directory;
  directory.answers = {kTeam, std::nullopt};
  AppLifecycleSource lifecycle(false);
  TeamScreenInputs in;
  in.directory = &directory;
  in.lifecycle = &lifecycle;
  TeamScreenState team(std::move(in));
  team.start();
  ASSERT_EQ(team.list_state(), "list");
  // Matches 1200 and "Room 20"; e2 has neither, so two of the three rows stay.
  team.setQuery("20");
  ASSERT_EQ(team.member_rows().size(), 2);
  // A query of blanks filters nothing.
  team.setQuery("   ");
  const QVariantList rows = team.member_rows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0].toMap()["subtitle"].toString(), QString::fromUtf8("1200  •  Busy"));
  EXPECT_EQ(rows[1].toMap()["name"].toString(), "300");  // no display name
  EXPECT_EQ(rows[1].toMap()["subtitle"].toString(), "Offline");
  EXPECT_EQ(rows[1].toMap()["presenceLabel"].toString(), "Offline");
  lifecycle.set_state(AppLifecycle::kPaused);
  // No event loop runs before the count is checked, so this load cannot be one that waits for the
  // 400 ms timer.
  lifecycle.set_state(AppLifecycle::kResumed);  // reloads; the failure is kept quiet
  EXPECT_EQ(directory.requests, 2);
  EXPECT_EQ(team.list_state(), "list");
  EXPECT_EQ(team.member_rows().size(), 3);

  // A first load that fails has no earlier rows to fall back on, so here the error does show.
  Directory down;
  down.answers = {std::nullopt};
  TeamScreenInputs failing;
  failing.directory = &down;
  TeamScreenState first(std::move(failing));
  first.start();
  EXPECT_EQ(first.list_state(), "error");
}

TEST(TeamScreen, APullShowsItsIndicatorUntilTheLoadEnds) {
  Directory directory;
  directory.answers = {kTeam};
  TeamScreenInputs in;
  in.directory = &directory;
  TeamScreenState team(std::move(in));
  team.start();
  ASSERT_EQ(team.list_state(), "list");
  EXPECT_FALSE(team.pulling());
  // Set only after start(), whose load has to be answered for the list to be there.
  directory.hold = true;
  team.pull();
  EXPECT_TRUE(team.pulling());
  team.pull();  // one pull at a time
  EXPECT_EQ(directory.held.size(), 1u);
  directory.release();
  EXPECT_FALSE(team.pulling());
  EXPECT_EQ(team.member_rows().size(), 3);
}

TEST(TeamScreen, ATapDialsOrTransfersTheWaitingCall) {
  Directory directory;
  directory.answers = {kTeam};
  ObservableCall destination;
  std::vector<std::string> dialled, transferred;
  std::optional<CallSession> presented;
  TeamScreenInputs in;
  in.directory = &directory;
  in.call_destination = &destination;
  in.dial = [&](const std::string& n, bool video, std::function<void(Result<std::string>)> done) {
    // The suffix records the video flag, so one string checks both arguments.
    dialled.push_back(n + (video ? " video" : ""));
    done(std::string("call-1"));
  };
  in.present_call = [&](const CallSession& call, std::function<void(Status)> done) {
    presented = call;
    done(Ok{});
  };
  in.on_call_destination = [&](const std::string& target, std::function<void(Status)> done) {
    transferred.push_back(target);
    done(Ok{});
  };
  TeamScreenState team(std::move(in));
  team.start();
  EXPECT_EQ(team.destination_icon(), "");
  team.call("e1", true);
  EXPECT_EQ(dialled, (std::vector<std::string>{"1200 video"}));
  ASSERT_TRUE(presented);
  // The presented call carries the tapped member's name, although dial was given only the number.
  EXPECT_EQ(presented->remote.displayName, "Ann");
  EXPECT_EQ(presented->phase, CallPhase::kCalling);

  CallSession waiting;
  waiting.callId = "c9";
  waiting.direction = CallDirection::kOutgoing;
  // From here on a tap hands over the extension instead of dialling, which is why dialled stays at
  // one entry below.
  destination.set(waiting);
  EXPECT_FALSE(team.destination_icon().isEmpty());
  team.call("e3", false);
  EXPECT_EQ(transferred, (std::vector<std::string>{"400"}));
  EXPECT_EQ(dialled.size(), 1u);
}

}  // namespace
}  // namespace quillon::ui
