/*
 * Runs desktopVideoEnabled against a scripted channel that answers "callSnapshot" with a prepared
 * reply. One test walks a table of replies that must end in a plain true or false, the other
 * checks the reply shape that must end in an error.
 */
#include "ui/desktop/desktop_video.h"

#include <gtest/gtest.h>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

TEST(DesktopVideoEnabled, ReadsTheCallSnapshotsFlag) {
  struct Case {
    const char* name;
    std::optional<MethodReply> reply;  // none: the native side does not know the method
    bool enabled;
  } const cases[] = {
      {"no call", MethodReply::success(), false},
      {"video on", MethodReply::success(Value(ValueMap{{"callId", "c1"}, {"videoEnabled", true}})), true},
      {"video off", MethodReply::success(Value(ValueMap{{"videoEnabled", false}})), false},
      {"no flag", MethodReply::success(Value(ValueMap{{"callId", "c1"}})), false},
      {"flag as text", MethodReply::success(Value(ValueMap{{"videoEnabled", "true"}})), false},
      {"platform error", MethodReply::error("engine_unavailable", "The engine is not running."), false},
      {"not implemented", MethodReply::not_implemented(), false},
      {"not in the table", std::nullopt, false},
  };
  // A fresh channel per case keeps the call count below at one and stops a reply from leaking into
  // the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedChannel channel;
    // Without a reply the table stays empty, which exercises the missing handler path.
    if (c.reply) channel.table().set_reply("callSnapshot", *c.reply);
    std::optional<Result<bool>> answer;
    desktopVideoEnabled(channel.startup(), [&](Result<bool> r) { answer.emplace(std::move(r)); });
    ASSERT_TRUE(wait_for([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->ok()) << answer->error().message;
    EXPECT_EQ(answer->value(), c.enabled);
    // One question per request: a failed reply is not asked for again.
    EXPECT_EQ(channel.table().count("callSnapshot"), 1u);
  }
}

TEST(DesktopVideoEnabled, AnAnswerOfAnotherShapeFails) {
  testing::ScriptedChannel channel;
  // A list is neither null nor a map, so it gets past the "no call" answer and reaches the format
  // error.
  channel.table().set_reply("callSnapshot", MethodReply::success(Value(Value::List{Value(true)})));
  std::optional<Result<bool>> answer;
  desktopVideoEnabled(channel.startup(), [&](Result<bool> r) { answer.emplace(std::move(r)); });
  ASSERT_TRUE(wait_for([&] { return answer.has_value(); }));
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error().kind, AppError::Kind::kFormat);
}

}  // namespace
}  // namespace quillon::ui
