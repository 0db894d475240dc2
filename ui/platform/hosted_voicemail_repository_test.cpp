#include "ui/platform/hosted_voicemail_repository.h"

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

class HostedVoicemailTest : public ::testing::Test {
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
    repo_ = std::make_unique<HostedVoicemailRepository>(*api_);
  }
  template <class T>
  Result<T> run(const std::function<void(ResultCallback<T>)>& call) {
    std::optional<Result<T>> out;
    call([&](Result<T> r) { out.emplace(std::move(r)); });
    EXPECT_TRUE(wait_for([&] { return out.has_value(); }));
    return out ? *out : Result<T>(AppError{});
  }
  Result<VoicemailInbox> inbox() {
    return run<VoicemailInbox>([this](auto done) { repo_->inbox(std::move(done)); });
  }

  testing::ScriptedChannel channel_;
  testing::FakeHostedPortal portal_;
  std::unique_ptr<HostedApiClient> api_;
  std::unique_ptr<HostedVoicemailRepository> repo_;
};

TEST_F(HostedVoicemailTest, ReadsTheInboxWithTheMemberToken) {
  start({{"GET /voicemails?limit=200",
          {{"json",
            {{"unread", 3},
             {"voicemails",
              json::array({{{"voicemailId", ""}, {"caller", "201"}},
                           {{"voicemailId", "v1"}, {"mailbox", "100"}, {"caller", "201"}, {"callerName", ""},
                            {"duration", 61.9}, {"createdAt", "not a date"}},
                           {{"voicemailId", "v2"}, {"callerName", "Ann"}, {"listened", true},
                            {"createdAt", "2024-05-01T10:00:00Z"}},
                           {{"voicemailId", "v3"}, {"caller", nullptr}},
                           "not an object"})}}}}}});
  const auto r = inbox();
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value().unread, 3);
  const auto& v = r.value().voicemails;
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].voicemailId, "v1");
  EXPECT_EQ(v[0].duration_seconds, 61);
  EXPECT_FALSE(v[0].listened);
  EXPECT_FALSE(v[0].createdAt.has_value());
  EXPECT_EQ(v[0].displayName(), "201");
  EXPECT_EQ(v[0].mailbox, "100");
  EXPECT_EQ(v[1].displayName(), "Ann");
  EXPECT_TRUE(v[1].listened);
  EXPECT_TRUE(v[1].createdAt.has_value());
  EXPECT_EQ(v[2].displayName(), "");
  const auto requests = portal_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["x-bv-member-token"], "tok-1");
}

TEST_F(HostedVoicemailTest, OddRepliesGiveAnEmptyInboxAndWrongTypesFailIt) {
  struct Case {
    json body;
    bool ok;
  };
  const std::vector<Case> cases = {
      {json::array({{{"voicemailId", "v1"}}}), true},
      {{{"unread", 2}, {"things", json::array({{{"voicemailId", "v1"}}})}}, true},
      {{{"unread", nullptr}}, true},
      {{{"voicemails", json::array({{{"voicemailId", "v1"}, {"listened", "no"}}})}}, false},
      {{{"voicemails", json::array({{{"voicemailId", "v1"}, {"caller", 201}}})}}, false},
      {{{"voicemails", json::array({{{"voicemailId", "v1"}, {"duration", "61"}}})}}, false},
      {{{"unread", "3"}, {"voicemails", json::array()}}, false},
  };
  json routes = {{"GET /voicemails?limit=200", {{"sequence", json::array()}}}};
  for (const auto& c : cases) routes["GET /voicemails?limit=200"]["sequence"].push_back({{"json", c.body}});
  start(routes);
  for (const auto& c : cases) {
    const auto r = inbox();
    EXPECT_EQ(r.ok(), c.ok) << c.body.dump();
    if (c.ok && r.ok()) {
      EXPECT_TRUE(r.value().voicemails.empty()) << c.body.dump();
      EXPECT_EQ(r.value().unread, c.body.is_object() && c.body.contains("unread") && c.body["unread"].is_number()
                                      ? c.body["unread"].get<int64_t>()
                                      : 0);
    }
  }
}

TEST_F(HostedVoicemailTest, MarksListenedWithTheIdAsOnePathComponent) {
  start({{"PUT /voicemails/a%2Fb/read", {{"json", json::object()}}},
         {"PUT /voicemails/gone/read", {{"status", 404}}}});
  EXPECT_TRUE(run<Ok>([this](auto done) { repo_->markListened("a/b", std::move(done)); }).ok());
  EXPECT_FALSE(run<Ok>([this](auto done) { repo_->markListened("gone", std::move(done)); }).ok());
  const auto requests = portal_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["path"], "/voicemails/a%2Fb/read");
  EXPECT_EQ(json::parse(requests[0]["body"].get<std::string>()), json({{"listened", true}}));
}

TEST_F(HostedVoicemailTest, TheAudioAddressMustBeAText) {
  start({{"GET /voicemails/v1/audio", {{"json", {{"url", "https://cdn.example/v1.wav"}}}}},
         {"GET /voicemails/empty/audio", {{"json", {{"url", ""}}}}},
         {"GET /voicemails/none/audio", {{"json", json::object()}}},
         {"GET /voicemails/list/audio", {{"json", json::array({"https://cdn.example/x"})}}},
         {"GET /voicemails/number/audio", {{"json", {{"url", 7}}}}},
         {"GET /voicemails/denied/audio", {{"status", 403}}}});
  auto url = [this](const std::string& id) {
    return run<std::string>([&](auto done) { repo_->audioUrl(id, std::move(done)); });
  };
  const auto ok = url("v1");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value(), "https://cdn.example/v1.wav");
  for (const char* id : {"empty", "none", "list"}) {
    const auto r = url(id);
    ASSERT_FALSE(r.ok()) << id;
    EXPECT_EQ(r.error().message, kVoicemailAudioUrlUnavailable) << id;
  }
  const auto number = url("number");
  ASSERT_FALSE(number.ok());
  EXPECT_NE(number.error().message, kVoicemailAudioUrlUnavailable);
  EXPECT_EQ(url("denied").error().kind, AppError::Kind::kHttp);
}

}  // namespace
}  // namespace quillon::ui
