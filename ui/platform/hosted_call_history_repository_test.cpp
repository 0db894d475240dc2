#include "ui/platform/hosted_call_history_repository.h"

#include <gtest/gtest.h>

#include <optional>

#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// A directory that answers the members given, or fails.
class ScriptedDirectory : public NativeHostedDirectoryRepository {
 public:
  std::optional<std::vector<TeamMember>> members;
  void directory(bool, ResultCallback<std::vector<TeamMember>> done) override {
    if (!members) return done(AppError::of(AppError::Kind::kHttp, "Hosted directory returned 500"));
    done(*members);
  }
  void self(ResultCallback<std::optional<TeamMember>> done) override { done(std::optional<TeamMember>()); }
  void heartbeat(ResultCallback<Ok> done) override { done(Ok{}); }
  void setAvailability(const std::string&, ResultCallback<Ok> done) override { done(Ok{}); }
  void branding(bool, ResultCallback<std::optional<AppBranding>> done) override {
    done(std::optional<AppBranding>());
  }
};

class HostedCallHistoryTest : public ::testing::Test {
 protected:
  void start(const json& routes) {
    ASSERT_TRUE(portal_.start(routes));
    channel_.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok-1")));
    HostedApiClient::Options options;
    options.tls = portal_.tls();
    api_ = std::make_unique<HostedApiClient>(
        [this](ProfilesCallback done) {
          done(std::vector<HostedProfile>{{true, "ext-7", portal_.base_url(), "100"}});
        },
        channel_.startup(), options);
    repo_ = std::make_unique<HostedCallHistoryRepository>(*api_, &directory_);
  }
  template <class T>
  Result<T> run(const std::function<void(ResultCallback<T>)>& call) {
    std::optional<Result<T>> out;
    call([&](Result<T> r) { out.emplace(std::move(r)); });
    EXPECT_TRUE(wait_for([&] { return out.has_value(); }));
    return out ? *out : Result<T>(AppError{});
  }
  std::vector<std::string> paths(const std::string& method) const {
    std::vector<std::string> out;
    for (const auto& r : portal_.requests())
      if (r["method"] == method) out.push_back(r["path"]);
    return out;
  }

  testing::ScriptedChannel channel_;
  testing::FakeHostedPortal portal_;
  ScriptedDirectory directory_;
  std::unique_ptr<HostedApiClient> api_;
  std::unique_ptr<HostedCallHistoryRepository> repo_;
};

TEST_F(HostedCallHistoryTest, GroupsTheRecordsPerContact) {
  const json calls = json::array({
      {{"peer", "sip:201@pbx.example"}, {"outgoing", false}, {"disposition", "no-answer"},
       {"startedAt", "2024-05-01T10:00:00Z"}, {"duration", 40}, {"cdrId", "a"}},
      {{"peer", "sip:100@pbx.example"}, {"outgoing", true}, {"disposition", "answered"}, {"cdrId", "own"}},
      {{"peer", "  "}, {"cdrId", "blank"}},
      {{"cdrId", "nopeer"}},
      {{"peer", "201"}, {"outgoing", false}, {"disposition", "answered"}, {"startedAt", "2024-05-01T12:00:00Z"},
       {"answeredAt", nullptr}, {"duration", 59.5}, {"recordingId", "r1"},
       {"review", {{"outcomeLabel", "Sale"}, {"note", "call back"}}}, {"cdrId", "b"}},
      {{"peer", "0777"}, {"outgoing", true}, {"disposition", "no-answer"}, {"startedAt", "2024-05-01T09:00:00Z"},
       {"answeredAt", "2024-05-01T09:00:04Z"}, {"duration", 59.4}},
      "not an object",
  });
  start({{"GET /call-history?limit=300", {{"json", {{"calls", calls}}}}}});
  directory_.members = std::vector<TeamMember>{TeamMember{.extension = "201", .display_name = " Alice ", .avatar_url = "https://a/p.png"}};
  const auto r = run<HostedCallHistory>([&](auto done) { repo_->recents(done); });
  ASSERT_TRUE(r.ok()) << r.error().message;
  const auto requests = portal_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/call-history?limit=300");
  EXPECT_EQ(requests[0]["headers"]["x-bv-member-token"], "tok-1");

  const auto& rows = r.value().rows;
  ASSERT_EQ(rows.size(), 2u);
  const RecentSummary& alice = rows[0];
  EXPECT_EQ(alice.id, 0);
  EXPECT_EQ(alice.number, "sip:201@pbx.example");  // the first record's, not the newest
  EXPECT_EQ(alice.name, " Alice ");
  EXPECT_EQ(alice.avatar_url, "https://a/p.png");
  EXPECT_EQ(alice.type, 2);
  EXPECT_EQ(alice.count, 2);
  EXPECT_TRUE(alice.has_missed);
  EXPECT_TRUE(alice.has_recording);
  ASSERT_EQ(alice.legs.size(), 2u);
  EXPECT_FALSE(alice.legs[0].duration_known);  // unanswered, 40 s
  EXPECT_EQ(alice.legs[0].duration, 40);
  EXPECT_EQ(alice.legs[1].duration, 60);  // 59.5
  EXPECT_TRUE(alice.legs[1].duration_known);
  // "answeredAt" null: the start plus the duration.
  EXPECT_EQ(alice.legs[1].ended_at->ms_since_epoch, alice.legs[1].date->ms_since_epoch + 60000);
  EXPECT_TRUE(alice.legs[1].recordings.empty());
  EXPECT_EQ(alice.legs[1].outcome_label, "Sale");
  EXPECT_EQ(alice.legs[1].note, "call back");
  const RecentSummary& out = rows[1];
  EXPECT_EQ(out.type, 0);
  EXPECT_FALSE(out.has_missed);
  EXPECT_EQ(out.legs[0].duration, 59);
  EXPECT_EQ(out.legs[0].ended_at->ms_since_epoch, parse_iso_date_time("2024-05-01T09:00:04Z")->ms_since_epoch + 59000);
  EXPECT_EQ(r.value().hosted_ids_by_row.at(0), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(r.value().hosted_ids_by_row.at(1).empty());

  // A failing directory read: no names, no failure.
  directory_.members.reset();
  const auto unnamed = run<HostedCallHistory>([&](auto done) { repo_->recents(done); });
  ASSERT_TRUE(unnamed.ok());
  EXPECT_EQ(unnamed.value().rows[0].name, "");
}

TEST_F(HostedCallHistoryTest, AnUnreadableAnswerTimeGivesNoEnd) {
  const json calls = json::array({{{"peer", "201"}, {"outgoing", true}, {"disposition", "answered"},
                                   {"startedAt", "2024-05-01T12:00:00Z"}, {"answeredAt", "soon after noon"},
                                   {"duration", 30}, {"cdrId", "a"}}});
  start({{"GET /call-history?limit=300", {{"json", {{"calls", calls}}}}}});
  const auto r = run<HostedCallHistory>([&](auto done) { repo_->recents(done); });
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(r.value().rows.size(), 1u);
  ASSERT_EQ(r.value().rows[0].legs.size(), 1u);
  EXPECT_TRUE(r.value().rows[0].legs[0].date.has_value());
  EXPECT_FALSE(r.value().rows[0].legs[0].ended_at.has_value());
}

TEST_F(HostedCallHistoryTest, AWrongTypeFailsTheWholeRead) {
  start({{"GET /call-history?limit=300",
          {{"json", {{"calls", {{{"peer", "201"}}, {{"peer", "202"}, {"outgoing", "yes"}}}}}}}}});
  directory_.members = std::vector<TeamMember>{};
  EXPECT_FALSE(run<HostedCallHistory>([&](auto done) { repo_->recents(done); }).ok());
}

TEST_F(HostedCallHistoryTest, DeletesOneAtATimeWithTheIdEncoded) {
  start({{"DELETE /call-history/2", {{"status", 500}}}, {"DELETE /call-history", {{"status", 204}}}});
  const auto r = run<Ok>([&](auto done) { repo_->deleteCalls({"a/b c!*'()~", "2", "3"}, done); });
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(paths("DELETE"), (std::vector<std::string>{"/call-history/a%2Fb%20c!*'()~", "/call-history/2"}));
  EXPECT_TRUE(run<Ok>([&](auto done) { repo_->deleteAll(done); }).ok());
  EXPECT_EQ(paths("DELETE").back(), "/call-history");
}

TEST_F(HostedCallHistoryTest, LastOutboundNumberIsTheNewestOutgoingPeer) {
  const json calls = json::array({
      {{"peer", "201"}, {"outgoing", true}, {"startedAt", "2024-05-01T10:00:00Z"}},
      {{"peer", " "}, {"outgoing", true}, {"startedAt", "2024-05-02T10:00:00Z"}},
      {{"peer", "sip:203@pbx"}, {"outgoing", true}, {"startedAt", "2024-05-01T11:00:00Z"}},
      {{"peer", "204"}, {"outgoing", false}, {"startedAt", "2024-05-03T10:00:00Z"}},
      // Only true counts as outgoing here; another type does not fail the read.
      {{"peer", "205"}, {"outgoing", "yes"}, {"disposition", 3}, {"startedAt", "2024-05-04T10:00:00Z"}},
  });
  start({{"GET /call-history?limit=300", {{"sequence", {{{"json", {{"calls", calls}}}},
                                                        {{"json", {{"calls", {{{"peer", "204"}}}}}}}}}}}});
  auto first = run<std::optional<std::string>>([&](auto done) { repo_->lastOutboundNumber(done); });
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), std::optional<std::string>("sip:203@pbx"));
  auto none = run<std::optional<std::string>>([&](auto done) { repo_->lastOutboundNumber(done); });
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());
}

TEST(UriComponent, KeepsOnlyTheUnreservedCharacters) {
  EXPECT_EQ(encode_uri_component("AZaz09-_.!~*'()"), "AZaz09-_.!~*'()");
  EXPECT_EQ(encode_uri_component("a/b c?#%é"), "a%2Fb%20c%3F%23%25%C3%A9");
}

}  // namespace
}  // namespace quillon::ui
