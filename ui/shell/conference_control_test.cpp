// The container's call gateway controls a hosted conference through the
// provider's portal, and only while the call is a listed conference.

#include <gtest/gtest.h>

#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/fake_hosted_portal.h"

namespace quillon::ui {
namespace {

using testing::ShellFixture;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// Runs one roster read, one mute and one refused end through the gateway, then checks what the
// portal was really sent.
TEST(ContainerConferenceControl, TheGatewaysRosterActionsReachTheHostedPortal) {
  testing::FakeHostedPortal portal;
  ASSERT_TRUE(portal.start(
      {{"POST /call-conference", {{"json", {{"ok", true}}}}},
       {"GET /directory",
        {{"json", {{"items", nlohmann::json::array({{{"extensionId", "e-2"}, {"extension", "201"}, {"displayName", "Bob Team"}}})}}}}}}));
  ShellFixture f;
  AppDependenciesOptions options;
  options.snapshots.retry_delay = std::chrono::milliseconds(1);
  options.folders = {f.dir.filePath("s").toStdString(), f.dir.filePath("c").toStdString()};
  options.hosted_api.tls = portal.tls();
  // Replaces the fixture's dependencies before the snapshot and calls are set, so the gateway
  // under test uses the portal's TLS settings and the short retry delay.
  f.deps = AppDependencies::production(f.channel.startup(), *f.store, options);
  f.channel.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok")));
  std::string snapshot = testing::account_snapshot();
  // 20 is the length of the text "hostedProfiles": [] with its quotes, so the replacement takes
  // out exactly the empty list. The fixture's snapshot must contain that text, or replace throws.
  snapshot.replace(snapshot.find(R"("hostedProfiles": [])"), 20,
                   R"("hostedProfiles": [{"id": 1, "active": true, "extensionId": "e-1", "extension": "100", )"
                   R"("displayName": "Me", "sipProfileId": 4, "apiUrl": ")" + portal.base_url() + R"("}])");
  f.set_snapshot(snapshot);
  // Lists h1 as a hosted conference; the identifier used further down, "gone", is deliberately not
  // in this list.
  f.channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{Value(ValueMap{
                                                   {"callId", "h1"}, {"state", int64_t{3}}, {"remote", "Conference"},
                                                   {"conference", true}, {"hostedConference", true}})})));
  NativeCallGateway& gateway = f.deps->calls();

  std::optional<Result<std::vector<CallParty>>> roster;
  // One party without a name goes in and two come back: the own entry first, then extension 201
  // with the name the portal's directory gives it, Bob Team.
  gateway.conferenceRoster("h1", {CallParty{"sip:201@pbx", "", "sip:201@pbx"}}, [&](auto r) { roster = r; });
  ASSERT_TRUE(wait_for([&] { return roster.has_value(); }));
  ASSERT_TRUE(roster->ok()) << roster->error().message;
  ASSERT_EQ(roster->value().size(), 2u);
  EXPECT_TRUE(roster->value()[0].isSelf);
  EXPECT_EQ(roster->value()[1].displayName, "Bob Team");

  std::optional<Status> muted, gone;
  gateway.muteConferenceParticipant("h1", roster->value()[1], true, [&](Status s) { muted = s; });
  ASSERT_TRUE(wait_for([&] { return muted.has_value(); }));
  ASSERT_TRUE(muted->ok()) << muted->error().message;
  gateway.endConference("gone", [&](Status s) { gone = s; });
  ASSERT_TRUE(wait_for([&] { return gone.has_value(); }));
  EXPECT_EQ(gone->error().message, "The conference is no longer available.");

  std::vector<nlohmann::json> bodies;
  // The directory read is among the requests too, so they are filtered by path. A single body
  // proves that the refused end sent nothing, and its target is the bare extension 201, not the
  // SIP address.
  for (const auto& r : portal.requests()) {
    if (r["path"] == "/call-conference") bodies.push_back(nlohmann::json::parse(r["body"].get<std::string>()));
  }
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], (nlohmann::json{{"action", "mute"}, {"target", "201"}, {"anchor", nullptr}}));
}

}  // namespace
}  // namespace quillon::ui
