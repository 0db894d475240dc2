// The Phone tab under the offscreen platform: its view with a state over the
// scripted channel, and the state's rules on their own.

#include "ui/dialer/dialer_screen_state.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFont>
#include <QFontMetricsF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

#include "ui/app/app_main.h"
#include "ui/controls/action_accessibility.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/translations.h"
#include "ui/shell/shell_factory.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// Direction and phase are what the state looks at to tell a forward from a transfer, so a test
// varies just these two; the id is the same for each call.
CallSession call_of(bool incoming, CallPhase phase) {
  CallSession c;
  c.callId = "c1";
  c.direction = incoming ? CallDirection::kIncoming : CallDirection::kOutgoing;
  c.phase = phase;
  return c;
}

// Wires a state to recording callbacks. Recall and completion replies are parked in vectors, so a
// test decides when, and with what, each is answered; presenting a call is answered with success
// at once. The state is declared last and so destroyed first, while the gateway, slot, pick and
// messenger it points to still exist.
struct DialerFixture {
  testing::ScriptedChannel channel;
  NativeCallGateway gateway{channel.startup(), NativeCallGatewayTimings{std::chrono::milliseconds(1), std::chrono::milliseconds(100), {}}};
  ObservableCall pending;
  DialLinkSlot slot;
  SnackBarMessenger messenger;
  bool video = true;
  std::vector<std::function<void(Result<std::optional<std::string>>)>> recalls;
  std::vector<std::pair<std::string, std::function<void(Status)>>> completions;
  std::vector<CallSession> presented;
  std::vector<AppError> errors;
  std::unique_ptr<DialerScreenState> state;

  DialerFixture() {
    // No call list: the gateway reads the one call of callSnapshot instead.
    channel.table().set_reply("callsSnapshot", uikit::MethodReply::success());
    DialerInputs in;
    in.gateway = &gateway;
    // Read at each query, so a test can flip the flag later; the state cannot notice that by
    // itself, and inputsChanged has to follow for bindings to read it again.
    in.video_enabled = [this] { return video; };
    in.last_outbound_number = [this](auto done) { recalls.push_back(done); };
    in.pending_destination = &pending;
    in.complete_call_destination = [this](const std::string& t, auto done) { completions.push_back({t, done}); };
    in.present_dialled_call = [this](const CallSession& c, auto done) {
      presented.push_back(c);
      done(Ok{});
    };
    in.show_call_error = [this](const AppError& e) { errors.push_back(e); };
    in.messenger = &messenger;
    in.dial_link_input = &slot;
    state = std::make_unique<DialerScreenState>(std::move(in));
  }
};

// The view, in an offscreen window.
struct DialerView {
  QQmlEngine& engine = testing::shared_qml_engine();
  QQuickWindow window;
  QQuickItem* root = nullptr;
  DialerView(DialerScreenState& state) {
    QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Quillon/Shell/DialerScreen.qml"));
    root = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"dialer", QVariant::fromValue<QObject*>(&state)}}));
    // GoogleTest's fatal assertions cannot be used in a constructor, so the failure is recorded
    // here and the return below ends the setup.
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    window.resize(420, 640);
    // This sets only the visual parent and gives the window no ownership of the item, which is why
    // the destructor deletes it.
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(420, 640));
    window.show();
    // The tests send mouse clicks to scene positions in this window, so it should be on show
    // before they begin.
    wait_for([&] { return window.isExposed(); }, 60000);
  }
  // Runs before the members are destroyed, so the item goes while its window still exists.
  ~DialerView() { delete root; }
  QQuickItem* find(const char* name) { return testing::find_item(root, QString::fromLatin1(name)); }
  // A missing item or interface gives an empty string, which then shows up as a failed name
  // comparison rather than a crash.
  QString accessible_name(const char* name) {
    QQuickItem* item = find(name);
    QAccessibleInterface* i = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return i ? i->text(QAccessible::Name) : QString();
  }
};

TEST(DialerScreenView, KeypadNamesInEnglishAndInAnotherLanguage) {
  DialerFixture f;
  DialerView v(*f.state);
  const char* keys[] = {"dialKey1", "dialKey2", "dialKey3", "dialKey4", "dialKey5", "dialKey6",
                        "dialKey7", "dialKey8", "dialKey9", "dialKey0", "dialKeyStar", "dialKeyHash"};
  const char* english[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "zero", "asterisk", "hash"};
  // English spells the digits as words and names the two symbols without a translation lookup, so
  // this part passes with no table installed.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(v.accessible_name(keys[i]).toStdString(), english[i]) << keys[i];

  TranslationTable primary;
  primary.add("en", newer_text_key("Star"), "Star");
  primary.add("en", newer_text_key("Hash"), "Hash");
  primary.add("de", newer_text_key("Star"), "Stern");
  primary.add("de", newer_text_key("Hash"), "Raute");
  install_translations(std::make_shared<const Translations>(primary, TranslationTable{}));
  set_current_locale(Locale{"de", "", ""});
  f.state->inputsChanged();
  // The view follows the language change.
  QMetaObject::invokeMethod(v.root, "forceLayout", Qt::DirectConnection);
  // The view requires a state: another one stands in while it rebinds.
  DialerFixture other;
  // keyLabel is a method and has no change signal of its own. Giving the view another state and
  // then the first one again changes the property twice, so bindings that go through it are
  // evaluated anew; assigning the same state alone would be no change.
  v.root->setProperty("dialer", QVariant::fromValue<QObject*>(other.state.get()));
  v.root->setProperty("dialer", QVariant::fromValue<QObject*>(f.state.get()));
  // Outside English the digits stay as they are and just the two symbols are looked up, hence "1"
  // but "Stern".
  const char* german[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "Stern", "Raute"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(v.accessible_name(keys[i]).toStdString(), german[i]) << keys[i];
  // The locale and the tables are global and outlive this test, so both are put back for the tests
  // that follow. The checks above are non-fatal, so a mismatch there does not skip this.
  set_current_locale(Locale{"en", "", ""});
  install_translations(std::make_shared<const Translations>(TranslationTable{}, TranslationTable{}));
}

TEST(DialerScreenView, ZeroOffersALongPressThatAddsPlus) {
  DialerFixture f;
  DialerView v(*f.state);
  QAccessibleInterface* zero = QAccessible::queryAccessibleInterface(v.find("dialKey0"));
  ASSERT_TRUE(zero);
  ASSERT_TRUE(zero->actionInterface());
  EXPECT_EQ(zero->text(QAccessible::Name), "zero");
  EXPECT_EQ(zero->role(), QAccessible::Button);
  EXPECT_TRUE(zero->actionInterface()->actionNames().contains(QString::fromLatin1(kLongPressAction)));
  // The long press must add the plus alone: had it also typed the key's digit, the number would be
  // "+0" already here and "+00" after the press below.
  zero->actionInterface()->doAction(QString::fromLatin1(kLongPressAction));
  EXPECT_EQ(f.state->number(), "+");
  zero->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(f.state->number(), "+0");
}

TEST(DialerScreenView, BackspaceCaretAndEnter) {
  DialerFixture f;
  DialerView v(*f.state);
  QQuickItem* backspace = v.find("backspaceButton");
  QQuickItem* field = v.find("numberField");
  ASSERT_TRUE(backspace && field);
  // Disabled on an empty number, for a tap and for assistive technology.
  auto node = [&] { return QAccessible::queryAccessibleInterface(backspace); };
  ASSERT_TRUE(node() && node()->actionInterface());
  EXPECT_TRUE(node()->state().disabled);
  EXPECT_TRUE(node()->actionInterface()->actionNames().isEmpty());
  QTest::mouseClick(&v.window, Qt::LeftButton, {}, backspace->mapToScene(QPointF(22, 22)).toPoint());
  f.state->append("123");
  EXPECT_FALSE(node()->state().disabled);
  EXPECT_TRUE(node()->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  // The accessible press and the mouse tap are tried in turn on one number: "123" becomes "12"
  // here and "1" after the click.
  node()->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(f.state->number(), "12");
  QTest::mouseClick(&v.window, Qt::LeftButton, {}, backspace->mapToScene(QPointF(22, 22)).toPoint());
  EXPECT_EQ(f.state->number(), "1");
  f.state->append("23");
  EXPECT_EQ(field->property("text").toString(), "123");
  // A key appends at the end while the caret sits inside; the caret goes to the end.
  field->setProperty("cursorPosition", 1);
  // With the caret after the 1, an insertion there would give "1923"; append works on the state's
  // whole text, so the result is "1239" and the caret lands at 4.
  f.state->append("9");
  EXPECT_EQ(field->property("text").toString(), "1239");
  EXPECT_EQ(field->property("cursorPosition").toInt(), 4);
  f.state->backspace();
  EXPECT_EQ(f.state->number(), "123");
  // Enter in the field places no call.
  field->forceActiveFocus();
  QTest::keyClick(&v.window, Qt::Key_Return);
  QTest::keyClick(&v.window, Qt::Key_Enter);
  // The condition is never true, so the whole time passes; a call placed by mistake gets a chance
  // to reach the channel before the counts are read.
  wait_for([] { return false; }, 50);
  EXPECT_EQ(f.channel.table().count("dial"), 0u);
  EXPECT_EQ(f.channel.table().count("callSnapshot"), 0u);
  EXPECT_EQ(f.state->number(), "123");
}

TEST(DialerScreenView, CallButtonReadsDisabledOnlyWhileAPickWaitsForANumber) {
  DialerFixture f;
  DialerView v(*f.state);
  QQuickItem* button = v.find("callButton");
  ASSERT_TRUE(button);
  auto node = [&] { return QAccessible::queryAccessibleInterface(button); };
  auto tap = [&] {
    QTest::mouseClick(&v.window, Qt::LeftButton, {}, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
  };
  ASSERT_TRUE(node() && node()->actionInterface());
  EXPECT_FALSE(node()->state().disabled);
  EXPECT_EQ(node()->text(QAccessible::Name), "Make call");
  node()->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_EQ(f.recalls.size(), 1u);  // an empty number asks for the last one
  // An answer without a number ends the recall and leaves the field empty. Until it comes the
  // state is still recalling, and the tap below would not ask again.
  f.recalls[0](std::optional<std::string>());
  tap();
  EXPECT_EQ(f.recalls.size(), 2u);
  f.recalls[1](std::optional<std::string>());

  CallSession ringing = call_of(true, CallPhase::kRinging);
  f.pending.set(ringing);
  // A lone space counts as blank, so the button must stay disabled although the number is no
  // longer an empty string.
  f.state->append(" ");
  ASSERT_TRUE(wait_for([&] { return node()->state().disabled; }));
  EXPECT_EQ(node()->text(QAccessible::Name), "Forward call");
  EXPECT_TRUE(node()->actionInterface()->actionNames().isEmpty());
  tap();  // the tap still runs and does nothing
  EXPECT_TRUE(f.completions.empty());
  // The number is now " 7"; it is trimmed before being handed on, so the completion receives "7".
  f.state->append("7");
  ASSERT_TRUE(wait_for([&] { return !node()->state().disabled; }));
  ASSERT_TRUE(node()->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  tap();
  ASSERT_EQ(f.completions.size(), 1u);
  EXPECT_EQ(f.completions[0].first, "7");
}

// The video setting loads after the window shows: a press aimed at the call
// button before it came must still meet the call button after.
TEST(DialerScreenView, TheCallButtonStaysPutWhenTheVideoButtonComes) {
  DialerFixture f;
  f.video = false;
  DialerView v(*f.state);
  f.state->inputsChanged();
  QQuickItem* call = v.find("callButton");
  QQuickItem* video = v.find("videoCallButton");
  ASSERT_TRUE(call && video);
  ASSERT_TRUE(wait_for([&] { return !video->isVisible(); }));
  // Measured before the video button appears; the press at the end reuses this point rather than
  // asking the button again.
  const QPointF centre = call->mapToScene(QPointF(call->width() / 2, call->height() / 2));
  f.video = true;
  f.state->inputsChanged();
  ASSERT_TRUE(wait_for([&] { return video->isVisible(); }));
  EXPECT_EQ(call->mapToScene(QPointF(call->width() / 2, call->height() / 2)), centre);
  const QRectF video_area = video->mapRectToScene(QRectF(0, 0, video->width(), video->height()));
  // The dial count at the end does not tell which button was hit, since makeCall dials with or
  // without video. This check rules out the video button.
  EXPECT_FALSE(video_area.contains(centre));
  // Answers with no value, so the gateway finds no call in progress when it is asked to dial.
  f.channel.table().set_handler("callSnapshot",
                                [](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) { r->success(); });
  f.state->append("1002");
  QTest::mouseClick(&v.window, Qt::LeftButton, {}, centre.toPoint());
  EXPECT_TRUE(wait_for([&] { return f.channel.table().count("dial") == 1u; }));
}

TEST(DialerScreenState, NumberShrinksInHalfStepsToEighteen) {
  DialerFixture f;
  const QString family = QFont().family();
  const double width = 300;
  double last = 30;
  // Each round adds one digit in a fixed width, so the size may stay or shrink but must never
  // grow.
  for (int length = 1; length <= 60; ++length) {
    const QString text(length, QChar('8'));
    const double size = f.state->numberFontSize(text, width, family);
    EXPECT_GE(size, 18);
    EXPECT_LE(size, last);
    // Twice a multiple of a half is whole: 24.5 gives 49, while 24.3 would give 48.6 and fail.
    EXPECT_DOUBLE_EQ(size * 2, std::floor(size * 2));
    QFont font(family);
    font.setWeight(QFont::DemiBold);
    // At the floor of 18 the text is allowed to overflow, so the fit is checked only above it. The
    // font is built with the same family, weight and 0.75 factor as in the state, or the widths
    // would not compare.
    if (size > 18) {
      font.setPointSizeF(size * 0.75);
      EXPECT_LE(QFontMetricsF(font).horizontalAdvance(text), width - 4);
    }
    // The next larger step must be too wide; together with the check above this proves that the
    // chosen size is the largest that fits, not just one that fits.
    if (size < 30) {
      font.setPointSizeF((size + 0.5) * 0.75);
      EXPECT_GT(QFontMetricsF(font).horizontalAdvance(text), width - 4);
    }
    last = size;
  }
  // Makes sure that 60 digits are enough to reach the floor, so the range of lengths really covers
  // it.
  EXPECT_EQ(last, 18);
}

TEST(DialerScreenState, CallButtonsFollowThePick) {
  struct Case {
    std::optional<CallSession> pick;
    const char* label;
    const char* icon;
    bool video;
  };
  // Only a call that is both incoming and ringing is forwarded; once connected, either direction
  // is transferred. Any pick hides the video button, although the fixture has video turned on.
  const Case cases[] = {{std::nullopt, "Make call", "call", true},
                        {call_of(true, CallPhase::kRinging), "Forward call", "phone_forwarded", false},
                        {call_of(true, CallPhase::kConnected), "Transfer call", "phone_callback", false},
                        {call_of(false, CallPhase::kConnected), "Transfer call", "phone_callback", false}};
  for (const auto& c : cases) {
    DialerFixture f;
    f.pending.set(c.pick);
    EXPECT_EQ(f.state->call_button_label().toStdString(), c.label);
    EXPECT_EQ(f.state->call_button_icon().toStdString(), c.icon);
    EXPECT_EQ(f.state->video_button_visible(), c.video);
    // Enabled for assistive technology unless a pick waits for a number.
    EXPECT_EQ(f.state->call_button_enabled(), !c.pick);
    f.state->makeCall(false);
    // An empty number starts a recall without a pick; with one, the press matches no branch of
    // makeCall and does nothing.
    EXPECT_EQ(f.recalls.size(), c.pick ? 0u : 1u);
    EXPECT_TRUE(f.completions.empty());
  }
}

TEST(DialerScreenState, RecallRules) {
  {
    DialerFixture f;
    f.state->makeCall(false);
    f.state->makeCall(false);  // a second press during the recall does nothing
    ASSERT_EQ(f.recalls.size(), 1u);
    f.recalls[0](std::optional<std::string>("555"));
    EXPECT_EQ(f.state->number(), "555");
    // Recall only fills the field; the user has to press again to dial.
    EXPECT_EQ(f.channel.table().count("dial"), 0u);
  }
  {
    DialerFixture f;
    f.state->makeCall(false);
    f.state->append("1");  // typed meanwhile: the result is ignored
    f.recalls[0](std::optional<std::string>("555"));
    EXPECT_EQ(f.state->number(), "1");
  }
  {
    DialerFixture f;
    f.state->setNumber("  ");  // white space only: recall runs, its result is not put in
    f.state->makeCall(false);
    ASSERT_EQ(f.recalls.size(), 1u);
    f.recalls[0](std::optional<std::string>("555"));
    EXPECT_EQ(f.state->number(), "  ");
  }
  {
    DialerFixture f;
    f.state->makeCall(false);
    f.recalls[0](std::optional<std::string>());
    EXPECT_EQ(f.state->number(), "");
    // The empty answer above ended the first recall, so this press starts a second one, whose
    // reply is at index 1.
    f.state->makeCall(false);
    f.recalls[1](AppError::of(AppError::Kind::kFormat, "bad"));
    EXPECT_EQ(f.messenger.text(), "Unable to load the last outgoing call");
    // A failed recall must clear the flag too, or no later press could start another.
    EXPECT_FALSE(f.state->recalling());
  }
}

TEST(DialerScreenState, DialClearsTheNumberOnlyWhenUnedited) {
  // The same dial runs twice, with and without an edit between the press and the answer.
  for (const bool edited : {false, true}) {
    DialerFixture f;
    std::mutex mutex;
    // Keeping the result here leaves the dial unanswered, which opens the gap for the edit. The
    // mutex and the atomic flag let the handlers run on a thread other than the test's.
    std::unique_ptr<uikit::MethodResult> held;
    std::atomic<bool> created{false};
    f.channel.table().set_handler("dial", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      held = std::move(r);
    });
    f.channel.table().set_handler("callSnapshot", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      // The snapshot shows no call until the dial is released and the call d1 from then on, so the
      // gateway can tell the new call from an earlier one.
      if (!created) return r->success();
      r->success(Value(ValueMap{{"callId", "d1"}, {"state", 1}, {"incoming", false}}));
    });
    f.state->setNumber(" 200 ");
    f.state->makeCall(false);
    ASSERT_TRUE(wait_for([&] {
      std::lock_guard lock(mutex);
      return held != nullptr;
    }));
    if (edited) f.state->append("1");
    // Set before the dial is answered, so that a snapshot read after the answer already finds the
    // call.
    created = true;
    {
      std::lock_guard lock(mutex);
      held->success();
    }
    ASSERT_TRUE(wait_for([&] { return f.presented.size() == 1; }));
    EXPECT_EQ(f.presented[0].callId, "d1");
    // The snapshot carries no number, so this one comes from the trimmed text that was dialled, as
    // the recording flags below come from the record built for it.
    EXPECT_EQ(f.presented[0].remote.number, "200");
    EXPECT_TRUE(f.presented[0].recordingKnown && f.presented[0].canChangeRecording);
    EXPECT_FALSE(f.presented[0].recording);
    // The field is cleared before the call is presented, so no further wait is needed. Edited, it
    // holds " 200 1", which trims to "200 1" and no longer equals the dialled "200".
    EXPECT_EQ(f.state->number(), edited ? " 200 1" : "");
  }
}

TEST(DialerScreenState, PickCompletionAndItsFailure) {
  DialerFixture f;
  f.pending.set(call_of(true, CallPhase::kRinging));
  f.state->setNumber("300");
  f.state->makeCall(false);
  ASSERT_EQ(f.completions.size(), 1u);
  EXPECT_EQ(f.completions[0].first, "300");
  // The wording follows the pick, an incoming ringing call, hence "forward" and not "transfer".
  // The number is kept so that it can be tried again.
  f.completions[0].second(AppError::platform("call_ended", "This call is no longer ringing."));
  EXPECT_EQ(f.messenger.text(), "Unable to forward: This call is no longer ringing.");
  EXPECT_EQ(f.state->number(), "300");
  // Neither the state nor the failure cleared the pick, so the same press leads to a second
  // completion; only its success empties the field.
  f.state->makeCall(false);
  f.completions[1].second(Ok{});
  EXPECT_EQ(f.state->number(), "");
}

TEST(DialerScreenState, DialLinkNumberReplacesWhatWasTyped) {
  DialerFixture f;
  f.state->setNumber("12");
  // The signal is delivered directly on this thread, so the state has taken the value before set
  // returns and the checks need no wait.
  f.slot.set(std::string("+15550100"));
  EXPECT_EQ(f.state->number(), "+15550100");
  EXPECT_FALSE(f.slot.value().has_value());
  // A value already waiting is taken by a new screen at once.
  f.slot.set(std::string("42"));
  // Filled while nobody listens, so its signal is lost; the new state can find the value only by
  // looking into the slot when it is constructed.
  DialLinkSlot waiting;
  waiting.set(std::string("77"));
  // The other inputs stay empty: taking a number needs neither a gateway nor a pick nor any
  // callback.
  DialerInputs in;
  in.dial_link_input = &waiting;
  DialerScreenState fresh(std::move(in));
  EXPECT_EQ(fresh.number(), "77");
  EXPECT_FALSE(waiting.value().has_value());
}

}  // namespace
}  // namespace quillon::ui
