/*
 * Drives the coordinator against a fake native side and checks which loss and availability reports
 * come out, in what order and how late. A test sets the fake's path, triggers a read through a
 * lifecycle change or a direct check, then looks at the recorded reports. The fake normally
 * answers inside the call, so a loss can be asserted without waiting, while an availability report
 * needs the settle timer and running events. The last test swaps the fake for a scripted channel
 * to check the method names and the argument sent.
 */
#include "ui/platform/network_registration_coordinator.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using namespace std::chrono_literals;
using testing::wait_for;

// The native side, answering at once unless told to hold its answers.
struct FakeNetwork {
  std::optional<std::string> path;
  bool accept = true;
  bool fail_reads = false;
  bool hold_reads = false;
  int reads = 0;
  // Refused reports are recorded too, so repeats of a refused loss can be counted.
  std::vector<bool> reports;
  std::vector<qint64> report_times;
  // Entries stay after they run, so a later held read has the next index.
  std::vector<std::function<void()>> held;
  QElapsedTimer clock;

  FakeNetwork() { clock.start(); }

  NetworkRegistrationCoordinator::ReadPath read() {
    return [this](std::function<void(Result<std::optional<std::string>>)> done) {
      ++reads;
      // The path is copied when the read starts, so a held answer still delivers the old value
      // after the path changes. The failure flag is looked up only when the answer runs.
      auto answer = [this, done, value = path] {
        if (fail_reads) return done(AppError::platform("network_failed", "No path."));
        done(value);
      };
      if (hold_reads) return held.push_back(answer);
      answer();
    };
  }
  NetworkRegistrationCoordinator::ReportNetwork report() {
    return [this](bool available, std::function<void(Result<bool>)> done) {
      reports.push_back(available);
      report_times.push_back(clock.elapsed());
      done(accept);
    };
  }
};

// Short enough to wait out in real time; the tests linger for two or three times this long to show
// that no report follows.
constexpr auto kSettle = 150ms;

class CoordinatorTest : public ::testing::Test {
 protected:
  // A poll interval this long leaves every check but the settle timer's to the test.
  void make(std::chrono::milliseconds poll = 1h) {
    coordinator_ = std::make_unique<NetworkRegistrationCoordinator>(fake_.read(), fake_.report(), poll, kSettle);
  }
  void resume_on(const std::string& path) {
    // The path has to be in place before resuming, because resuming reads at once and that first
    // answer becomes the remembered path.
    make();
    fake_.path = path;
    coordinator_->lifecycleChanged(AppLifecycle::kResumed);
  }
  void change_to(std::optional<std::string> path) {
    fake_.path = std::move(path);
    coordinator_->checkNow();
  }
  // Runs events for a while: whatever the settle timer would do, it did.
  static void linger(std::chrono::milliseconds how_long) {
    // The condition never holds, so the wait runs to its full limit.
    wait_for([] { return false; }, static_cast<int>(how_long.count()));
  }

  // Declared before the coordinator so that it is destroyed after it: the coordinator's callbacks
  // hold a plain pointer to this object.
  FakeNetwork fake_;
  std::unique_ptr<NetworkRegistrationCoordinator> coordinator_;
};

TEST_F(CoordinatorTest, TheFirstPathIsOnlyRemembered) {
  resume_on("wifi");
  coordinator_->checkNow();
  linger(3 * kSettle);
  // One read comes from resuming and one from the direct check.
  EXPECT_EQ(fake_.reads, 2);
  EXPECT_TRUE(fake_.reports.empty());
}

TEST_F(CoordinatorTest, ReportsALossAtOnceAndTheNewPathOnceItSettled) {
  resume_on("wifi");
  // Taken before the change, so the measured gap cannot come out shorter than the settle delay
  // itself, apart from rounding.
  const qint64 changed_at = fake_.clock.elapsed();
  change_to("ethernet");
  EXPECT_EQ(fake_.reports, std::vector<bool>{false});
  ASSERT_TRUE(wait_for([&] { return fake_.reports.size() == 2; }));
  EXPECT_EQ(fake_.reports, (std::vector<bool>{false, true}));
  EXPECT_GE(fake_.report_times[1] - changed_at, kSettle.count() - 1);  // ms rounding
  change_to("ethernet");  // now the path in force
  linger(2 * kSettle);
  EXPECT_EQ(fake_.reports.size(), 2u);
}

// The second flip sends no second loss, because the first was accepted and no path has settled
// since. The wait is measured from the flip to "lte", not from the earlier change to "ethernet".
TEST_F(CoordinatorTest, APathThatFlipsAgainRestartsTheWait) {
  resume_on("wifi");
  change_to("ethernet");
  const qint64 flipped_at = fake_.clock.elapsed();
  change_to("lte");
  ASSERT_TRUE(wait_for([&] { return fake_.reports.size() == 2; }));
  EXPECT_EQ(fake_.reports, (std::vector<bool>{false, true}));
  EXPECT_GE(fake_.report_times[1] - flipped_at, kSettle.count() - 1);
  change_to("lte");
  change_to("ethernet");  // a change from the settled "lte" is a new loss
  EXPECT_EQ(fake_.reports, (std::vector<bool>{false, true, false}));
}

// An empty string counts as a loss, unlike a missing path, which reports nothing. Checking again
// while it is still empty does not repeat the accepted loss.
TEST_F(CoordinatorTest, AnEmptyPathIsALossAndNothingMoreUntilARealPathSettles) {
  resume_on("wifi");
  change_to("");
  linger(3 * kSettle);
  coordinator_->checkNow();
  EXPECT_EQ(fake_.reports, std::vector<bool>{false});
  change_to("wifi");  // the old path back after a loss is still reported once settled
  ASSERT_TRUE(wait_for([&] { return fake_.reports.size() == 2; }));
  EXPECT_EQ(fake_.reports.back(), true);
}

TEST_F(CoordinatorTest, NoPathSendsNothingAndDropsTheCandidate) {
  resume_on("wifi");
  change_to(std::nullopt);
  EXPECT_TRUE(fake_.reports.empty());
  change_to("ethernet");
  // The loss for "ethernet" is already out; losing the candidate here means its settle wait never
  // ends in an availability report.
  change_to(std::nullopt);
  linger(3 * kSettle);
  EXPECT_EQ(fake_.reports, std::vector<bool>{false});
  fake_.fail_reads = true;  // a failing read drops the candidate the same way
  change_to("lte");
  linger(3 * kSettle);
  EXPECT_EQ(fake_.reports, std::vector<bool>{false});
}

TEST_F(CoordinatorTest, PausedStopsChecksAndResumingChecksAtOnce) {
  resume_on("wifi");
  coordinator_->lifecycleChanged(AppLifecycle::kInactive);  // still active on the desktop
  // The second read comes from the change to inactive, which checks just as resuming does.
  EXPECT_EQ(fake_.reads, 2);
  coordinator_->lifecycleChanged(AppLifecycle::kPaused);
  // A direct check while paused does not read, so the count stays at two.
  change_to("ethernet");
  EXPECT_EQ(fake_.reads, 2);
  coordinator_->lifecycleChanged(AppLifecycle::kResumed);
  EXPECT_GE(fake_.reads, 3);  // at once, and again after the accepted loss
  EXPECT_EQ(fake_.reports, std::vector<bool>{false});
}

TEST_F(CoordinatorTest, DropsAResultThatWasInFlightAcrossALifecycleChange) {
  resume_on("wifi");
  // Set after the first read was answered, so "wifi" is already the remembered path and the held
  // "ethernet" would count as a loss if it were let through.
  fake_.hold_reads = true;
  change_to("ethernet");
  coordinator_->lifecycleChanged(AppLifecycle::kPaused);
  ASSERT_EQ(fake_.held.size(), 1u);
  fake_.held[0]();
  EXPECT_TRUE(fake_.reports.empty());
  // The same after dispose.
  coordinator_->lifecycleChanged(AppLifecycle::kResumed);
  ASSERT_EQ(fake_.held.size(), 2u);
  coordinator_->dispose();
  fake_.held[1]();
  EXPECT_TRUE(fake_.reports.empty());
}

// Each check repeats the loss while it is refused. Two refused losses, one accepted and the
// availability after settling make the four reports.
TEST_F(CoordinatorTest, ARefusedLossIsRepeatedUntilAccepted) {
  resume_on("wifi");
  fake_.accept = false;
  change_to("ethernet");
  coordinator_->checkNow();
  EXPECT_EQ(fake_.reports, (std::vector<bool>{false, false}));
  fake_.accept = true;
  coordinator_->checkNow();
  ASSERT_TRUE(wait_for([&] { return fake_.reports.size() == 4; }));
  EXPECT_EQ(fake_.reports, (std::vector<bool>{false, false, false, true}));
}

TEST_F(CoordinatorTest, PollsByItselfWhileActive) {
  make(20ms);
  fake_.path = "wifi";
  coordinator_->lifecycleChanged(AppLifecycle::kResumed);
  // Resuming accounts for the first read, so reaching three shows the timer at work before the
  // path changes.
  ASSERT_TRUE(wait_for([&] { return fake_.reads >= 3; }));
  fake_.path = "ethernet";
  ASSERT_TRUE(wait_for([&] { return fake_.reports.size() == 2; }));
  EXPECT_EQ(fake_.reports, (std::vector<bool>{false, true}));
}

TEST(CoordinatorPlatform, SpeaksNetworkPathAndNetworkChanged) {
  testing::ScriptedChannel channel;
  channel.table().set_reply("networkPath", uikit::MethodReply::success(uikit::Value("wifi")));
  channel.table().set_reply("networkChanged", uikit::MethodReply::success(uikit::Value()));  // none: refused
  auto coordinator = NetworkRegistrationCoordinator::platform(channel.startup(), 1h, kSettle);
  coordinator->lifecycleChanged(AppLifecycle::kResumed);
  // The first read must be made before the reply changes. Otherwise "ethernet" would be the first
  // path, which is only remembered, and no loss would follow.
  ASSERT_TRUE(wait_for([&] { return channel.table().count("networkPath") == 1; }));
  channel.table().set_reply("networkPath", uikit::MethodReply::success(uikit::Value("ethernet")));
  coordinator->checkNow();
  ASSERT_TRUE(wait_for([&] { return channel.table().count("networkChanged") == 1; }));
  coordinator->checkNow();  // refused, so asked again
  ASSERT_TRUE(wait_for([&] { return channel.table().count("networkChanged") == 2; }));
  for (const auto& call : channel.table().calls()) {
    if (call.call.method == "networkChanged") {
      // The argument is a bare boolean, and both calls carry the loss because the first was
      // refused.
      EXPECT_EQ(call.call.arguments, uikit::Value(false));
    }
  }
}

}  // namespace
}  // namespace quillon::ui
