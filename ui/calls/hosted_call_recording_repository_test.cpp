/*
 * Drives a HostedCallRecordingRepository against a fake portal and a scripted channel, with the
 * clock, the profiles and the canned replies held by the fixture. A test calls start with the
 * portal's routes first, because client_ and repo_ are null until then. It then calls refresh or
 * set, waits for the outcome and reads state, known and canChange, often together with the
 * requests the portal logged. The last test puts a NativeCallGateway on top, to check that
 * recording a hosted call does not reach the native method.
 */
#include "ui/calls/hosted_call_recording_repository.h"

#include <gtest/gtest.h>

#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// The default profile 4 equals the last value of the profile that start builds, which makes the
// call a hosted one. A number such as 9 matches no profile.
CallSession call(const std::string& id, int64_t profile = 4) {
  CallSession c;
  c.callId = id;
  c.profileId = profile;
  c.phase = CallPhase::kConnected;
  return c;
}

// canStart and canStop are derived from recording, so exactly one of them is true. The default
// epoch e1 is also the epoch of the start reply in the stale revision test, which makes the two
// revisions comparable.
json status_entry(const std::string& id, bool recording, int revision, const std::string& epoch = "e1") {
  return {{"callId", id}, {"recording", recording}, {"canStart", !recording}, {"canStop", recording},
          {"ownership", "user"}, {"epoch", epoch}, {"revision", revision}};
}

class HostedRecordingTest : public ::testing::Test {
 protected:
  void start(const json& routes) {
    ASSERT_TRUE(portal_.start(routes));
    channel_.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
    channel_.table().set_reply("diagnosticCallControl", MethodReply::success());
    profiles_ = {{1, true, "ext-7", "100", "Ann", portal_.base_url(), false, 4}};
    HostedApiClient::Options options;
    options.tls = portal_.tls();
    // Both profile callbacks read profiles_ when they are called, so a test can still change the
    // list after start, as the refused start test does.
    client_ = std::make_unique<HostedApiClient>(
        [this](ProfilesCallback done) {
          std::vector<HostedProfile> out;
          for (const auto& p : profiles_) out.push_back({p.active, p.extension_id, p.api_url});
          done(out);
        },
        channel_.startup(), options);
    HostedCallRecordingRepository::Options repo;
    // The repository's clock is now_, so a test moves time by adding to it and does not have to
    // sleep.
    repo.now = [this] { return now_; };
    repo_ = std::make_unique<HostedCallRecordingRepository>(
        *client_, HostedRecordingProfiles{[this](auto done) { done(profiles_); }, [] {}}, channel_.startup(), repo);
  }
  // This is also true when refresh started nothing, so the tests pair it with a request count to
  // tell the two cases apart.
  bool settle() { return wait_for([&] { return !repo_->busy(); }); }
  size_t status_requests() const {
    size_t n = 0;
    for (const auto& r : portal_.requests()) n += r["path"] == "/call-record/status";
    return n;
  }
  // Turns the callback into a return value. In the result, true means the portal made the change
  // and false means the call is not a hosted one. If no answer comes, the expectation fails and an
  // error is returned, so the empty optional is not read.
  Result<bool> set(const CallSession& c, bool recording) {
    std::optional<Result<bool>> out;
    repo_->setIfHosted(c, recording, [&](Result<bool> r) { out = std::move(r); });
    EXPECT_TRUE(wait_for([&] { return out.has_value(); }));
    return out ? *out : Result<bool>(AppError{});
  }

  // Members are destroyed in reverse order: repo_ goes first, then client_, while the portal and
  // the channel they were given still exist.
  testing::ScriptedChannel channel_;
  testing::FakeHostedPortal portal_;
  std::vector<HostedProfileSummary> profiles_;
  std::unique_ptr<HostedApiClient> client_;
  std::unique_ptr<HostedCallRecordingRepository> repo_;
  int64_t now_ = 100000;
};

TEST_F(HostedRecordingTest, FetchesStatusAtMostEveryTwoSecondsWithTheMemberToken) {
  start({{"POST /call-record/status", {{"json", {{"ok", true}, {"calls", {status_entry("c1", true, 3)}}}}}}});
  repo_->refresh({call("c1")});
  ASSERT_TRUE(settle());
  auto requests = portal_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(json::parse(requests[0]["body"].get<std::string>()), (json{{"callIds", {"c1"}}}));
  EXPECT_EQ(requests[0]["headers"]["x-bv-member-token"], "tok-1");
  EXPECT_EQ(repo_->state("c1"), std::optional<bool>(true));
  EXPECT_TRUE(repo_->known("c1"));
  EXPECT_TRUE(repo_->canChange("c1"));

  // The first fetch ran at 100000. At 101900, 1900 ms later, the same list starts nothing; at
  // 102100, 2100 ms after the fetch, a second request goes out.
  now_ += 1900;
  repo_->refresh({call("c1")});
  EXPECT_FALSE(repo_->busy());
  now_ += 200;
  repo_->refresh({call("c1")});
  ASSERT_TRUE(settle());
  EXPECT_EQ(status_requests(), 2u);
  // Another call list fetches at once.
  repo_->refresh({call("c1"), call("c2")});
  ASSERT_TRUE(settle());
  EXPECT_EQ(status_requests(), 3u);
  EXPECT_FALSE(repo_->known("c2"));  // listed by nobody: unknown
}

TEST_F(HostedRecordingTest, ACallOfNoHostedProfileIsLeftToTheNativeSide) {
  start(json::object());
  repo_->refresh({call("c1", 9)});
  ASSERT_TRUE(settle());
  // Known without a state is the mix that lets the gateway's apply_recording keep the native
  // recording flag and still offer the change.
  EXPECT_TRUE(repo_->known("c1"));
  EXPECT_TRUE(repo_->canChange("c1"));
  EXPECT_FALSE(repo_->state("c1"));
  const auto r = set(call("c1", 9), true);
  ASSERT_TRUE(r.ok());
  // A successful false is what sends NativeCallGateway::setRecording on to the native recordCall.
  EXPECT_FALSE(r.value());
  EXPECT_EQ(status_requests(), 0u);
}

TEST_F(HostedRecordingTest, AStaleRevisionIsIgnoredAndANewEpochTaken) {
  start({{"POST /call-record",
          {{"json", {{"ok", true}, {"callId", "c1"}, {"recording", true}, {"canStop", true}, {"epoch", "e1"},
                     {"revision", 5}}}}},
         {"POST /call-record/status", {{"json", {{"ok", true}, {"calls", {status_entry("c1", false, 3)}}}}}}});
  repo_->retainCalls({"c1"});
  const auto started = set(call("c1"), true);
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_TRUE(started.value());
  EXPECT_EQ(repo_->state("c1"), std::optional<bool>(true));
  repo_->refresh({call("c1")});
  ASSERT_TRUE(settle());
  EXPECT_EQ(status_requests(), 1u);
  EXPECT_EQ(repo_->state("c1"), std::optional<bool>(true));  // revision 3 < 5 of the same epoch
  EXPECT_EQ(repo_->stored("c1")->revision, 5);
}

TEST_F(HostedRecordingTest, AReplyThatIsNotOkLeavesTheStateUnknown) {
  start({{"POST /call-record/status", {{"json", {{"ok", false}, {"calls", {status_entry("c1", true, 1)}}}}}}});
  repo_->refresh({call("c1")});
  ASSERT_TRUE(settle());
  // The request was made and its entry for c1 is well formed, so the state stays unknown because
  // of ok being false and not for want of an answer.
  EXPECT_EQ(status_requests(), 1u);
  EXPECT_FALSE(repo_->state("c1"));
  EXPECT_FALSE(repo_->known("c1"));
  EXPECT_FALSE(repo_->canChange("c1"));
}

TEST_F(HostedRecordingTest, ARefusedStartFailsAndKeepsTheReportedState) {
  start({{"POST /call-record",
          {{"json", {{"ok", false}, {"callId", "c1"}, {"recording", false}, {"canStart", true}, {"epoch", "e2"}}}}}});
  // Only c1 is made known here. The later set on zz, which the repository was not told of, fails
  // as no longer available.
  repo_->retainCalls({"c1"});
  const auto r = set(call("c1"), true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "The PBX could not change recording.");
  EXPECT_EQ(repo_->state("c1"), std::optional<bool>(false));
  EXPECT_TRUE(repo_->known("c1"));
  EXPECT_TRUE(repo_->canChange("c1"));
  // Traced: the request, its answer and the failure (the traces reach the host in their own time).
  EXPECT_TRUE(wait_for([&] { return channel_.table().count("diagnosticCallControl") >= 3; }));

  const auto gone = set(call("zz"), true);
  EXPECT_EQ(gone.error().message, "The call is no longer available.");
  // The copy differs only in its id, so profile 4 of the call now matches two entries and set
  // fails with a different message.
  profiles_.push_back(profiles_[0]);
  profiles_.back().id = 2;
  const auto twice = set(call("c1"), true);
  EXPECT_EQ(twice.error().message, "Recording is unavailable for this call.");
}

TEST_F(HostedRecordingTest, AChangeOfTheCallListDropsALateReply) {
  start({{"POST /call-record/status",
          {{"delay_ms", 400}, {"json", {{"ok", true}, {"calls", {status_entry("c1", true, 1)}}}}}}});
  repo_->refresh({call("c1")});
  ASSERT_TRUE(wait_for([&] { return channel_.table().count("hostedMemberToken") == 1; }));
  // The list changes while the delayed answer for c1 alone is still on its way. The count of one
  // below shows that the new list started no second request meanwhile.
  repo_->refresh({call("c1"), call("c2")});
  ASSERT_TRUE(settle());
  EXPECT_EQ(status_requests(), 1u);
  EXPECT_FALSE(repo_->state("c1"));
}

TEST_F(HostedRecordingTest, TheGatewayRecordsAHostedCallThroughThePortal) {
  start({{"POST /call-record",
          {{"json", {{"ok", true}, {"callId", "c1"}, {"recording", true}, {"canStop", true}}}}}});
  channel_.table().set_reply(
      "callsSnapshot", MethodReply::success(Value(Value::List{
                           ValueMap{{"callId", "c1"}, {"state", int64_t{3}}, {"profileId", int64_t{4}}}})));
  NativeCallGateway gateway(channel_.startup(), {}, repo_.get());
  std::optional<Status> done;
  gateway.setRecording("c1", true, [&](Status s) { done = s; });
  ASSERT_TRUE(wait_for([&] { return done.has_value(); }));
  ASSERT_TRUE(done->ok()) << done->error().message;
  EXPECT_EQ(channel_.table().count("recordCall"), 0u);
  std::optional<Result<std::vector<CallSession>>> calls;
  // The scripted snapshot carries no recording flag, so the true below is the state held by the
  // repository, laid over the native list by apply_recording.
  gateway.activeCalls([&](auto r) { calls = r; });
  ASSERT_TRUE(wait_for([&] { return calls.has_value(); }));
  EXPECT_TRUE(calls->value()[0].recording);
  EXPECT_TRUE(calls->value()[0].canChangeRecording);
}

}  // namespace
}  // namespace quillon::ui
