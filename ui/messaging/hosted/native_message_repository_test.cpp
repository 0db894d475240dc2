/*
 * Checks the thread repository against a scripted channel: which replies become messages, which
 * become an empty thread and which fail. Both tests set the `messageThread` reply first and then
 * go through load(), which turns the callback into a plain return value.
 */
#include "ui/messaging/hosted/native_message_repository.h"

#include <gtest/gtest.h>

#include <optional>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::ScriptedChannel;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// Waits until the callback has filled `result`, which it captures by reference. If the wait ends
// without an answer, an error result is returned, so the caller sees a failed load and does not
// read an empty optional.
Result<std::vector<MessageEntry>> load(ScriptedChannel& channel, int64_t id) {
  NativeMessageRepository repo(channel.startup());
  std::optional<Result<std::vector<MessageEntry>>> result;
  repo.loadThread(id, [&](auto r) { result.emplace(std::move(r)); });
  EXPECT_TRUE(wait_for([&] { return result.has_value(); }));
  return result ? std::move(*result) : Result<std::vector<MessageEntry>>(AppError{});
}

// The reply holds a full object, a string and an object with only an id. Two entries must come
// out, 9 before 3, which shows that the ids are not sorted.
TEST(NativeMessageRepository, ReadsTheThreadInReplyOrderSkippingNonObjects) {
  ScriptedChannel channel;
  channel.table().set_reply(
      "messageThread",
      MethodReply::success(Value(std::string(
          R"([{"id":9,"text":"late","remoteUser":"sip:bea@p.example","date":"2026-03-10T12:00:00Z","incoming":true,)"
          R"("delivered":true,"read":false,"type":1,"imageUrl":"file:///i.png","thumbnailUrl":"t","imageMimeType":"image/png",)"
          R"("fileUrl":"f1","fileName":"i.png","fileSize":4},"skip",{"id":3}])"))));
  const auto thread = load(channel, 42);
  ASSERT_TRUE(thread.ok()) << thread.error().message;
  ASSERT_EQ(thread.value().size(), 2u);
  const auto& first = thread.value()[0];
  EXPECT_EQ(first.id, 9);
  EXPECT_EQ(first.sender, "sip:bea@p.example");
  ASSERT_TRUE(first.date);
  // The date in the reply ends in Z, yet the entry must not be marked as UTC.
  EXPECT_FALSE(first.date->utc);
  EXPECT_TRUE(first.incoming && first.delivered && !first.read);
  EXPECT_EQ(first.image_mime_type, "image/png");
  EXPECT_EQ(first.file_url, "f1");
  EXPECT_TRUE(first.attachments.empty());
  EXPECT_EQ(thread.value()[1].id, 3);
  EXPECT_FALSE(thread.value()[1].date);  // missing
  const auto calls = channel.table().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].call.arguments, Value(int64_t{42}));
}

// A null value, an empty string and a lone object all load as an empty thread. A cut-off array, a
// text id, a text file size and a channel error fail.
TEST(NativeMessageRepository, EmptyRepliesGiveNoMessagesAndBadOnesFail) {
  struct Case {
    MethodReply reply;
    bool ok;
  } const kCases[] = {
      {MethodReply::success(), true},
      {MethodReply::success(Value(std::string())), true},
      {MethodReply::success(Value(std::string(R"({"id":1})"))), true},
      {MethodReply::success(Value(std::string("[{"))), false},
      {MethodReply::success(Value(std::string(R"([{"id":"1"}])"))), false},
      {MethodReply::success(Value(std::string(R"([{"fileSize":"big"}])"))), false},
      {MethodReply::error("engine", "down"), false},
  };
  for (const auto& c : kCases) {
    // A new channel for each case keeps replies and recorded calls apart.
    ScriptedChannel channel;
    channel.table().set_reply("messageThread", c.reply);
    const auto thread = load(channel, 1);
    EXPECT_EQ(thread.ok(), c.ok);
    if (thread.ok()) EXPECT_TRUE(thread.value().empty());
  }
}

}  // namespace
}  // namespace quillon::ui
