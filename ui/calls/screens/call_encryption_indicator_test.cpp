/*
 * Checks the indicator functions with tables of calls, and the ZRTP check against a scripted
 * channel. The tables build each call with the call helper and compare the resulting map field by
 * field. The ZrtpVerificationState tests go through the Zrtp fixture, which counts dialog requests
 * and collects the arguments of the verifyZrtpSas calls. Replies arrive later than the call that
 * asks for them, so the tests wait before they look at the outcome.
 */
#include "ui/calls/screens/call_encryption_indicator.h"

#include <gtest/gtest.h>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// The id is fixed at "a", which is what the tests below expect as callId in the sent arguments.
CallSession call(CallPhase phase, const std::string& encryption, const std::string& sas = "", bool verified = false) {
  CallSession c;
  c.callId = "a";
  c.phase = phase;
  c.encryption = encryption;
  c.zrtpSas = sas;
  c.zrtpVerified = verified;
  return c;
}

TEST(CallEncryptionIndicator, ShowsOnlyForAConnectedOrHeldProtectedCall) {
  struct Case {
    CallPhase phase;
    const char* encryption;
    bool conference, hosted;
    bool visible;
  } const kCases[] = {
      {CallPhase::kConnected, "SRTP", false, false, true},
      {CallPhase::kHeld, "ZRTP-SRTP", false, false, true},
      {CallPhase::kConnected, "ZRTP negotiating", false, false, true},
      {CallPhase::kConnected, "ZRTP failed", false, false, true},
      {CallPhase::kConnected, "DTLS-SRTP", false, false, true},
      {CallPhase::kConnected, "None", false, false, false},
      {CallPhase::kConnected, "", false, false, false},
      {CallPhase::kRinging, "SRTP", false, false, false},
      {CallPhase::kConnecting, "ZRTP-SRTP", false, false, false},
      {CallPhase::kConnected, "SRTP", true, false, false},  // a local conference
      {CallPhase::kConnected, "SRTP", true, true, true},    // hosted by the provider
  };
  // Both functions are checked on the same session, so the kind is empty exactly where the
  // visibility check says no.
  for (const auto& c : kCases) {
    CallSession s = call(c.phase, c.encryption);
    s.conference = c.conference;
    s.hostedConference = c.hosted;
    EXPECT_EQ(encryption_indicator_visible(s), c.visible) << c.encryption << " " << static_cast<int>(c.phase);
    EXPECT_EQ(encryption_indicator(s)["kind"].toString().isEmpty(), !c.visible) << c.encryption;
  }
}

TEST(CallEncryptionIndicator, DrawsALabelOrTheZrtpControl) {
  struct Case {
    const char* encryption;
    const char* sas;
    bool verified;
    const char* kind;
    const char* shown;  // label or text
    bool button;
    const char* tooltip;
  } const kCases[] = {
      {"SRTP", "", false, "label", "SRTP", false, "Encryption: SRTP"},
      {"DTLS-SRTP", "", false, "label", "DTLS", false, "Encryption: DTLS"},
      {"ZRTP-SRTP", "", false, "label", "ZRTP", false, "Encryption: ZRTP"},
      {"ZRTP-SRTP", "k7p3", false, "zrtp", "Verify ZRTP", true, "Encryption: ZRTP. Verify ZRTP \u00b7 k7p3"},
      {"ZRTP-SRTP", "k7p3", true, "zrtp", "ZRTP verified", true, "Encryption: ZRTP. ZRTP verified \u00b7 k7p3"},
      {"ZRTP negotiating", "", false, "zrtp", "Securing audio\u2026", false, "Securing audio\u2026"},
      {"ZRTP failed", "", false, "zrtp", "Audio encryption failed", false, "Audio encryption failed"},
  };
  // A key the map lacks reads as an invalid QVariant, which converts to false or an empty string.
  // That is why a label, which has no "button" entry, still matches button false.
  for (const auto& c : kCases) {
    const QVariantMap look = encryption_indicator(call(CallPhase::kConnected, c.encryption, c.sas, c.verified));
    EXPECT_EQ(look["kind"].toString().toStdString(), c.kind) << c.encryption;
    const QString shown = look["kind"] == "label" ? look["label"].toString() : look["text"].toString();
    EXPECT_EQ(shown.toStdString(), c.shown) << c.encryption;
    EXPECT_EQ(look["button"].toBool(), c.button) << c.encryption;
    EXPECT_EQ(look["tooltip"].toString().toStdString(), c.tooltip) << c.encryption;
  }
}

struct Zrtp {
  testing::ScriptedChannel channel;
  SnackBarMessenger messenger;
  // Declared after channel and messenger, both of which it uses, so it is also destroyed before
  // them.
  ZrtpVerificationState state{channel.startup(), &messenger};
  int dialogs = 0;
  Zrtp() {
    // Success is the default reply; a test that needs a refusal sets another one before it
    // answers.
    channel.table().set_reply("verifyZrtpSas", MethodReply::success());
    QObject::connect(&state, &ZrtpVerificationState::dialogRequested, [this] { ++dialogs; });
  }
  ~Zrtp() { channel.close(); }
  // Keeps the order in which the calls were made, so index 1 is the second answer. Calls to other
  // methods are left out.
  std::vector<Value> sent() {
    std::vector<Value> out;
    for (const auto& c : channel.table().calls()) {
      if (c.call.method == "verifyZrtpSas") out.push_back(c.call.arguments);
    }
    return out;
  }
};

TEST(ZrtpVerificationState, SendsTheKeptCodeWithTheAnswerAndOffersResetOnlyOnceVerified) {
  Zrtp z;
  z.state.compare(call(CallPhase::kConnected, "ZRTP-SRTP", "k7p3"));
  ASSERT_EQ(z.dialogs, 1);
  EXPECT_EQ(z.state.kept_sas(), "k7p3");
  EXPECT_FALSE(z.state.can_reset());
  z.state.answer(1);
  // answer raises the flag before it calls the method, and the reply has not yet lowered it.
  EXPECT_TRUE(z.state.verifying());
  // This wait is also needed for the second half: compare returns early while a check is still
  // running, and no second dialog would open.
  ASSERT_TRUE(wait_for([&] { return !z.state.verifying(); }));
  ASSERT_EQ(z.sent().size(), 1u);
  EXPECT_EQ(z.sent()[0], Value(ValueMap{{"callId", "a"}, {"sas", "k7p3"}, {"verified", true}}));

  // The same code, now marked as verified, is what makes can_reset true. Verdict 0 then sends
  // "verified" as false with the same id and code.
  z.state.compare(call(CallPhase::kConnected, "ZRTP-SRTP", "k7p3", true));
  EXPECT_TRUE(z.state.can_reset());
  z.state.answer(0);
  ASSERT_TRUE(wait_for([&] { return z.sent().size() == 2; }));
  EXPECT_EQ(z.sent()[1], Value(ValueMap{{"callId", "a"}, {"sas", "k7p3"}, {"verified", false}}));
  EXPECT_EQ(z.messenger.shown_count(), 0);
}

TEST(ZrtpVerificationState, CancelSendsNothingAndARefusalSaysSo) {
  Zrtp z;
  z.state.compare(call(CallPhase::kConnected, "ZRTP-SRTP", "k7p3"));
  // Neither 0 nor 1, so the check closes without a call to the channel.
  z.state.answer(-1);
  z.state.answer(1);  // the dialog is closed: no answer is taken
  EXPECT_EQ(z.channel.table().count("verifyZrtpSas"), 0u);
  z.channel.table().set_reply("verifyZrtpSas",
                              MethodReply::error("call_failed", "The SIP engine could not perform this call operation."));
  // A cancelled check leaves verifying_ down, so the same call can be compared again straight
  // away.
  z.state.compare(call(CallPhase::kConnected, "ZRTP-SRTP", "k7p3"));
  z.state.answer(1);
  // The reply handler shows the message and lowers verifying_ in one run, so the flag can be
  // checked once the message is there.
  ASSERT_TRUE(wait_for([&] { return z.messenger.shown_count() == 1; }));
  EXPECT_EQ(z.messenger.text(), "Could not verify this call. Check the current code and try again.");
  EXPECT_FALSE(z.state.verifying());
}

}  // namespace
}  // namespace quillon::ui
