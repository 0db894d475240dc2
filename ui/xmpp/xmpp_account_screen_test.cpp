// The XMPP account page's state over a scripted engine, and its view.

#include "ui/xmpp/xmpp_account_screen_state.h"

#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

#include "ui/shell/shell_test_fixture.h"
#include "ui/theme/tokens.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::Value;

struct Dialogs : Navigator {
  std::vector<std::string> asked;  // title | text | no | yes | destructive
  std::function<void(bool)> answer;
  bool exists() const override { return true; }
  void confirm(const std::string& title, const std::string& text, const std::string& no, const std::string& yes,
               std::function<void(bool)> a) override {
    asked.push_back(title + "|" + text + "|" + no + "|" + yes);
    answer = std::move(a);
  }
  void confirmDestructive(const std::string& title, const std::string& text, const std::string& no,
                          const std::string& yes, std::function<void(bool)> a) override {
    confirm(title, text, no, yes + "|destructive", std::move(a));
  }
  void pushSignIn(const std::string&, std::function<void()>) override {}
  void popToFirst() override {}
};

// Answers each op from `replies` ({} when unset); snapshots wait while held.
struct Engine {
  std::mutex mutex;
  std::map<std::string, std::string> replies;
  std::vector<std::string> sent;
  bool hold = false;
  std::vector<std::unique_ptr<uikit::MethodResult>> held;
  testing::ScriptedChannel channel;
  Dialogs dialogs;

  Engine() {
    channel.table().set_handler("xmpp", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      sent.push_back(call.arguments.as_string());
      const std::string op = json::parse(sent.back()).value("op", "");
      if (hold && op == "snapshot") return held.push_back(std::move(r));
      r->success(Value(replies.count(op) ? replies[op] : "{}"));
    });
  }
  ~Engine() {
    release();
    channel.close();
  }
  void reply(const std::string& op, std::string text) {
    std::lock_guard lock(mutex);
    replies[op] = std::move(text);
  }
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    for (auto& r : held) r->success(Value(replies["snapshot"]));
    held.clear();
  }
  std::vector<std::string> ops(const std::string& op) {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& s : sent)
      if (json::parse(s).value("op", "") == op) out.push_back(s);
    return out;
  }
  std::unique_ptr<XmppAccountScreenState> open(std::optional<json> row, std::string domain = "",
                                               std::chrono::milliseconds poll = std::chrono::hours(1)) {
    auto state = std::make_unique<XmppAccountScreenState>(
        XmppAccountScreenInputs{&channel.startup(), &dialogs, poll}, std::move(row), std::move(domain));
    state->start();
    return state;
  }
};

struct Closed {
  std::optional<QVariant> result;
  explicit Closed(XmppAccountScreenState& s) {
    QObject::connect(&s, &XmppAccountScreenState::closeRequested, [this](QVariant r) { result = r; });
  }
};

void fill(XmppAccountScreenState& s, const std::map<std::string, std::string>& values) {
  for (const auto& [k, v] : values) s.setField(QString::fromStdString(k), QString::fromStdString(v));
}

TEST(XmppAccountScreen, FieldCheckRunsOnSave) {
  struct Case {
    const char* key;
    const char* value;
    const char* error;  // empty: passes
  };
  const Case cases[] = {
      {"port", "0", "Enter a valid Port"},         {"port", "65536", "Enter a valid Port"},
      {"port", "word", "Enter a valid Port"},      {"port", " 1 ", ""},
      {"port", "65535", ""},                       {"port", "", "Enter a valid Port"},
      {"priority", "-128", ""},                    {"priority", "127", ""},
      {"priority", "128", "Enter a valid Priority"}, {"priority", "", "Enter a valid Priority"},
      {"priority", "1.5", "Enter a valid Priority"}, {"jid", "  ", "Enter Username or JID"},
      {"password", "", "Enter Password"},
  };
  for (const auto& c : cases) {
    Engine engine;
    auto s = engine.open(std::nullopt, "chat.example");
    fill(*s, {{"jid", "alice"}, {"password", "pw"}});
    fill(*s, {{c.key, c.value}});
    s->save();
    EXPECT_EQ(s->field_error(c.key), c.error) << c.key << "=" << c.value;
    if (*c.error) {
      EXPECT_TRUE(engine.ops("save").empty()) << c.key << "=" << c.value;
    } else {
      EXPECT_TRUE(wait_for([&] { return engine.ops("save").size() == 1; })) << c.key << "=" << c.value;
    }
  }
}

TEST(XmppAccountScreen, NewAccountSavesDefaultsAndClosesWithTrue) {
  Engine engine;
  auto s = engine.open(std::nullopt, "chat.example");
  Closed closed(*s);
  EXPECT_FALSE(s->has_id());
  fill(*s, {{"jid", "  alice "}, {"password", "  pass word "}});
  s->save();
  EXPECT_TRUE(s->saving());
  ASSERT_TRUE(wait_for([&] { return closed.result.has_value(); }));
  EXPECT_EQ(*closed.result, QVariant(true));
  EXPECT_EQ(engine.ops("save").at(0),
            R"({"displayName":"","domain":"chat.example","enabled":true,"id":0,"jid":"alice","name":"",)"
            R"("op":"save","password":"  pass word ","port":"5222","priority":"5","pushEnabled":true,)"
            R"("resource":"","server":"","useTLS":true,"verifyCert":true})");
  EXPECT_TRUE(engine.ops("snapshot").empty());  // a new account has no status
}

TEST(XmppAccountScreen, ExistingAccountKeepsItsSavedPasswordAndFlags) {
  Engine engine;
  auto s = engine.open(json::parse(R"({"id":7,"name":"Work","jid":"alice@x","domain":"x","port":5223,"priority":0,
      "enabled":0,"useTLS":0,"verifyCert":1,"pushEnabled":0,"hasPassword":1,"state":"Disconnected"})"));
  Closed closed(*s);
  EXPECT_EQ(s->fields().at(2).toMap().value("help").toString(), "Leave blank to keep the saved password");
  s->setVerifyCert(false);
  s->save();
  ASSERT_TRUE(wait_for([&] { return closed.result.has_value(); }));
  EXPECT_EQ(engine.ops("save").at(0),
            R"({"displayName":"","domain":"x","enabled":false,"id":7,"jid":"alice@x","name":"Work",)"
            R"("op":"save","password":"","port":"5223","priority":"0","pushEnabled":false,)"
            R"("resource":"","server":"","useTLS":false,"verifyCert":false})");

  Engine again;
  auto without = again.open(json::parse(R"({"id":7,"jid":"alice@x","enabled":1,"hasPassword":0})"));
  without->save();
  EXPECT_EQ(without->field_error("password"), "Enter Password");
  EXPECT_TRUE(without->fields().at(2).toMap().value("help").toString().isEmpty());
}

TEST(XmppAccountScreen, RefusalsShowTheSentenceAndKeepTheFields) {
  Engine engine;
  auto s = engine.open(json::parse(R"({"id":7,"jid":"alice@x","hasPassword":1})"));
  engine.reply("save", R"({"error":"This XMPP account already exists"})");
  fill(*s, {{"name", "Home"}});
  s->save();
  ASSERT_TRUE(wait_for([&] { return !s->saving(); }));
  EXPECT_EQ(s->error_text(), "This XMPP account already exists");
  EXPECT_EQ(s->field("name"), "Home");

  engine.reply("save", "not json");
  s->save();
  ASSERT_TRUE(wait_for([&] { return engine.ops("save").size() == 2 && !s->saving(); }));
  EXPECT_EQ(s->error_text(), "Unable to complete the XMPP action.");
}

TEST(XmppAccountScreen, DeleteAsksFirstAndDismissingDeletesNothing) {
  Engine engine;
  auto s = engine.open(json::parse(R"({"id":7,"jid":"alice@x"})"));
  Closed closed(*s);
  s->remove();
  ASSERT_EQ(engine.dialogs.asked.size(), 1u);
  EXPECT_EQ(engine.dialogs.asked[0], "Delete XMPP account?|Saved conversations will be retained.|Cancel|Delete|destructive");
  engine.dialogs.answer(false);
  QCoreApplication::processEvents();
  EXPECT_TRUE(engine.ops("delete").empty());
  EXPECT_FALSE(s->saving());

  engine.reply("delete", R"({"error":"XMPP command failed"})");
  s->remove();
  engine.dialogs.answer(true);
  ASSERT_TRUE(wait_for([&] { return !s->saving(); }));
  EXPECT_EQ(s->error_text(), "XMPP command failed");
  EXPECT_FALSE(closed.result);

  engine.reply("delete", "{}");
  s->remove();
  engine.dialogs.answer(true);
  ASSERT_TRUE(wait_for([&] { return closed.result.has_value(); }));
  EXPECT_EQ(*closed.result, QVariant(true));
  EXPECT_EQ(engine.ops("delete").back(), R"({"op":"delete","profileId":7})");
}

TEST(XmppAccountScreen, StatusPollIsSingleFlightAndUnknownOnFailure) {
  Engine engine;
  engine.reply("snapshot", R"({"accounts":[{"id":6,"state":"Connected"},{"id":7,"state":"Connecting"}]})");
  engine.hold = true;
  auto s = engine.open(json::parse(R"({"id":7,"jid":"alice@x","state":"Disconnected"})"));
  EXPECT_EQ(s->connection_state(), "Disconnected");
  ASSERT_TRUE(wait_for([&] { return engine.ops("snapshot").size() == 1; }));
  s->refreshStatus();
  s->refreshStatus();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(engine.ops("snapshot").size(), 1u);
  engine.release();
  ASSERT_TRUE(wait_for([&] { return s->connection_state() == "Connecting"; }));

  engine.reply("snapshot", R"({"error":"XMPP is unavailable on this platform"})");
  s->refreshStatus();
  ASSERT_TRUE(wait_for([&] { return s->connection_state() == "Unknown"; }));

  engine.reply("snapshot", R"({"accounts":[{"id":7}]})");
  auto polled = engine.open(json::parse(R"({"id":7,"state":"Connected"})"), "", std::chrono::milliseconds(1));
  EXPECT_TRUE(wait_for([&] { return engine.ops("snapshot").size() >= 5; }));
  EXPECT_EQ(polled->connection_state(), "Unknown");
}

TEST(XmppAccountScreen, ConnectionColors) {
  const auto& light = AppStatusColors::of(false);
  const struct {
    const char* state;
    bool enabled;
    Argb color;
  } cases[] = {
      {" CONNECTED ", true, light.success},
      {"Connecting", true, 0xFFD97706},
      {"Connection failed (503)", true, light.danger},
      {"Disconnected", true, 0xFF64748B},
      {"Unknown", true, 0xFF64748B},
      {"", true, 0xFF64748B},
      {"Connected", false, 0xFF64748B},
      {"Connection failed", false, 0xFF64748B},
  };
  for (const auto& c : cases) EXPECT_EQ(xmpp_connection_color(c.state, light, c.enabled), c.color) << c.state;
}

TEST(XmppAccountScreen, ViewShowsFieldErrorsStatusAndPlainTexts) {
  Engine engine;
  engine.reply("snapshot", R"({"accounts":[{"id":7,"state":"<b>Connected</b>"}]})");
  auto s = engine.open(json::parse(R"({"id":7,"name":"<img src=x>","jid":"","enabled":1,"hasPassword":1})"));
  testing::OffscreenView view("XmppAccountScreen.qml", "screen", s.get(), QSize(420, 900));
  ASSERT_TRUE(view.root);
  QQuickItem* name = testing::find_item(view.root, "field-name");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->property("text").toString(), "<img src=x>");
  ASSERT_TRUE(wait_for([&] {
    auto* state = testing::find_item(view.root, "connectionState");
    return state && state->property("text").toString() == "<b>Connected</b>";
  }));
  EXPECT_EQ(testing::find_item(view.root, "connectionState")->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_TRUE(testing::find_item(view.root, "deleteXmppAccount")->isVisible());
  EXPECT_EQ(testing::find_item(view.root, "help-password")->property("text").toString(),
            "Leave blank to keep the saved password");
  s->save();
  ASSERT_TRUE(wait_for([&] {
    return testing::find_item(view.root, "help-jid")->property("text").toString() == "Enter Username or JID";
  }));
  EXPECT_FALSE(testing::find_item(view.root, "advancedSection")->isVisible());
  s->toggleAdvanced();
  EXPECT_TRUE(wait_for([&] { return testing::find_item(view.root, "field-port") &&
                                   testing::find_item(view.root, "advancedSection")->isVisible(); }));
}

// A field being typed in stays the same field, with its text and its focus,
// while the polled state changes and the switches flip around it.
TEST(XmppAccountScreen, AFieldBeingEditedSurvivesTheScreensChanges) {
  Engine engine;
  engine.reply("snapshot", R"({"accounts":[{"id":7,"state":"Connecting"}]})");
  auto s = engine.open(json::parse(R"({"id":7,"name":"Work","jid":"","enabled":1,"hasPassword":1})"));
  testing::OffscreenView view("XmppAccountScreen.qml", "screen", s.get(), QSize(420, 900));
  ASSERT_TRUE(view.root);
  view.window.requestActivate();
  ASSERT_TRUE(wait_for([&] { return view.window.isActive(); }));
  QPointer<QQuickItem> jid = testing::find_item(view.root, "field-jid");
  ASSERT_TRUE(jid);
  jid->forceActiveFocus();
  for (const char c : std::string("ann@x")) QTest::keyClick(&view.window, c);
  ASSERT_EQ(s->field("jid"), "ann@x");

  engine.reply("snapshot", R"({"accounts":[{"id":7,"state":"Connected"}]})");
  s->refreshStatus();
  ASSERT_TRUE(wait_for([&] { return s->connection_state() == "Connected"; }));
  s->setUseTls(false);
  s->toggleAdvanced();
  QCoreApplication::processEvents();
  ASSERT_TRUE(jid) << "the field was built again";
  EXPECT_TRUE(jid->hasActiveFocus());
  EXPECT_EQ(jid->property("text").toString(), "ann@x");
}

}  // namespace
}  // namespace quillon::ui
