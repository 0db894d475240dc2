// The QoS and advanced SIP settings pages' states over a scripted native side.

#include <gtest/gtest.h>

#include <mutex>

#include "ui/settings/pages/advanced_sip_state.h"
#include "ui/settings/pages/qos_settings_state.h"
#include "ui/testing/scripted_channel.h"
#include "ui/testing/value_json.h"

namespace quillon::ui {
namespace {

using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// Fixture for the QoS tests. Members are destroyed in reverse order, so the state and service go
// before the channel they use, and the mutex, replies and log that the handler touches go last.
struct Qos {
  std::mutex mutex;  // read by the handler on the host thread
  std::string read_reply = R"({"audioRtp": 184, "videoRtp": 136, "rtcp": 0, "sipIpv6": 255})";
  std::string save_reply = "{}";
  std::vector<std::string> sent;
  testing::ScriptedChannel channel;
  SipSimpleService service{channel.startup()};
  QosSettingsState state{service};

  Qos() {
    channel.table().set_handler("sipSimple", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      const std::string text = call.arguments.as_string();
      sent.push_back(text);
      // Commands are told apart by substring: {"op":"saveQosSettings",...} gets save_reply, and
      // anything else, such as {"op":"qosSettings"}, gets read_reply.
      r->success(Value(text.find("saveQosSettings") != std::string::npos ? save_reply : read_reply));
    });
  }
  ~Qos() { channel.close(); }
  // Swaps both replies under one lock. A call that gives only the read reply also sets the save
  // reply back to "{}", which carries no error.
  void replies(std::string read, std::string save = "{}") {
    std::lock_guard lock(mutex);
    read_reply = std::move(read);
    save_reply = std::move(save);
  }
  std::vector<std::string> commands() {
    std::lock_guard lock(mutex);
    return sent;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (int i = 0; i < 4; ++i) out.push_back(state.text(i).toStdString());
    return out;
  }
  std::vector<std::string> field_errors() const {
    std::vector<std::string> out;
    for (const QVariant& f : state.fields()) out.push_back(f.toMap()["error"].toString().toStdString());
    return out;
  }
};

using Texts = std::vector<std::string>;

TEST(QosSettingsState, ReadsTheFourBytesAndSavesThemWithOpFirst) {
  Qos f;
  EXPECT_TRUE(f.state.loading());
  f.state.start();
  ASSERT_TRUE(wait_for([&] { return f.state.loaded(); }));
  EXPECT_FALSE(f.state.loading());
  EXPECT_EQ(f.texts(), (Texts{"184", "136", "0", "255"}));
  EXPECT_EQ(f.commands(), (Texts{R"({"op":"qosSettings"})"}));

  f.state.setText("videoRtp", "46");
  // Stays invalid until closeRequested fires, so the wait below can tell "not closed yet" from
  // "closed with false".
  QVariant closed;
  QObject::connect(&f.state, &QosSettingsState::closeRequested, [&](const QVariant& r) { closed = r; });
  f.state.save();
  EXPECT_TRUE(f.state.saving());
  ASSERT_TRUE(wait_for([&] { return closed.isValid(); }));
  EXPECT_TRUE(closed.toBool());
  EXPECT_EQ(f.commands().back(), R"({"op":"saveQosSettings","audioRtp":184,"videoRtp":46,"rtcp":0,"sipIpv6":255})");
}

TEST(QosSettingsState, FieldsOutsideAByteSendNothingAndARefusalKeepsTheValues) {
  Qos f;
  f.state.start();
  ASSERT_TRUE(wait_for([&] { return f.state.loaded(); }));
  const std::string bad = "Enter a whole number from 0 to 255";
  // One past the top, an empty field and an exponent form: "1e2" is 100 as a floating-point
  // number, yet the field refuses it.
  f.state.setText("audioRtp", "256");
  f.state.setText("rtcp", "");
  f.state.setText("sipIpv6", "1e2");
  f.state.save();
  // videoRtp was not edited and still holds 136, so its slot is empty while the other three carry
  // the message.
  EXPECT_EQ(f.field_errors(), (Texts{bad, "", bad, bad}));
  EXPECT_FALSE(f.state.saving());
  EXPECT_EQ(f.commands().size(), 1u);

  f.replies(R"({"audioRtp": 184, "videoRtp": 136, "rtcp": 0, "sipIpv6": 255})",
            R"({"error": "QoS values must be whole numbers between 0 and 255"})");
  // Both ends of the range, plus leading zeros: "007" goes out as the number 7 while the field
  // keeps the text as typed.
  f.state.setText("audioRtp", "0");
  f.state.setText("rtcp", "255");
  f.state.setText("sipIpv6", "007");
  f.state.save();
  // Checked before the reply is awaited, so save() itself has to clear the old field errors.
  EXPECT_EQ(f.field_errors(), (Texts{"", "", "", ""}));
  ASSERT_TRUE(wait_for([&] { return !f.state.saving(); }));
  EXPECT_EQ(f.state.error(), "Unable to save QoS settings");
  EXPECT_EQ(f.texts(), (Texts{"0", "136", "255", "007"}));
  EXPECT_EQ(f.commands().back(), R"({"op":"saveQosSettings","audioRtp":0,"videoRtp":136,"rtcp":255,"sipIpv6":7})");
}

TEST(QosSettingsState, AReplyWithAValueThatIsNotAByteFailsTheLoadUntilARetryReads) {
  Qos f;
  const char* kBad[] = {
      R"({"audioRtp": 184, "videoRtp": 136, "rtcp": "0", "sipIpv6": 255})",
      R"({"audioRtp": 184, "videoRtp": 136, "sipIpv6": 255})",
      R"({"audioRtp": 184, "videoRtp": 136, "rtcp": 256, "sipIpv6": 255})",
      R"({"audioRtp": 184, "videoRtp": 136, "rtcp": 1.5, "sipIpv6": 255})",
      "not json",
  };
  // Counts the reads started. As no save gets through in this test, it is also the exact number of
  // commands the handler should have logged.
  size_t reads = 0;
  // Each read ends with the error set anew; clear it by hand to see the next one land.
  auto read = [&](const std::string& reply) {
    f.replies(reply);
    if (reads++ == 0) f.state.start();
    else f.state.retry();
    // Waits for the command to reach the handler before waiting for loading to end, so an idle
    // state left by the previous read is not taken for this one's result.
    return wait_for([&] { return f.commands().size() == reads; }) &&
           wait_for([&] { return !f.state.loading(); });
  };
  for (const char* reply : kBad) {
    ASSERT_TRUE(read(reply)) << reply;
    // The reply has arrived once its error or fields show.
    ASSERT_TRUE(wait_for([&] { return !f.state.error().isEmpty(); })) << reply;
    EXPECT_FALSE(f.state.loaded()) << reply;
    f.state.save();
    EXPECT_EQ(f.commands().size(), reads) << reply;
  }
  ASSERT_TRUE(read(R"({"audioRtp": 1, "videoRtp": 2, "rtcp": 3, "sipIpv6": 4})"));
  ASSERT_TRUE(wait_for([&] { return f.state.loaded(); }));
  EXPECT_EQ(f.state.error(), "");
  EXPECT_EQ(f.texts(), (Texts{"1", "2", "3", "4"}));
  // A later failed read keeps the fields.
  ASSERT_TRUE(read(kBad[0]));
  ASSERT_TRUE(wait_for([&] { return !f.state.error().isEmpty(); }));
  // loaded() tells that some read has succeeded, not that the last one did, so the values 1 to 4
  // stay beside the error.
  EXPECT_TRUE(f.state.loaded());
  EXPECT_EQ(f.texts(), (Texts{"1", "2", "3", "4"}));
}

TEST(AdvancedSipState, VideoSettingsReadOnlyAndSaveWritesNothing) {
  testing::ScriptedChannel channel;
  DeviceContactNames names;
  NativeUiSnapshotRepository repository(channel.startup(), names);
  channel.table().set_reply("getSipVideoAllowed", MethodReply::success(Value(true)));
  channel.table().set_reply("getSipVideoEnabled", MethodReply::success(Value(false)));
  std::vector<std::string> pushed;
  // Stands in for navigation: it logs the route and arguments and ignores the result callback.
  // section('/', -1) keeps what follows the last slash, so the check does not depend on the QML
  // file's folder.
  AdvancedSipState state(repository, 7, [&](const QString& route, const QVariantMap& p, std::function<void(QVariant)>) {
    pushed.push_back((route + " " + p["qml"].toString().section('/', -1) + " " + p["accountId"].toString() + " " +
                      p["autoAnswer"].toString()).toStdString());
  });
  state.start();
  ASSERT_TRUE(wait_for([&] { return !state.loading(); }));
  EXPECT_TRUE(state.video_allowed());
  EXPECT_FALSE(state.video_enabled());
  EXPECT_EQ(state.error(), "");
  QVariant closed;
  QObject::connect(&state, &AdvancedSipState::closeRequested, [&](const QVariant& r) { closed = r; });
  state.save();
  EXPECT_TRUE(closed.toBool());
  state.openAutoAnswer();
  EXPECT_EQ(pushed, (std::vector<std::string>{"/call-handling CallHandlingScreen.qml 7 true"}));
  const auto calls = channel.table().calls();
  // Counted after save() and openAutoAnswer(), so two calls mean that the load's two reads were
  // the only native traffic.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].call.method, "getSipVideoAllowed");
  EXPECT_EQ(testing::value_json(calls[0].call.arguments), 7);

  // Just one of the two reads fails; the other keeps its success reply, so a single failure is
  // enough to fail the load.
  channel.table().set_reply("getSipVideoEnabled", MethodReply::error("no_account", "No such account."));
  state.retry();
  EXPECT_TRUE(state.loading());
  ASSERT_TRUE(wait_for([&] { return !state.loading(); }));
  EXPECT_EQ(state.error(), "Unable to load the video setting.");
  // Reset because the earlier save left it valid. It must then stay invalid, as save() does not
  // close the page after a failed load.
  closed = QVariant();
  state.save();
  EXPECT_FALSE(closed.isValid());
  channel.close();
}

}  // namespace
}  // namespace quillon::ui
