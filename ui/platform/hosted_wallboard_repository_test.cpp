#include "ui/platform/hosted_wallboard_repository.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <optional>

#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

std::string b64url(const std::string& bytes) {
  return QByteArray::fromStdString(bytes)
      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
      .toStdString();
}

std::string token_with(const std::string& payload_segment) { return "eyJhbGciOiJIUzI1NiJ9." + payload_segment + ".sig"; }
std::string token_of(const json& payload) { return token_with(b64url(payload.dump())); }
json grant(const std::string& token) { return {{"features", {"chat", "wallboard"}}, {"token", token}}; }

TEST(SupervisorGrant, ReadsTheFeatureAndTheUnsignedRole) {
  // {"member_role":"admin","n":"~~~"} has "+" and "/" in standard base64.
  const std::string standard =
      QByteArray(R"({"member_role":"admin","n":"~~~?"})").toBase64(QByteArray::OmitTrailingEquals).toStdString();
  ASSERT_NE(standard.find_first_of("+/"), std::string::npos);
  const std::string padded = QByteArray(R"({"member_role":"admin"})").toBase64(QByteArray::Base64UrlEncoding).toStdString();
  ASSERT_NE(padded.find('='), std::string::npos);
  struct Case {
    const char* what;
    json reply;
    bool granted;
  } cases[] = {
      {"admin", grant(token_of({{"member_role", "admin"}})), true},
      {"one segment", grant(b64url(json({{"member_role", "admin"}}).dump())), false},
      {"two segments", grant("h." + b64url(json({{"member_role", "admin"}}).dump())), true},
      {"more than three segments", grant(token_of({{"member_role", "admin"}}) + ".x.y"), true},
      {"Admin", grant(token_of({{"member_role", "Admin"}})), false},
      {"admin with a blank", grant(token_of({{"member_role", "admin "}})), false},
      {"no role", grant(token_of({{"role", "admin"}})), false},
      {"payload not an object", grant(token_of(json::array({"admin"}))), false},
      {"without the fill", grant(token_with(b64url(R"({"member_role":"admin"})"))), true},
      {"with the fill", grant(token_with(padded)), true},
      {"standard alphabet", grant(token_with(standard)), true},
      {"a length of 1 mod 4", grant(token_with(b64url(R"({"member_role":"admin"})") + "AA")), false},
      {"a character of neither alphabet", grant(token_with(b64url(R"({"member_role":"admin"})") + "*")), false},
      {"invalid UTF-8", grant(token_with(b64url("{\"member_role\":\"adm\xff\"}"))), false},
      {"invalid JSON", grant(token_with(b64url(R"({"member_role":"admin")"))), false},
      {"token not text", {{"features", {"wallboard"}}, {"token", 7}}, false},
      {"no token", {{"features", {"wallboard"}}}, false},
      {"no wallboard feature", {{"features", {"chat"}}, {"token", token_of({{"member_role", "admin"}})}}, false},
      {"features an object", {{"features", {{"wallboard", true}}}, {"token", token_of({{"member_role", "admin"}})}}, false},
      {"wallboard nested", {{"features", {{"wallboard"}}}, {"token", token_of({{"member_role", "admin"}})}}, false},
      {"null", nullptr, false},
      {"an array", json::array({grant(token_of({{"member_role", "admin"}}))}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(HostedWallboardRepository::supervisorGrant(c.reply), c.granted) << c.what;
}

TEST(WallboardCommand, ElevenMembersInOrderWithTheRowsTypes) {
  const json call = {{"callId", 41}, {"aUuid", "a-1"}, {"from", "201"}, {"to", "+15550100"}, {"slot", 7},
                     {"conferenceId", ""}};
  EXPECT_EQ(wallboardCommand("listen", call).dump(),
            R"({"action":"listen","callId":41,"targetUuid":"a-1","aUuid":"a-1","bUuid":null,"partyExtension":null,)"
            R"("target":null,"slot":null,"sub":null,"conferenceId":"","participantId":null})");
  EXPECT_EQ(wallboardCommand("park_b", call, std::nullopt, "7").dump(),
            R"({"action":"park_b","callId":41,"targetUuid":"a-1","aUuid":"a-1","bUuid":null,)"
            R"("partyExtension":"+15550100","target":null,"slot":"7","sub":null,"conferenceId":"","participantId":null})");
  EXPECT_EQ(wallboardCommand("transfer_a", call, std::nullopt, std::nullopt, std::nullopt, "305")["partyExtension"],
            "201");
  const json conference = {{"callId", "c-9"}, {"aUuid", "u"}, {"bUuid", "v"}, {"conferenceId", "conf-1"}};
  EXPECT_EQ(wallboardCommand("conference_record", conference, std::nullopt, std::nullopt, "start").dump(),
            R"({"action":"conference_record","callId":"c-9","targetUuid":"u","aUuid":"u","bUuid":"v",)"
            R"("partyExtension":null,"target":null,"slot":null,"sub":"start","conferenceId":"conf-1","participantId":null})");
  EXPECT_EQ(wallboardCommand("conference_mute", conference, "p-2")["participantId"], "p-2");
  // A row that is not an object gives nulls, never a crash.
  EXPECT_EQ(wallboardCommand("drop", json::array()).size(), 11u);
}

TEST(WallboardRows, KeepsTheObjectsOfAnArrayOnly) {
  const json snapshot = {{"agents", json::array({1, {{"extension", "201"}}, nullptr, {{"extension", "202"}}})},
                         {"queues", {{"name", "Sales"}}},
                         {"parked", nullptr}};
  const auto agents = wallboardRows(snapshot, "agents");
  ASSERT_EQ(agents.size(), 2u);
  EXPECT_EQ(agents[1]["extension"], "202");
  EXPECT_TRUE(wallboardRows(snapshot, "queues").empty());
  EXPECT_TRUE(wallboardRows(snapshot, "parked").empty());
  EXPECT_TRUE(wallboardRows(snapshot, "missing").empty());
  EXPECT_TRUE(wallboardRows(json::array(), "agents").empty());
  const json row = {{"waiting", 3.9}, {"onCall", "4"}, {"answered", -2.5}, {"slot", 12}, {"name", nullptr},
                    {"recording", "true"}, {"recordingCanStop", false}, {"recordingKnown", nullptr}};
  EXPECT_EQ(wallboardNumber(row, "waiting"), 3);
  EXPECT_EQ(wallboardNumber(row, "onCall"), 0);
  EXPECT_EQ(wallboardNumber(row, "answered"), -2);
  EXPECT_EQ(wallboardText(row, "slot"), "12");
  EXPECT_EQ(wallboardText(row, "name"), "");
  EXPECT_FALSE(wallboardFlag(row, "recording"));
  EXPECT_FALSE(wallboardCapability(row, "recordingCanStop"));
  EXPECT_TRUE(wallboardCapability(row, "recordingKnown"));
  EXPECT_TRUE(wallboardCapability(row, "recordingCanStart"));
}

class HostedWallboardTest : public ::testing::Test {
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
    repo_ = std::make_unique<HostedWallboardRepository>(*api_);
  }
  template <class T>
  Result<T> run(const std::function<void(WallboardRepository::Done<T>)>& call) {
    std::optional<Result<T>> out;
    call([&](Result<T> r) { out.emplace(std::move(r)); });
    EXPECT_TRUE(wait_for([&] { return out.has_value(); }));
    return out ? *out : Result<T>(AppError{});
  }
  Result<bool> can() {
    return run<bool>([this](auto done) { repo_->canSupervise(std::move(done)); });
  }
  Result<json> snapshot() {
    return run<json>([this](auto done) { repo_->snapshot(std::move(done)); });
  }
  Result<json> act(const ordered_json& command) {
    return run<json>([this, command](auto done) { repo_->act(command, std::move(done)); });
  }

  testing::ScriptedChannel channel_;
  testing::FakeHostedPortal portal_;
  std::unique_ptr<HostedApiClient> api_;
  std::unique_ptr<HostedWallboardRepository> repo_;
};

TEST_F(HostedWallboardTest, CanSuperviseAnswersTheGrantAndFailsWithTheRequest) {
  start({{"GET /realtime-token",
          {{"sequence", json::array({{{"json", grant(token_of({{"member_role", "admin"}}))}},
                                     {{"json", grant(token_of({{"member_role", "agent"}}))}},
                                     {{"body", ""}},
                                     {{"status", 403}, {"json", {{"error", "forbidden"}}}}})}}}});
  auto r = can();
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(r.value());
  r = can();
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value());
  r = can();
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.value());
  r = can();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, AppError::Kind::kHttp);
  EXPECT_NE(r.error().message.find("403"), std::string::npos);
  EXPECT_EQ(portal_.requests().back()["headers"]["x-bv-member-token"], "tok-1");
}

TEST_F(HostedWallboardTest, SnapshotMustBeAnObject) {
  start({{"GET /supervisor/snapshot",
          {{"sequence", json::array({{{"json", {{"queues", json::array()}}}},
                                     {{"body", ""}},
                                     {{"json", json::array()}},
                                     {{"status", 403}}})}}}});
  auto r = snapshot();
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(r.value().contains("queues"));
  for (int i = 0; i < 2; ++i) {
    r = snapshot();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, kInvalidWallboardResponse);
  }
  r = snapshot();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, AppError::Kind::kHttp);
}

TEST_F(HostedWallboardTest, ActSendsTheCommandAsItIsAndAcceptsOnlyOkTrue) {
  struct Case {
    json reply;
    std::optional<std::string> error;  // none: accepted
  } cases[] = {
      {{{"ok", true}}, std::nullopt},
      {{{"ok", true}, {"recording", true}}, std::nullopt},
      {{{"ok", true}, {"a", {{"mos", 4.3}}}}, std::nullopt},
      {{{"ok", false}}, std::string(kSupervisorActionFailed)},
      {{{"ok", false}, {"error", nullptr}}, std::string(kSupervisorActionFailed)},
      {{{"ok", false}, {"error", "Call is gone"}}, std::string("Call is gone")},
      {{{"ok", "true"}}, std::string(kSupervisorActionFailed)},
      {json::array({{{"ok", true}}}), std::string(kInvalidSupervisorResponse)},
      {"ok", std::string(kInvalidSupervisorResponse)},
  };
  json steps = json::array();
  for (const auto& c : cases) steps.push_back({{"json", c.reply}});
  steps.push_back({{"body", ""}});
  start({{"POST /supervise", {{"sequence", steps}}}});
  const ordered_json command = wallboardCommand("record", {{"callId", 41}, {"aUuid", "a-1"}, {"slot", "3"}},
                                                std::nullopt, "3", "start");
  for (const auto& c : cases) {
    const auto r = act(command);
    EXPECT_EQ(r.ok(), !c.error) << c.reply.dump();
    if (r.ok()) EXPECT_EQ(r.value(), c.reply);
    if (!r.ok() && c.error) EXPECT_EQ(r.error().message, *c.error) << c.reply.dump();
  }
  const auto empty = act(command);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, kInvalidSupervisorResponse);
  const auto requests = portal_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0]["body"],
            R"({"action":"record","callId":41,"targetUuid":"a-1","aUuid":"a-1","bUuid":null,"partyExtension":null,)"
            R"("target":null,"slot":"3","sub":"start","conferenceId":null,"participantId":null})");
  EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json; charset=utf-8");
}

}  // namespace
}  // namespace quillon::ui
