/*
 * Runs HostedCallOutcomes against a fake portal and a scripted channel and checks which calls
 * become candidates, when a lookup goes out and what is left as a draft. The fixture's start()
 * builds the tracker from the portal's routes, and set_calls(), profiles_ and last_ended_ decide
 * what the next pass sees. A test typically lists a call in one pass, takes it off the list and
 * runs another, because the lookup waits until the call is gone. Results are read from the
 * portal's request log and the tracker's drafts, candidates and handled ids.
 */
#include "ui/calls/hosted_call_outcomes.h"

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

// The defaults describe a call that qualifies: outgoing, not an observer, and on profile 4 like
// the fixture's only profile. Tests override one argument to disqualify it.
Value call_map(const std::string& id, int64_t profile = 4, bool incoming = false, bool observer = false) {
  return Value(ValueMap{{"callId", id}, {"state", 3}, {"incoming", incoming}, {"remote", "201"},
                        {"profileId", profile}, {"observer", observer}});
}

// A null review leaves the key out, which is the answer that produces a draft; an answer with a
// review settles the call without one.
json lookup_answer(const std::string& cdr, const json& review = nullptr) {
  json call{{"cdrId", cdr}, {"callee", "201"}};
  if (!review.is_null()) call["review"] = review;
  return {{"promptEnabled", true}, {"call", call}};
}

class HostedCallOutcomesTest : public ::testing::Test {
 protected:
  // Has to run before any other helper, since the profile needs the portal's URL and the client
  // its TLS settings.
  void start(const json& routes) {
    ASSERT_TRUE(portal_.start(routes));
    channel_.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
    set_calls({});
    profiles_ = {{1, true, "ext-7", "100", "Ann", portal_.base_url(), false, 4}};
    HostedApiClient::Options options;
    options.tls = portal_.tls();
    client_ = std::make_unique<HostedApiClient>([](ProfilesCallback done) { done(std::vector<HostedProfile>()); },
                                                channel_.startup(), options);
    // Both callbacks read the fixture members when called, so assigning profiles_ or last_ended_
    // takes effect on the next pass. The one-hour interval keeps the timer from adding passes of
    // its own.
    outcomes_ = std::make_unique<HostedCallOutcomes>(
        *client_, gateway_, [this](auto done) { done(profiles_); },
        [this](auto done) { done(last_ended_); }, std::chrono::hours(1));
  }
  // Only replaces the scripted reply; the tracker notices at its next read.
  void set_calls(Value::List calls) {
    channel_.table().set_reply("callsSnapshot", MethodReply::success(Value(std::move(calls))));
  }
  // One whole pass.
  void pass() {
    // A skipped pass also sets done, so returning from here does not prove that anything was read.
    bool done = false;
    outcomes_->refresh([&] { done = true; });
    ASSERT_TRUE(wait_for([&] { return done; }));
  }
  // Paths of all requests the portal received, in order and with their query, so an empty result
  // means that no request went out.
  std::vector<std::string> lookups() const {
    std::vector<std::string> paths;
    for (const auto& r : portal_.requests()) paths.push_back(r["path"]);
    return paths;
  }

  // Declaration order matters: gateway_ is built from channel_, and outcomes_ comes last so that
  // it is destroyed before the client and gateway it refers to.
  testing::ScriptedChannel channel_;
  testing::FakeHostedPortal portal_;
  NativeCallGateway gateway_{channel_.startup()};
  std::vector<HostedProfileSummary> profiles_;
  std::optional<CallSession> last_ended_;
  std::unique_ptr<HostedApiClient> client_;
  std::unique_ptr<HostedCallOutcomes> outcomes_;
};

TEST(OutcomeProfile, OnlyAnOutgoingCallOfExactlyOneUsableProfile) {
  const HostedProfileSummary ann{1, true, "ext-7", "100", "Ann", "https://pbx.example", false, 4};
  HostedProfileSummary no_url = ann;
  no_url.api_url.clear();
  CallSession call;
  call.profileId = 4;
  EXPECT_EQ(outcomeProfile(call, {ann}), ann);
  // A profile without a URL does not count as a claim, so ann is still the single owner.
  EXPECT_EQ(outcomeProfile(call, {ann, no_url}), ann);
  EXPECT_FALSE(outcomeProfile(call, {ann, ann}));  // two claim it
  EXPECT_FALSE(outcomeProfile(call, {no_url}));
  CallSession incoming = call;
  incoming.direction = CallDirection::kIncoming;
  CallSession observer = call;
  observer.observer = true;
  CallSession other = call;
  other.profileId = 9;
  CallSession none = call;
  none.profileId = 0;
  for (const auto& c : {incoming, observer, other, none}) EXPECT_FALSE(outcomeProfile(c, {ann})) << c.profileId;
}

TEST_F(HostedCallOutcomesTest, LooksUpOnceTheCallLeftTheListAndQueuesADraft) {
  start({{"GET /call-outcomes/lookup?sipCallId=a+b", {{"json", lookup_answer("r/1")}}}});
  // Only "a b" qualifies: the others are incoming, observed, or on profile 9, which no profile
  // owns.
  set_calls({call_map("a b"), call_map("in", 4, true), call_map("obs", 4, false, true), call_map("x", 9)});
  pass();
  pass();  // still listed: never asked
  EXPECT_TRUE(lookups().empty());
  EXPECT_TRUE(outcomes_->hasActiveCalls());
  EXPECT_TRUE(outcomes_->isCandidate("a b"));
  EXPECT_FALSE(outcomes_->isCandidate("in"));
  EXPECT_FALSE(outcomes_->isCandidate("obs"));
  EXPECT_FALSE(outcomes_->isCandidate("x"));

  set_calls({});
  pass();
  // The space in the id arrives as a plus sign.
  EXPECT_EQ(lookups(), std::vector<std::string>{"/call-outcomes/lookup?sipCallId=a+b"});
  EXPECT_EQ(portal_.requests()[0]["headers"]["x-bv-member-token"], "tok-1");
  EXPECT_FALSE(outcomes_->hasActiveCalls());
  ASSERT_EQ(outcomes_->drafts().size(), 1u);
  const auto& draft = *outcomes_->drafts()[0];
  EXPECT_EQ(draft.profile, profiles_[0]);
  EXPECT_EQ(draft.cdrId(), "r/1");
  EXPECT_EQ(draft.call["callee"], "201");
  EXPECT_FALSE(draft.outcomeId);
  EXPECT_EQ(draft.note, "");
  EXPECT_EQ(draft.version(), 0);
  EXPECT_TRUE(outcomes_->handled("a b"));
  pass();
  EXPECT_EQ(lookups().size(), 1u);  // settled

  outcomes_->complete(outcomes_->drafts()[0]);
  EXPECT_TRUE(outcomes_->drafts().empty());
}

TEST_F(HostedCallOutcomesTest, AnswersThatSettleAndAnswersThatAreRetried) {
  start({{"GET /call-outcomes/lookup?sipCallId=reviewed", {{"json", lookup_answer("r1", {{"version", 3}})}}},
         {"GET /call-outcomes/lookup?sipCallId=off", {{"json", {{"promptEnabled", false}}}}},
         {"GET /call-outcomes/lookup?sipCallId=numeric",
          {{"json", {{"promptEnabled", true}, {"call", {{"cdrId", 12}}}}}}},
         {"GET /call-outcomes/lookup?sipCallId=empty", {{"json", lookup_answer("")}}},
         {"GET /call-outcomes/lookup?sipCallId=list", {{"json", json::array()}}},
         {"GET /call-outcomes/lookup?sipCallId=down", {{"status", 503}, {"body", "busy"}}}});
  // Once these calls are gone, the first two answers settle and the other four, with a numeric or
  // empty cdrId, a list instead of an object, or status 503, are retried.
  set_calls({call_map("reviewed"), call_map("off"), call_map("numeric"), call_map("empty"), call_map("list"),
             call_map("down")});
  pass();
  set_calls({});
  pass();
  EXPECT_TRUE(outcomes_->drafts().empty());
  EXPECT_TRUE(outcomes_->handled("reviewed"));
  EXPECT_TRUE(outcomes_->handled("off"));
  for (const char* retried : {"numeric", "empty", "list", "down"}) {
    EXPECT_TRUE(outcomes_->isCandidate(retried)) << retried;
    EXPECT_FALSE(outcomes_->handled(retried)) << retried;
  }
  // Up to sixty lookups each, then never again.
  for (int i = 1; i < HostedCallOutcomes::kMaxLookups + 3; ++i) pass();
  // The pass above made lookup 1 and the loop adds 62 passes, 63 in all. Lookups stop at 60, so
  // the last three passes show that nothing more is sent.
  size_t down = 0;
  for (const auto& path : lookups()) down += path == "/call-outcomes/lookup?sipCallId=down";
  EXPECT_EQ(down, size_t(HostedCallOutcomes::kMaxLookups));
  EXPECT_TRUE(outcomes_->handled("down"));
  EXPECT_TRUE(outcomes_->handled("numeric"));
  // Two settled calls with one lookup each and four retried ones with 60 each: 2 + 240 = 242.
  EXPECT_EQ(lookups().size(), 2u + 4u * HostedCallOutcomes::kMaxLookups);
}

TEST_F(HostedCallOutcomesTest, ARemovedProfileDropsItsCandidatesAndDrafts) {
  start({{"GET /call-outcomes/lookup?sipCallId=c1", {{"json", lookup_answer("r1")}}}});
  set_calls({call_map("c1"), call_map("c2")});
  pass();
  // c1 leaves first and becomes a draft while c2 stays a candidate, so clearing the profiles below
  // tests both kinds at once.
  set_calls({call_map("c2")});
  pass();
  ASSERT_EQ(outcomes_->drafts().size(), 1u);
  // The shared pointer keeps the draft alive after the tracker has dropped it.
  const auto kept = outcomes_->drafts()[0];
  set_calls({});
  profiles_.clear();
  int notices = 0;
  QObject::connect(outcomes_.get(), &HostedCallOutcomes::changed, [&] { ++notices; });
  pass();
  EXPECT_TRUE(outcomes_->drafts().empty());
  EXPECT_FALSE(outcomes_->isCandidate("c2"));
  EXPECT_EQ(lookups().size(), 1u);
  EXPECT_GE(notices, 1);
  outcomes_->complete(kept);  // already gone: nothing breaks
}

// The first pass records "before" as already ended, and the second sees the same id, so neither
// asks. A different id is news and is looked up in the very pass that finds it.
TEST_F(HostedCallOutcomesTest, TheFirstPassOnlyNotesTheLastEndedCall) {
  start({{"GET /call-outcomes/lookup?sipCallId=before", {{"json", lookup_answer("r0")}}},
         {"GET /call-outcomes/lookup?sipCallId=after", {{"json", lookup_answer("r1")}}}});
  CallSession ended;
  ended.callId = "before";
  ended.profileId = 4;
  last_ended_ = ended;
  pass();
  pass();
  EXPECT_TRUE(lookups().empty());
  ended.callId = "after";
  last_ended_ = ended;
  pass();
  EXPECT_EQ(lookups(), std::vector<std::string>{"/call-outcomes/lookup?sipCallId=after"});
  ASSERT_EQ(outcomes_->drafts().size(), 1u);
  EXPECT_EQ(outcomes_->drafts()[0]->cdrId(), "r1");
}

TEST_F(HostedCallOutcomesTest, PushedListsSetTheActiveFlagAndRunAPass) {
  start({{"GET /call-outcomes/lookup?sipCallId=c1", {{"json", lookup_answer("r1")}}}});
  set_calls({call_map("c1")});
  outcomes_->start();
  ASSERT_TRUE(wait_for([&] { return outcomes_->isCandidate("c1") && !outcomes_->refreshing(); }));
  // The reply is emptied before the push, so the pass that the push starts does not find c1 still
  // listed.
  set_calls({});
  gateway_.acceptCallCollectionSnapshot(Value(Value::List{}));
  ASSERT_TRUE(wait_for([&] { return outcomes_->drafts().size() == 1; }));
  EXPECT_FALSE(outcomes_->hasActiveCalls());
  outcomes_->dispose();
  // After dispose() a pushed list with an active call must leave the flag as it was.
  gateway_.acceptCallCollectionSnapshot(Value(Value::List{call_map("c2")}));
  pass();  // disposed: skipped
  EXPECT_FALSE(outcomes_->hasActiveCalls());
}

}  // namespace
}  // namespace quillon::ui
