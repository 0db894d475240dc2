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
  EXPECT_TRUE(ok.value().validateAccount("anyone", "anywhere").ok());  // no account to check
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
      {Value(ValueMap{{"uri", "tel:1"}, {"autoDial", "true"}}), "Invalid telephone link request."},
      {Value("brevant-call://message?uri=contact:1&account=sip:a@b&x=1"), "Invalid Outlook action."},
      {Value("brevant-call://message?uri=contact:1"), "Invalid Outlook action."},
      {Value("brevant-call://message?uri=contact:1&uri=contact:2&account=sip:a@b"), "Invalid Outlook action."},
      {Value("brevant-call://message?uri=contact:1&account"), "Invalid Outlook action."},
      {Value("brevant-call://message:5060?uri=contact:1&account=sip:a@b"), "Invalid Outlook action."},
      {Value("brevant-call://message/x?uri=contact:1&account=sip:a@b"), "Invalid Outlook action."},
      {Value("brevant-call://message?uri=contact:1&account=sip:a@b#f"), "Invalid Outlook action."},
      {Value(ValueMap{{"uri", "quillon-call://video?uri=tel:1&account=sip:a@b"}, {"autoDial", false}}),
       "Invalid Outlook action."},
      {Value("brevant-call://video?uri=tel:1&account=tel:100"), "Invalid Outlook account."},
      {Value("brevant-call://video?uri=tel:1&account=sip:@b"), "Invalid Outlook account."},
      {Value("brevant-call://message?uri=contact:0&account=sip:a@b"), "Invalid Outlook message recipient."},
      {Value("brevant-call://message?uri=hosted:a%20b&account=sip:a@b"), "Invalid Outlook message recipient."},
      {Value("brevant-call://video?uri=5550100&account=sip:a@b"), "Invalid or unsupported telephone link."},
      {Value("tel:<img src=x>"), "Invalid or unsupported telephone link."},
      {Value("brevant-call://message?uri=contact:1&account=sip:a@b&pad=" + std::string(32768, 'x')),
       "Invalid Outlook action."},
  };
  for (const auto& [reference, good] : std::vector<std::pair<const char*, bool>>{
           {"contact:12", true}, {"hosted:ab_C-9", true}, {"contact:01", false}, {"hosted:", false}}) {
    const auto r = DialLinkRequest::fromPlatform(
        Value(std::string("quillon-call://message?account=sip%3A100%40PBX.example&uri=") + reference));
    ASSERT_EQ(r.ok(), good) << reference;
    if (good) {
      EXPECT_TRUE(r.value().message);
      EXPECT_EQ(r.value().destination, reference);
      EXPECT_EQ(r.value().account, "sip:100@pbx.example");
    }
  }
  for (const auto& c : kBad) {
    const auto r = DialLinkRequest::fromPlatform(c.value);
    ASSERT_FALSE(r.ok()) << uikit::to_debug_string(c.value);
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(DialLinkDestination, NormalisesTheDialableTarget) {
  struct Case {
    std::string link;
    const char* destination;
  } const kCases[] = {
      {"tel:+1 (555) 010-0200", "+15550100200"},
      {"tel:5550100;ext=12", "5550100,12"},
      {"TEL:5550100;EXT=1-2", "5550100,12"},
      {"callto://5550100", "5550100"},
      {"tel:%2B44%2020", "+4420"},
      {"tel:*72#", "*72#"},
      {"sip:Alice@Example.COM;Transport=TCP", "sip:Alice@example.com;transport=tcp"},
      {"sip:a%41@pbx.example:5061;user=phone;transport=tls", "sip:aA@pbx.example:5061;user=phone;transport=tls"},
      {"sips:bob@[::1]:5061", "sips:bob@[::1]:5061"},
      {"brevant-call://dial?uri=tel%3A5550100%3Bext%3D7", "5550100,7"},
      {"quillon-call://dial?uri=SIP%3Aann%40pbx.example", "sip:ann@pbx.example"},
  };
  for (const auto& c : kCases) {
    const auto r = dialLinkDestination(c.link);
    ASSERT_TRUE(r.ok()) << c.link << ": " << r.error().message;
    EXPECT_EQ(r.value(), c.destination) << c.link;
  }

  struct Bad {
    std::string link;
    const char* message;
  } const kBad[] = {
      {"5550100", "Invalid or unsupported telephone link."},
      {"tel:", "Invalid or unsupported telephone link."},
      {"tel:5550100;ext=12;ext=3", "Invalid or unsupported telephone link."},
      {"tel:5550100;phone-context=x", "Invalid or unsupported telephone link."},
      {"tel:5550100;ext=", "Invalid or unsupported telephone link."},
      {"tel:555%0A0100", "Invalid or unsupported telephone link."},
      {"tel:555%G1", "Invalid or unsupported telephone link."},
      {"tel:alice", "Invalid or unsupported telephone link."},
      {"tel:" + std::string(32765, '1'), "Invalid or unsupported telephone link."},
      {"http://pbx.example", "Invalid or unsupported telephone link."},
      {"brevant-call://dial?uri=tel%3A1&x=2", "Invalid or unsupported telephone link."},
      {"brevant-call://dial?uri=http%3A%2F%2Fx", "Invalid or unsupported telephone link."},
      {"brevant-call:1001", "Invalid or unsupported telephone link."},
      {"sips:bob@pbx.example;transport=udp", "Invalid or unsupported SIP link."},
      {"sip:bob@pbx.example;transport=tcp;transport=tls", "Invalid or unsupported SIP link."},
      {"sip:bob@pbx.example;maddr=x", "Invalid or unsupported SIP link."},
      {"sip:@pbx.example", "Invalid or unsupported SIP link."},
      {"sip:a@b@pbx.example", "Invalid or unsupported SIP link."},
      {"sip:bob@-pbx.example", "Invalid or unsupported SIP link."},
      {"sip:bob@pbx..example", "Invalid or unsupported SIP link."},
      {"sip:bob@pbx.example:70000", "Invalid or unsupported SIP link."},
      {"sip:bob@pbx.example:0", "Invalid or unsupported SIP link."},
      {"sip:bob@pbx.example?subject=x", "Invalid or unsupported SIP link."},
      {"sip:b<o>b@pbx.example", "Invalid or unsupported SIP link."},
      {"sip:b%2Cob@pbx.example", "Invalid or unsupported SIP link."},
      {"sip:pbx.example", "Invalid or unsupported SIP link."},
  };
  EXPECT_TRUE(dialLinkDestination("tel:" + std::string(32764, '1')).ok());
  for (const auto& c : kBad) {
    const auto r = dialLinkDestination(c.link);
    ASSERT_FALSE(r.ok()) << c.link.substr(0, 80) << " gave " << r.value();
    EXPECT_EQ(r.error().message, c.message) << c.link.substr(0, 80);
  }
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
  EXPECT_EQ(call.value().mergeState, ConferenceMergeState::kIdle);
  // Only the recording repository can make a call's recording unknown.
  const auto recorded = CallSession::fromMap(ValueMap{{"recording", true}, {"recordingKnown", false}});
  ASSERT_TRUE(recorded.ok());
  EXPECT_TRUE(recorded.value().recording && recorded.value().recordingKnown && recorded.value().canChangeRecording);
  EXPECT_EQ(CallSession::fromMap(ValueMap{{"incoming", "yes"}}).value().direction, CallDirection::kOutgoing);
  EXPECT_FALSE(CallSession::fromMap(ValueMap{{"state", "3"}}).ok());
  EXPECT_TRUE(CallSession::fromMap(ValueMap{{"callId", nullptr}}).ok());

  EXPECT_EQ(callErrorPresentation(AppError::platform("call_ended", "")).kind, CallErrorPresentation::Kind::kSilent);
  // A call the network refused before its screen opened says why; a
  // cancelled one stays silent.
  auto ended = [](int64_t status) {
    return AppError::platform("call_ended", "", Value(ValueMap{{"callId", "c1"}, {"statusCode", status}}));
  };
  const auto refused = callErrorPresentation(ended(404));
  EXPECT_EQ(refused.kind, CallErrorPresentation::Kind::kSnackBar);
  EXPECT_EQ(refused.title + ": " + refused.text, "Unable to call: Number not found (SIP 404)");
  EXPECT_EQ(callErrorPresentation(ended(487)).kind, CallErrorPresentation::Kind::kSilent);
  struct Reason {
    int64_t status;
    const char* text;
  } const kReasons[] = {{0, ""}, {200, ""}, {487, ""}, {700, ""}, {486, "Busy (SIP 486)"},
                        {603, "Declined (SIP 603)"}, {500, "Call failed (SIP 500)"}};
  for (const auto& r : kReasons) EXPECT_EQ(call_end_reason(r.status), r.text) << r.status;
  const auto mic = callErrorPresentation(AppError::platform("microphone_missing", ""));
  EXPECT_EQ(mic.title, "Microphone required");
  EXPECT_EQ(mic.text, "Connect a microphone or headset, then try the call again.");
  const auto other = callErrorPresentation(AppError::platform("not_registered", "x"));
  EXPECT_EQ(other.kind, CallErrorPresentation::Kind::kSnackBar);
  EXPECT_EQ(other.title, "Unable to call");
}

}  // namespace
}  // namespace quillon::ui
