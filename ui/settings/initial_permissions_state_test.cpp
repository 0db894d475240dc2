/*
 * Runs the permission setup state against a scripted native channel and checks the status table on
 * its own. The second test walks one page through a refused request, a granted one and the user's
 * Continue, changing the scripted reply between the steps. Replies are handled after the call
 * returns, so the test waits for each outcome before it goes on.
 */
#include "ui/settings/initial_permissions_state.h"

#include <gtest/gtest.h>

#include "ui/testing/scripted_channel.h"
#include "ui/testing/value_json.h"

namespace quillon::ui {
namespace {

using testing::value_json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// Only camera and microphone vary; notifications are granted and contacts unavailable, so neither
// of those two can ever be listed as waiting.
ValueMap statuses(const char* camera, const char* microphone) {
  return {{"platform", "linux"}, {"camera", camera}, {"microphone", microphone},
          {"notifications", "granted"}, {"contacts", "unavailable"}};
}

TEST(PermissionStatusLook, EachStatusHasItsLabelAndTone) {
  struct Case {
    const char* status;
    const char* label;
    const char* tone;
    bool allowed;
  } const kCases[] = {{"granted", "Allowed", "success", true},
                      {"limited", "Limited access", "success", true},
                      {"provisional", "Provisionally allowed", "success", true},
                      {"ephemeral", "Temporarily allowed", "success", true},
                      {"notDetermined", "Not requested", "neutral", false},
                      {"restricted", "Restricted", "danger", false},
                      {"denied", "Not allowed", "danger", false},
                      {"unavailable", "Unavailable", "neutral", false},
                      {"3", "Unavailable", "neutral", false}};
  // The last two cases, "unavailable" and "3", have no row in the table and check its fallback.
  for (const auto& c : kCases) {
    const PermissionStatusLook look = permissionStatusLook(c.status);
    EXPECT_STREQ(look.label, c.label) << c.status;
    EXPECT_STREQ(look.tone, c.tone) << c.status;
    EXPECT_EQ(look.allowed, c.allowed) << c.status;
  }
}

TEST(InitialPermissionsState, ShowsWhatNeedsADecisionRequestsOneAtATimeAndCompletesOnContinue) {
  testing::ScriptedChannel channel;
  channel.table().set_reply("permissionStatuses",
                            MethodReply::success(Value(statuses("notDetermined", "notDetermined"))));
  channel.table().set_reply("completePermissionSetup", MethodReply::success());
  NativePermissionService service(channel.startup());
  int completions = 0;
  InitialPermissionsState state(service, [&] { ++completions; });
  state.start();
  ASSERT_TRUE(wait_for([&] { return state.needs_decision(); }));
  auto names = [&] {
    std::vector<std::string> out;
    for (const QVariant& p : state.panels()) out.push_back(p.toMap()["name"].toString().toStdString());
    return out;
  };
  // The rows follow the definition table, not the reply, which names contacts last.
  EXPECT_EQ(names(), (std::vector<std::string>{"camera", "microphone"}));
  const QVariantMap camera = state.panels()[0].toMap();
  EXPECT_EQ(camera["title"], "Camera");
  EXPECT_EQ(camera["label"], "Not requested");
  EXPECT_EQ(camera["showButton"], true);

  // The host refuses while the window is in the background.
  channel.table().set_reply("requestPermission", MethodReply::error("not_foreground", "Not in the foreground."));
  state.request("camera");
  EXPECT_TRUE(state.requesting());
  state.request("microphone");  // ignored while one runs
  ASSERT_TRUE(wait_for([&] { return !state.requesting(); }));
  EXPECT_EQ(state.error().toStdString(), "Unable to change Camera access.");
  // One call proves that the microphone request was dropped and not sent later.
  EXPECT_EQ(channel.table().count("requestPermission"), 1u);

  channel.table().set_reply("requestPermission",
                            MethodReply::success(Value(statuses("granted", "notDetermined"))));
  state.request("camera");
  // request() clears the last error before it calls the native side, so the text is gone without
  // waiting.
  EXPECT_TRUE(state.error().isEmpty());
  ASSERT_TRUE(wait_for([&] { return !state.requesting(); }));
  // The granted camera leaves the list because the reply replaced the whole snapshot.
  EXPECT_EQ(names(), std::vector<std::string>{"microphone"});
  std::vector<nlohmann::ordered_json> sent;
  for (const auto& c : channel.table().calls()) {
    if (c.call.method == "requestPermission") sent.push_back(value_json(c.call.arguments));
  }
  // The last entry is the second camera request; the first was the refused one.
  EXPECT_EQ(sent.back().dump(), R"({"permission":"camera","openSettingsIfDenied":true})");
  // The microphone still waits, and request() does not complete the page by itself in any case.
  EXPECT_EQ(completions, 0);
  state.complete();
  ASSERT_TRUE(wait_for([&] { return completions == 1; }));
  EXPECT_EQ(channel.table().count("completePermissionSetup"), 1u);
}

}  // namespace
}  // namespace quillon::ui
