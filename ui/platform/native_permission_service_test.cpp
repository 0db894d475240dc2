/*
 * Checks the parsing rules of the snapshot on hand-built maps, then runs the service against a
 * scripted channel that gives prepared replies and records the calls made.
 */
#include "ui/platform/native_permission_service.h"

#include <gtest/gtest.h>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// Mixes well-formed entries with a null status and list elements of other types, to pin down which
// are converted, which are dropped and which make the parse fail.
TEST(PermissionStatusSnapshot, ReadsTheNativeMap) {
  const auto full = PermissionStatusSnapshot::fromMap(ValueMap{
      {"platform", "linux"},
      {"microphone", "granted"},
      {"camera", nullptr},
      {"notifications", "notDetermined"},
      {"skipped", Value(Value::List{"notifications", 3})},
      {"setupComplete", true},
      {"pendingRequests", Value(Value::List{"camera", false})},
  });
  ASSERT_TRUE(full.ok());
  const auto& s = full.value();
  EXPECT_EQ(s.platform, "linux");
  EXPECT_EQ(s.statusOf("microphone"), "granted");
  // The null is stored as "unavailable" while parsing; for "location" on the next line there is no
  // entry, and statusOf supplies the same word.
  EXPECT_EQ(s.statusOf("camera"), "unavailable");
  EXPECT_EQ(s.statusOf("location"), "unavailable");
  EXPECT_EQ(s.statusOf("setupComplete"), "true");  // every key but "platform" is a status
  // The number 3 is kept as text here, while the false in "pendingRequests" is dropped, because
  // only that list is limited to strings.
  EXPECT_EQ(s.skipped, (std::set<std::string>{"notifications", "3"}));
  EXPECT_TRUE(s.setupComplete);
  EXPECT_EQ(s.pendingRequests, std::set<std::string>{"camera"});

  const auto bare = PermissionStatusSnapshot::fromMap(ValueMap{{"setupComplete", "true"}});
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare.value().platform, "unknown");
  EXPECT_FALSE(bare.value().setupComplete);  // only the literal true counts
  EXPECT_TRUE(bare.value().skipped.empty());

  // A string or a number in place of a list fails the whole parse, unlike a missing key, which
  // gives an empty set.
  EXPECT_FALSE(PermissionStatusSnapshot::fromMap(ValueMap{{"skipped", "camera"}}).ok());
  EXPECT_FALSE(PermissionStatusSnapshot::fromMap(ValueMap{{"pendingRequests", 1}}).ok());
}

TEST(PermissionStatusSnapshot, NeedsADecisionOnlyForAnUnskippedUndecidedPermission) {
  // value() is taken without checking ok(), so the maps passed here must parse.
  auto needs = [](ValueMap map) { return PermissionStatusSnapshot::fromMap(map).value().needsDecision(); };
  EXPECT_FALSE(needs({{"platform", "linux"}, {"microphone", "granted"}, {"camera", "unavailable"}}));
  EXPECT_TRUE(needs({{"microphone", "notDetermined"}}));
  EXPECT_FALSE(needs({{"microphone", "notDetermined"}, {"skipped", Value(Value::List{"microphone"})}}));
  EXPECT_FALSE(needs({{"microphone", "notDetermined"}, {"setupComplete", true}}));
}

TEST(NativePermissionService, SpeaksTheChannelMethods) {
  testing::ScriptedChannel channel;
  channel.table().set_reply("permissionStatuses", MethodReply::success(Value(ValueMap{{"platform", "linux"}})));
  // Success without a value reaches the service as a null reply.
  channel.table().set_reply("requestPermission", MethodReply::success());
  channel.table().set_reply("skipPermission", MethodReply::error("permission_failed", "Cannot skip."));
  channel.table().set_reply("completePermissionSetup", MethodReply::success());
  NativePermissionService service(channel.startup());
  std::vector<Result<PermissionStatusSnapshot>> got;
  int completed = 0;
  service.statuses([&](auto r) { got.push_back(std::move(r)); });
  service.request("camera", false, [&](auto r) { got.push_back(std::move(r)); });
  service.skip("microphone", [&](auto r) { got.push_back(std::move(r)); });
  // The count rises only on success, so an error reply to completeSetup would make the wait below
  // fail.
  service.completeSetup([&](Status s) { completed += s.ok(); });
  // The checks by index that follow rely on the replies arriving in the order of the requests.
  ASSERT_TRUE(testing::wait_for([&] { return got.size() == 3 && completed == 1; }));
  ASSERT_TRUE(got[0].ok());
  EXPECT_EQ(got[0].value().platform, "linux");
  ASSERT_TRUE(got[1].ok());  // none counts as an empty map
  EXPECT_EQ(got[1].value().platform, "unknown");
  ASSERT_FALSE(got[2].ok());
  // The channel's error code has to come through unchanged.
  EXPECT_EQ(got[2].error().code, "permission_failed");
  const auto calls = channel.table().calls();
  // An assertion, since the lines below index into the list.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1].call.arguments, Value(ValueMap{{"permission", "camera"}, {"openSettingsIfDenied", false}}));
  EXPECT_EQ(calls[2].call.arguments, Value("microphone"));
}

}  // namespace
}  // namespace quillon::ui
