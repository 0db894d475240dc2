#include "ui/shell/attention_controller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

using namespace testing;

struct AttentionFixture {
  ShellFixture base;
  std::atomic<int> hosted_fetches{0};
  std::chrono::steady_clock::time_point now{};
  std::mutex mutex;
  std::vector<std::string> summaries;  // answered in turn; the last one repeats
  std::string xmpp = R"({"invitations": [], "conversations": []})";
  std::unique_ptr<AttentionController> attention;

  ~AttentionFixture() { base.channel.close(); }
  AttentionFixture() {
    base.channel.table().set_handler("sipSimple", [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      const std::string s = summaries.size() > 1 ? summaries.front() : summaries.empty() ? "{}" : summaries.back();
      if (summaries.size() > 1) summaries.erase(summaries.begin());
      r->success(Value(s));
    });
    base.channel.table().set_handler("xmpp", [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      if (xmpp.empty()) return r->error("xmpp_failed", "XMPP is not ready.");
      r->success(Value(xmpp));
    });
    base.services.hostedUnread = [this](auto done) {
      ++hosted_fetches;
      done(int64_t{5});
    };
    base.services.hostedVoicemailUnread = [](auto done) { done(int64_t{2}); };
  }
  void summary(std::vector<std::string> s) {
    std::lock_guard lock(mutex);
    summaries = std::move(s);
  }
  AttentionController& make() {
    AttentionController::Options options;
    options.refresh = std::chrono::hours(1);
    options.now = [this] { return now; };
    attention = std::make_unique<AttentionController>(base.channel.startup(), base.deps->snapshots(), base.services,
                                                      options);
    return *attention;
  }
  bool refresh(bool force = false) {
    bool done = false;
    attention->refresh(force, [&] { done = true; });
    return wait_for([&] { return done; });
  }
};

const char* kHosted = R"({"accounts": [], "hostedProfiles": [{"id": 1, "active": true}]})";

TEST(ShellAttention, NativeCountsFromTheSummaryAndXmpp) {
  AttentionFixture f;
  f.summary({R"({"profileId": 4, "conversations": [{"unread": 2}, {"unread": 1.9}, {"x": 1}], "missed": 3, "voicemailWaiting": true, "voicemailCount": 4})"});
  f.xmpp = R"({"invitations": [{"id": 1, "profileId": 3, "kind": "buddy", "jid": "a@x", "from": "a@x"}, {"id": 2, "profileId": 3, "kind": "buddy", "jid": "b@x", "from": "b@x", "alerted": 1}], "conversations": [{"unread": 5}]})";
  auto& a = f.make();
  ASSERT_TRUE(f.refresh());
  EXPECT_EQ(a.unread_count(), 2 + 1 + 2 + 5);
  EXPECT_EQ(a.missed_count(), 3);
  EXPECT_EQ(a.voicemail_count(), 4);
  EXPECT_TRUE(a.voicemail_waiting());
  ASSERT_EQ(a.pending_invitations().size(), 2u);
  EXPECT_TRUE(a.pending_invitations()[1].alerted);
  // A failing XMPP snapshot leaves the summary's sum alone.
  f.xmpp = "";
  ASSERT_TRUE(f.refresh());
  EXPECT_EQ(a.unread_count(), 3);
  EXPECT_TRUE(a.pending_invitations().empty());
}

TEST(ShellAttention, BusyDisposedAndBackgroundGates) {
  AttentionFixture f;
  f.summary({R"({"profileId": 4, "missed": 1, "voicemailWaiting": false})"});
  auto& a = f.make();
  const size_t before = f.base.channel.table().count("sipSimple");
  bool first = false, second = false;
  a.refresh(false, [&] { first = true; });
  a.refresh(false, [&] { second = true; });
  EXPECT_TRUE(second);  // dropped at once while the first runs
  ASSERT_TRUE(wait_for([&] { return first; }));
  EXPECT_EQ(f.base.channel.table().count("sipSimple"), before + 2);  // one pass: two summary reads
  a.set_foreground(false);
  a.realtimeChanged("rt_conversations");
  EXPECT_FALSE(a.refreshing());
  a.set_foreground(true);
  a.dispose();
  a.refresh();
  EXPECT_FALSE(a.refreshing());
}

TEST(ShellAttention, HostedFetchesAreThrottledUnlessForcedOrAnnounced) {
  AttentionFixture f;
  f.base.set_snapshot(kHosted);
  f.summary({R"({"profileId": 4, "hosted": true, "missed": 0, "voicemailWaiting": false})"});
  auto& a = f.make();
  ASSERT_TRUE(f.refresh());
  EXPECT_EQ(f.hosted_fetches.load(), 1);
  EXPECT_EQ(a.unread_count(), 5);
  EXPECT_EQ(a.voicemail_count(), 2);
  EXPECT_TRUE(a.voicemail_waiting());
  EXPECT_TRUE(a.pending_invitations().empty());
  f.now += std::chrono::seconds(14);
  ASSERT_TRUE(f.refresh());
  EXPECT_EQ(f.hosted_fetches.load(), 1);
  ASSERT_TRUE(f.refresh(true));
  EXPECT_EQ(f.hosted_fetches.load(), 2);
  f.now += std::chrono::seconds(1);
  a.realtimeChanged("rt_other");
  a.realtimeChanged("rt_voicemail");
  ASSERT_TRUE(wait_for([&] { return f.hosted_fetches.load() == 3 && !a.refreshing(); }));
  f.now += std::chrono::seconds(15);
  ASSERT_TRUE(f.refresh());
  EXPECT_EQ(f.hosted_fetches.load(), 4);
}

TEST(ShellAttention, AccountChangeBetweenTheSummaryReadsAppliesNothing) {
  AttentionFixture f;
  f.summary({R"({"profileId": 4, "missed": 1, "voicemailWaiting": false})"});
  auto& a = f.make();
  ASSERT_TRUE(f.refresh());
  EXPECT_EQ(a.missed_count(), 1);
  int notified = 0;
  QObject::connect(&a, &AttentionController::changed, [&] { ++notified; });
  f.summary({R"({"profileId": 4, "missed": 7, "voicemailWaiting": false})",
             R"({"profileId": 5, "missed": 7, "voicemailWaiting": false})"});
  ASSERT_TRUE(f.refresh());
  EXPECT_EQ(a.missed_count(), 1);
  EXPECT_EQ(notified, 0);
}

TEST(ShellAttention, SummaryWithoutVoicemailFlagReadsRegistrationStatus) {
  AttentionFixture f;
  f.summary({R"({"profileId": 4})"});
  f.base.channel.table().set_reply("registrationStatus",
                                   MethodReply::success(Value(ValueMap{{"voicemailWaiting", true}, {"voicemailCount", 6}})));
  auto& a = f.make();
  ASSERT_TRUE(f.refresh());
  EXPECT_EQ(f.base.channel.table().count("registrationStatus"), 1u);
  EXPECT_EQ(a.voicemail_count(), 6);
  EXPECT_TRUE(a.voicemail_waiting());
}

// A pass a second: one that brings the counts already shown notifies only
// that it ran, so the shell evaluates nothing again.
TEST(ShellAttention, APassThatChangesNothingOnlySaysItRan) {
  AttentionFixture f;
  f.summary({R"({"profileId": 4, "missed": 2, "voicemailWaiting": true, "voicemailCount": 1})"});
  auto& a = f.make();
  int changes = 0, passes = 0;
  QObject::connect(&a, &AttentionController::changed, [&] { ++changes; });
  QObject::connect(&a, &AttentionController::refreshed, [&] { ++passes; });
  ASSERT_TRUE(f.refresh());
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(f.refresh());
  ASSERT_TRUE(f.refresh());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(passes, 3);
  {
    std::lock_guard lock(f.mutex);
    f.xmpp = R"({"invitations": [{"id": "1", "profileId": 4, "kind": "room", "jid": "r@x"}], "conversations": []})";
  }
  ASSERT_TRUE(f.refresh());
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(a.unread_count(), 1);
  f.summary({R"({"profileId": 4, "missed": 3, "voicemailWaiting": true, "voicemailCount": 1})"});
  ASSERT_TRUE(f.refresh());
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(a.missed_count(), 3);
}

}  // namespace
}  // namespace quillon::ui
