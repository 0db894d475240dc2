#include "ui/calls/dial_link.h"

#include <gtest/gtest.h>

#include "ui/calls/call_session.h"

namespace quillon::ui {
namespace {

using uikit::Value;
using uikit::ValueMap;

TEST(DialLinkRequest, ReadsTextsMapsAndBrandActions) {
  auto ok = DialLinkRequest::fromPlatform(Value("tel:+1 555 0100"));
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(ok.value().autoDial);
  EXPECT_EQ(ok.value().destination, "+15550100");
  ok = DialLinkRequest::fromPlatform(Value(ValueMap{{"uri", "sip:ada@pbx.example"}, {"autoDial", false}}));
  ASSERT_TRUE(ok.ok());
  EXPECT_FALSE(ok.value().autoDial);
  ok = DialLinkRequest::fromPlatform(Value("brevant-call://video?uri=sip%3Abob%40pbx.example&account=sip:100@pbx.example"));
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(ok.value().video);
  EXPECT_EQ(ok.value().destination, "sip:bob@pbx.example");
  EXPECT_TRUE(ok.value().validateAccount("100", "PBX.example").ok());
  EXPECT_EQ(ok.value().validateAccount("101", "pbx.example").error().message,
            "The Outlook account has changed. Reopen the contact card.");

  struct Bad {
    Value value;
    const char* message;
  } const kBad[] = {
      {Value(5), "Invalid telephone link request."},
      {Value(ValueMap{{"uri", "tel:1"}}), "Invalid telephone link request."},
      {Value(ValueMap{{"uri", 1}, {"autoDial", true}}), "Invalid telephone link request."},
      {Value("brevant-call://message?uri=a&account=b&x=1"), "Invalid Outlook action."},
      {Value("brevant-call://message?uri=a"), "Invalid Outlook account."},
      {Value("brevant-call://message?uri=a&uri=b&account=c"), "Invalid Outlook message recipient."},
      {Value("brevant-call://video?account=c"), "Invalid Outlook message recipient."},
  };
  for (const auto& c : kBad) {
    const auto r = DialLinkRequest::fromPlatform(c.value);
    ASSERT_FALSE(r.ok()) << uikit::to_debug_string(c.value);
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(DialLinkDestination, NormalisesTheDialableTarget) {
  struct Case {
    const char* link;
    const char* destination;
  } const kCases[] = {
      {"tel:+1 (555) 010-0100", "+15550100100"}, {"callto://5550100", "5550100"},
      {"sip:ada@pbx.example;transport=tls", "sip:ada@pbx.example"}, {"SIPS:bob@pbx.example?x=y", "sips:bob@pbx.example"},
      {"brevant-call:1001", "1001"},             {"tel:*72#", "*72#"},
      {"  5550100  ", "5550100"},                {"tel:alice", "alice"},
  };
  for (const auto& c : kCases) EXPECT_EQ(dialLinkDestination(c.link), c.destination) << c.link;
}

TEST(CallSession, DecodesACallMapAndRefusesWrongTypes) {
  const auto call = CallSession::fromMap(ValueMap{{"callId", "c1"}, {"state", int64_t{4}}, {"incoming", true},
                                                  {"remote", "Ada"}, {"callerAor", "sip:ada@pbx.example"},
                                                  {"conferenceCallIds", Value(Value::List{"c2"})}});
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call.value().phase, CallPhase::kHeld);
  EXPECT_EQ(call.value().direction, CallDirection::kIncoming);
  EXPECT_EQ(call.value().remote.identity, "sip:ada@pbx.example");
  EXPECT_EQ(call.value().remote.number, "Ada");  // the number defaults to the caller text
  EXPECT_EQ(call.value().mergeState, "idle");
  EXPECT_FALSE(call.value().recordingKnown);
  const auto recorded = CallSession::fromMap(ValueMap{{"recording", true}, {"recordingKnown", true}, {"canChangeRecording", true}});
  ASSERT_TRUE(recorded.ok());
  EXPECT_TRUE(recorded.value().recordingKnown && recorded.value().canChangeRecording);
  EXPECT_FALSE(CallSession::fromMap(ValueMap{{"incoming", "yes"}}).ok());
  EXPECT_FALSE(CallSession::fromMap(ValueMap{{"state", "3"}}).ok());
  EXPECT_TRUE(CallSession::fromMap(ValueMap{{"callId", nullptr}}).ok());

  EXPECT_EQ(callErrorPresentation(AppError::platform("call_ended", "")).kind, CallErrorPresentation::Kind::kSilent);
  const auto mic = callErrorPresentation(AppError::platform("microphone_missing", ""));
  EXPECT_EQ(mic.title, "Microphone required");
  EXPECT_EQ(mic.text, "Connect a microphone or headset, then try the call again.");
  const auto other = callErrorPresentation(AppError::platform("not_registered", "x"));
  EXPECT_EQ(other.kind, CallErrorPresentation::Kind::kSnackBar);
  EXPECT_EQ(other.title, "Unable to call");
}

}  // namespace
}  // namespace quillon::ui
