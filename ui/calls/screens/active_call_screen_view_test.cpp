/*
 * Drives the call screens' QML pages against a scripted native channel and checks what a user
 * would see, hear named and be able to press. A test sets the channel's replies, builds a screen
 * state on a gateway over that channel, and hands the state to a View, which loads the page into a
 * real window. Changes then arrive as they do in use: the test swaps the "callsSnapshot" reply and
 * waits for the polling state to carry it to the page, while presses travel back and are read from
 * the channel's record of calls. The state must outlive the page bound to it, so tests declare the
 * View after the state. Since polls, lookups and layout finish later, results of a change are
 * mostly awaited with wait_for before they are checked.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <QPointer>

#include <QAccessible>
#include <QDateTime>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "ui/calls/screens/active_call_screen_state.h"
#include "ui/calls/screens/incoming_call_screen_state.h"
#include "ui/controls/call_contact_resolver.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/theme/theme_qml.h"

namespace quillon::ui {
namespace {

using namespace std::chrono_literals;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// Owns a window and one page loaded into it. Tests look items up by object name from the page's
// root, so a name that occurs twice on the page has to be searched for under a narrower item with
// testing::find_item.
struct View {
  QQmlEngine& engine = testing::shared_qml_engine();
  QQuickWindow window;
  // Stays null when the page can't be created, which is why the tests assert on it before any
  // lookup.
  QQuickItem* root = nullptr;
  explicit View(QObject* screen, const char* page = "ActiveCallScreen", QSize size = {420, 720},
                QQmlContext* context = nullptr) {
    // The engine is shared between tests and the page name picks the file, so "IncomingCallScreen"
    // loads that page from the compiled resources.
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Shell/%1.qml").arg(page)));
    // Made with its state: the page requires it.
    root = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{"screen", QVariant::fromValue<QObject*>(screen)}}, context));
    // A constructor can't use a fatal assertion, so the QML errors are recorded as a plain failure
    // and root is left null for the test's own ASSERT to stop on.
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    window.resize(size);
    // The parent item only places the page in the window's scene. It does not own the page, so the
    // destructor has to delete it.
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(size));
    window.show();
    // Mouse events and layout need a window that is on screen, so construction waits for the
    // exposure before a test can click or measure.
    wait_for([&] { return window.isExposed(); });
  }
  // Runs before the members go, so the page is deleted while its window still exists.
  ~View() { delete root; }
  QQuickItem* find(const QString& name) { return testing::find_item(root, name); }
  // Where a control falls short of the page: outside it, or its label cut.
  std::string misfit(const QString& name) {
    // The checks run from the coarsest to the finest, and the first that fails names the problem.
    // An empty string means the control fits, so tests compare with "" and a failure prints the
    // reason.
    QQuickItem* item = find(name);
    if (!item) return "missing";
    if (!item->isVisible()) return "hidden";
    // Measured in the page's own coordinates, so the result holds wherever the page sits in the
    // window.
    const QRectF r = item->mapRectToItem(root, QRectF(0, 0, item->width(), item->height()));
    // Right and bottom get half a pixel of slack for fractional layout: on a page 356 wide an edge
    // at 356.4 passes and one at 356.6 is reported. Left and top get none.
    if (r.left() < 0 || r.top() < 0 || r.right() > root->width() + 0.5 || r.bottom() > root->height() + 0.5) {
      return "outside at " + std::to_string(int(r.left())) + "," + std::to_string(int(r.top())) + " to " +
             std::to_string(int(r.right())) + "," + std::to_string(int(r.bottom()));
    }
    // Controls without an inner "controlLabel", such as a plain text item, are judged by their
    // position alone.
    QQuickItem* label = testing::find_item(item, "controlLabel");
    if (label && label->property("truncated").toBool()) return "label cut: " + label->property("text").toString().toStdString();
    return {};
  }
  // Whether a tooltip with that text is up, after the pointer rests on item.
  bool hover_shows_tip(QQuickItem* item, const QString& text) {
    if (!item) return false;
    // The pointer goes to the corner first, so that the second move enters the item anew even if
    // an earlier check left the pointer there.
    QTest::mouseMove(&window, {1, 1});
    QTest::mouseMove(&window, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
    // The search starts at the window's content item, not the page's root, so a tip shown outside
    // the page's own items is found too. The longer limit of 3000 ms leaves time for the delay
    // before a tip opens.
    return wait_for([&] { return testing::find_shown_text(window.contentItem(), text) != nullptr; }, 3000);
  }
  QString accessible_name(const QString& name) {
    // A missing item, or one without an accessible interface, gives an empty name, so the
    // comparison in the test fails instead of the lookup crashing.
    QQuickItem* item = find(name);
    QAccessibleInterface* i = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return i ? i->text(QAccessible::Name) : QString();
  }
};

// A ringing incoming call from 100, and the inputs of its embedded screen.
CallSession ringing_call(const std::string& name) {
  CallSession ringing;
  // The last test's snapshots use this same id, which is how a poll there refers to this very
  // call.
  ringing.callId = "r1";
  ringing.direction = CallDirection::kIncoming;
  ringing.phase = CallPhase::kRinging;
  ringing.remote = {"100", name, "100"};
  return ringing;
}

// Builds the inputs for an incoming screen that is shown inside another page. The gateway is held
// by pointer and must outlive the state made from them; the last test turns embedded off again to
// run the screen on its own.
IncomingCallInputs embedded_inputs(NativeCallGateway& gateway) {
  IncomingCallInputs in;
  in.gateway = &gateway;
  in.embedded = true;
  return in;
}

// Everything an active call screen needs, in an order that matters: the gateway is built from the
// channel, and the state points to the gateway and the messenger. Members are destroyed in
// reverse, so the state goes before what it points to.
struct Fixture {
  testing::ScriptedChannel channel;
  NativeCallGateway gateway{channel.startup()};
  SnackBarMessenger messenger;
  std::unique_ptr<ActiveCallScreenState> state;
  // The channel closes while the state and the gateway still exist, since a destructor's body runs
  // ahead of its members' destruction.
  ~Fixture() { channel.close(); }
  // Needs a list that isn't empty and whose first entry is a map that CallSession::fromMap
  // accepts, because both are unwrapped without a check.
  void start(Value::List calls) {
    // Set before the state starts, so the first poll already finds its answer. The reply then
    // serves each later poll until a test sets another.
    channel.table().set_reply("callsSnapshot", MethodReply::success(Value(calls)));
    CallScreenInputs in;
    in.gateway = &gateway;
    in.messenger = &messenger;
    // Polling every 20 ms lets a changed snapshot reach the page quickly enough for the waits in
    // the tests.
    in.timings.poll = 20ms;
    in.close_page = [](bool) { return true; };
    // The state is opened on the first call only. Further calls in the list reach it through the
    // polled snapshot, so tests with several calls wait for their cards to appear.
    CallSession first = CallSession::fromMap(*calls[0].get_if<ValueMap>()).value();
    state = std::make_unique<ActiveCallScreenState>(std::move(in), first);
    state->start();
    // A second request shows that polling has got past its first round before a test builds its
    // page.
    wait_for([&] { return channel.table().count("callsSnapshot") >= 2; });
  }
};

// The state numbers are the native ones. As the tests below show, 1 with "incoming" rings, 3 reads
// "Connected" and 4 is on hold. The caller number is 201 for each call made here, so tests that
// care about the number build their own map.
Value call_map(const std::string& id, int64_t state, const std::string& remote) {
  return Value(ValueMap{{"callId", id}, {"state", state}, {"remote", remote}, {"callerNumber", "201"}});
}

// Checks the single-call page for one connected call, where the visible text and the name given to
// assistive tools both matter. The key in each row completes the object name, so "hold" is looked
// up as "call-control-hold".
TEST(ActiveCallScreenView, ControlsCarryTheirLabelsStateAndKeys) {
  Fixture f;
  f.start({call_map("a", 3, "Ann")});
  View v(f.state.get());
  ASSERT_TRUE(v.root);
  struct Expect {
    const char* key;
    const char* label;
    bool enabled;
  } const kControls[] = {
      {"hold", "Hold", true},         {"mute", "Mute", true},       {"speaker", "Speaker on", true},
      {"record", "Record", true},     {"keypad", "Keypad", true},   {"video", "Start video", true},
      {"add-call", "Add call", true}, {"blind-transfer", "Blind transfer", true},
  };
  for (const auto& c : kControls) {
    const QString name = QStringLiteral("call-control-") + c.key;
    QQuickItem* item = v.find(name);
    // Stops the test on a missing control, because the checks after it dereference the item.
    ASSERT_TRUE(item) << c.key;
    EXPECT_EQ(v.accessible_name(name).toStdString(), c.label) << c.key;
    EXPECT_EQ(item->isEnabled(), c.enabled) << c.key;
  }
  EXPECT_EQ(v.find("callPhase")->property("text").toString(), "Connected");
  EXPECT_EQ(v.find("remoteName")->property("text").toString(), "Ann");
  EXPECT_EQ(v.accessible_name("endButton"), "End call");
  EXPECT_TRUE(v.find("callBackButton"));
}

// The caller's name comes from outside, so it must be shown as written and never interpreted. The
// second half puts the page in a mirrored layout, where a dial pad must still run 1, 2, 3 from the
// left.
TEST(ActiveCallScreenView, OutsideTextIsPlainAndTheKeypadStaysLeftToRight) {
  Fixture f;
  // Combines markup that would load an image, a bold tag, a right-to-left override character and
  // 10000 letters, to cover styling, text direction and length in one name.
  const std::string hostile = "<img src=\"http://127.0.0.1:1/x.png\"><b>Eve</b>\u202e" + std::string(10000, 'x');
  f.start({call_map("a", 3, hostile)});
  View v(f.state.get());
  ASSERT_TRUE(v.root);
  QQuickItem* name = v.find("remoteName");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->property("textFormat").toInt(), 0);  // Text.PlainText
  // The text property would hold the raw string under a rich format as well, so this shows only
  // that nothing was stripped or shortened. The format check before it is what rules out
  // interpretation.
  EXPECT_EQ(name->property("text").toString().toStdString(), hostile);

  QQmlComponent mirror(&v.engine);
  // With childrenInherit set, an item placed under this one is mirrored too, so the page can be
  // tested right to left without changing the application's locale.
  mirror.setData("import QtQuick; Item { LayoutMirroring.enabled: true; LayoutMirroring.childrenInherit: true }", {});
  std::unique_ptr<QQuickItem> rtl(qobject_cast<QQuickItem*>(mirror.create()));
  ASSERT_TRUE(rtl);
  rtl->setParentItem(v.window.contentItem());
  rtl->setSize(QSizeF(420, 720));
  // Moving the page under the mirrored item is what makes it inherit the mirroring. This comes
  // before the keypad opens, so the keys are laid out under it.
  v.root->setParentItem(rtl.get());
  f.state->activate("keypad");
  ASSERT_TRUE(wait_for([&] { return v.find("inCallKeypad")->isVisible(); }));
  QQuickItem* one = v.find("keypad-key-1");
  QQuickItem* three = v.find("keypad-key-3");
  ASSERT_TRUE(one && three);
  // Compared in scene coordinates, which mirroring does not flip: key 1 must have the smaller x
  // and so lie to the left of key 3.
  EXPECT_LT(one->mapToScene({0, 0}).x(), three->mapToScene({0, 0}).x());
  // The symbols are spelled out for assistive tools, while the object names keep the character
  // itself.
  EXPECT_EQ(v.accessible_name("keypad-key-*"), "Star");
  EXPECT_EQ(v.accessible_name("keypad-key-#"), "Hash");
  f.channel.table().set_reply("dtmf", MethodReply::success());
  // Calls the item's press action by name, without a pointer, so the outcome does not depend on
  // where the mirrored key lies.
  QMetaObject::invokeMethod(one, "accessiblePress");
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("dtmf") == 1; }));
  EXPECT_EQ(v.find("keypadSent")->property("text").toString(), "1");
  // The mirrored item is declared after the View and is destroyed first. The page returns to the
  // window before that, so it isn't left without a parent item.
  v.root->setParentItem(v.window.contentItem());
}

// The page sizes the call page gets beside the rail and under the top bar:
// in the smallest window (420 by 650), in a 1280 by 720 one, a smaller
// one still and a tall one.
const QSize kPageSizes[] = {{356, 594}, {855, 664}, {330, 540}, {420, 1000}};

// Runs each page size with each case, 4 times 3 or 12 pages, and each gets a new fixture so that
// no state carries over. The cases add longer line labels, hold and merge states that compete with
// the controls for room.
TEST(ActiveCallScreenView, EveryControlFitsThePageAndReadsInFull) {
  struct Case {
    const char* name;
    ValueMap extra;
  } const kCases[] = {
      {"connected", {{"lineLabel", "Sales and support"}}},
      {"held", {{"state", int64_t{4}}, {"remoteHeld", true}, {"lineLabel", "Sales"}}},
      {"merging", {{"mergeState", "pending"}, {"recordingKnown", false}}},
  };
  for (const QSize size : kPageSizes) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
      Fixture f;
      ValueMap call = *call_map("a", 3, "Ann Example").get_if<ValueMap>();
      // The extras go over the base call, so the held case puts state 4 in place of the 3 from
      // call_map.
      for (const auto& [k, v] : c.extra) call.set(k, v);
      f.start({Value(call)});
      View v(f.state.get(), "ActiveCallScreen", size);
      ASSERT_TRUE(v.root);
      // The controls may not exist as soon as the page does, so the measuring waits for the last
      // one in the list below.
      ASSERT_TRUE(wait_for([&] { return v.find("call-control-add-call") != nullptr; }));
      // Includes "attended-transfer", which the label test above does not cover. A control that is
      // hidden in one of the cases fails here as well, since misfit reports "hidden".
      for (const char* key : {"hold", "mute", "speaker", "record", "blind-transfer", "attended-transfer", "keypad",
                              "video", "add-call"}) {
        EXPECT_EQ(v.misfit(QStringLiteral("call-control-") + key), "") << key;
      }
      EXPECT_EQ(v.misfit("endButton"), "");
      EXPECT_EQ(v.misfit("remoteName"), "");
    }
  }
}

TEST(IncomingCallScreenView, EveryActionFitsThePageAndReadsInFull) {
  for (const QSize size : kPageSizes) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    testing::ScriptedChannel channel;
    NativeCallGateway gateway{channel.startup()};
    CallSession ringing = ringing_call("Ann Example");
    // Without a video offer the video answer button is hidden, and misfit would report that. With
    // both flags set, the widest set of actions has to fit.
    ringing.videoOffered = ringing.videoEnabled = true;
    // The state is not started, so the page is laid out from this session alone and no poll can
    // change it while it is measured.
    IncomingCallScreenState state(embedded_inputs(gateway), ringing);
    View v(&state, "IncomingCallScreen", size);
    ASSERT_TRUE(v.root);
    for (const char* name : {"answerButton", "answerVideoButton", "destinationButton", "endButton", "remoteName"}) {
      EXPECT_EQ(v.misfit(name), "") << name;
    }
    channel.close();
  }
}

// Covers a second call that rings during a connected one: the incoming page is embedded in the
// active page, and once the call is answered the page moves on to the view with several calls.
TEST(ActiveCallScreenView, AWaitingCallTakesThePageUntilItStopsRinging) {
  Fixture f;
  // The connected call has to come first, since the fixture opens the screen on the first entry.
  // The ringing one arrives with the snapshot.
  f.start({call_map("a", 3, "Ann"), Value(ValueMap{{"callId", "w"}, {"state", int64_t{1}}, {"incoming", true},
                                                   {"remote", "Wendy"}, {"callerNumber", "300"}})});
  View v(f.state.get());
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(wait_for([&] { return v.find("waiting-w") != nullptr && v.find("IncomingCallScreen") != nullptr; }));
  QQuickItem* incoming = v.find("IncomingCallScreen");
  EXPECT_TRUE(incoming->property("embedded").toBool());
  EXPECT_EQ(testing::find_item(incoming, "remoteName")->property("text").toString(), "Wendy");
  // The embedded page takes the whole place: the layout of the running call and the way back are
  // both hidden while it rings.
  EXPECT_FALSE(v.find("singleCallLayout")->isVisible());
  EXPECT_FALSE(v.find("callBackButton")->isVisible());
  EXPECT_EQ(v.misfit("answerButton"), "");

  // Plays the answer as the native side would report it, with w connected and a put on hold. Two
  // calls remain, so the cards must follow and not the single layout.
  f.channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{
                                                   call_map("a", 4, "Ann"),
                                                   Value(ValueMap{{"callId", "w"}, {"state", int64_t{3}},
                                                                  {"incoming", true}, {"remote", "Wendy"}})})));
  ASSERT_TRUE(wait_for([&] { return v.find("IncomingCallScreen") == nullptr; }));
  EXPECT_TRUE(v.find("desktopMultiCallScreen")->isVisible());
  // The waiting call gets an ordinary card under the same id once it no longer rings.
  EXPECT_TRUE(v.find("desktop-call-card-w"));
}

TEST(ActiveCallScreenView, TheKeypadIsAModalSheetThatATapOutsideCloses) {
  Fixture f;
  f.start({call_map("a", 3, "Ann")});
  View v(f.state.get());
  ASSERT_TRUE(v.root);
  f.state->activate("keypad");
  ASSERT_TRUE(wait_for([&] { return v.find("inCallKeypad")->isVisible(); }));
  QQuickItem* sheet = v.find("inCallKeypad");
  // Maps the sheet's lower left corner into the page. For a page 720 high it has to land at 720,
  // give or take half a pixel.
  EXPECT_NEAR(sheet->mapToItem(v.root, {0, sheet->height()}).y(), v.root->height(), 0.5);  // along the foot
  EXPECT_EQ(v.misfit("keypad-key-#"), "");
  // Keys pressed show along the sheet's top.
  f.channel.table().set_reply("dtmf", MethodReply::success());
  // Real clicks at the middle of the keys are used here, so the test also shows that nothing lies
  // over the sheet and takes them.
  for (const char* key : {"keypad-key-1", "keypad-key-#"}) {
    QQuickItem* k = v.find(key);
    QTest::mouseClick(&v.window, Qt::LeftButton, {}, k->mapToScene({k->width() / 2, k->height() / 2}).toPoint());
  }
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("dtmf") == 2; }));
  EXPECT_EQ(v.find("keypadSent")->property("text").toString(), "1#");
  EXPECT_TRUE(v.find("keypadSent")->isVisible());
  // A tap where the back arrow lies, outside the sheet: only the sheet closes.
  QQuickItem* back = v.find("callBackButton");
  // The point is taken once, while the sheet is open, and used for both clicks, so the only
  // difference between them is whether the sheet is up.
  const QPointF at = back->mapToScene({back->width() / 2, back->height() / 2});
  QTest::mouseClick(&v.window, Qt::LeftButton, {}, at.toPoint());
  ASSERT_TRUE(wait_for([&] { return !v.find("inCallKeypad")->isVisible(); }));
  // The first click must be used up by the sheet: the screen has not finished, and the tone count
  // below is still 2, so it reached neither the back arrow nor a key.
  EXPECT_FALSE(f.state->finished());
  EXPECT_EQ(f.channel.table().count("dtmf"), 2u);
  // Without the sheet the same tap leaves the screen.
  QTest::mouseClick(&v.window, Qt::LeftButton, {}, at.toPoint());
  EXPECT_TRUE(wait_for([&] { return f.state->finished(); }));
}

// Call a is on hold and b is connected, so b is the call shown. Its card alone has the menu
// button, while the actions of both cards must work on their own call.
TEST(ActiveCallScreenView, TwoCallsShowOneKeyedCardEach) {
  Fixture f;
  f.start({call_map("a", 4, "Ann"), call_map("b", 3, "Bob")});
  View v(f.state.get());
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(wait_for([&] { return v.find("desktop-call-card-b") != nullptr; }));
  EXPECT_TRUE(v.find("desktop-call-card-a"));
  EXPECT_TRUE(v.find("desktopMultiCallScreen")->isVisible());
  EXPECT_FALSE(v.find("singleCallLayout")->isVisible());
  EXPECT_EQ(v.find("callCount")->property("text").toString(), "2 calls");
  EXPECT_EQ(v.misfit("multiEndButton"), "");
  // Each card carries the actions of its call, in view and named.
  ASSERT_TRUE(wait_for([&] { return v.find("card-more-b") != nullptr; }));
  // The same button takes its name from the state of its call: 4 for a offers to resume, 3 for b
  // offers to hold.
  EXPECT_EQ(v.accessible_name("card-hold-a"), "Resume call");
  EXPECT_EQ(v.accessible_name("card-hold-b"), "Hold call");
  EXPECT_EQ(v.accessible_name("card-more-b"), "More call options");
  EXPECT_FALSE(v.find("card-more-a"));
  for (const char* key : {"card-keypad-a", "card-end-a", "card-end-b", "card-more-b"}) EXPECT_EQ(v.misfit(key), "") << key;
  // "More call options" opens the shown call's menu.
  QMetaObject::invokeMethod(v.find("card-more-b"), "accessiblePress");
  QObject* menu = v.root->findChild<QObject*>("moreCallOptions");
  ASSERT_TRUE(menu);
  ASSERT_TRUE(wait_for([&] { return menu->property("opened").toBool(); }));
  EXPECT_EQ(menu->property("count").toInt(), 5);
  // It outlives the polls that bring new lists.
  const size_t polled = f.channel.table().count("callsSnapshot");
  // Three further polls go by with the menu open. A card rebuilt for each new list would take its
  // menu button along and could close the menu.
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("callsSnapshot") >= polled + 3; }));
  EXPECT_TRUE(menu->property("opened").toBool());
  EXPECT_TRUE(v.find("card-more-b"));
  // The menu is closed and seen to be gone before the next click, so that the click lands on the
  // card and not on the open menu.
  QMetaObject::invokeMethod(menu, "close");
  ASSERT_TRUE(wait_for([&] { return !menu->property("visible").toBool(); }));
  f.channel.table().set_reply("muteCall", MethodReply::success());
  QQuickItem* mute = v.find("card-mute-a");
  // The point is 20 pixels in from the button's corner, mapped to the window.
  QTest::mouseClick(&v.window, Qt::LeftButton, {}, mute->mapToScene({20, 20}).toPoint());
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("muteCall") == 1; }));
  for (const auto& c : f.channel.table().calls()) {
    // The record also holds the polls, so the method is filtered first. The id must be a, the card
    // that was clicked, although b is the call shown.
    if (c.call.method == "muteCall") EXPECT_EQ(c.call.arguments, Value(ValueMap{{"callId", "a"}, {"muted", true}}));
  }
}

// A poll that renames one call and reorders the others repaints that card
// in place; every card keeps its delegate and its buttons act on its call.
TEST(ActiveCallScreenView, CardsKeepTheirDelegatesAndActOnTheirCallWhenTheListChanges) {
  Fixture f;
  f.start({call_map("a", 3, "Ann"), call_map("b", 4, "Bob"), call_map("c", 4, "Cy")});
  View v(f.state.get());
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(wait_for([&] { return v.find("desktop-call-card-c") != nullptr; }));
  // A QPointer turns null when its item is deleted. A card that was rebuilt is therefore caught
  // below, even if a new one with the same name stands in its place.
  std::map<std::string, QPointer<QQuickItem>> cards;
  for (const char* id : {"a", "b", "c"}) cards[id] = v.find(QStringLiteral("desktop-call-card-") + id);
  f.channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{
                                                   call_map("a", 3, "Ann"), call_map("c", 4, "Cy"), call_map("b", 4, "Bobby")})));
  // The new name in b's entry is the sign that the changed list has arrived. Checking the cards
  // earlier would only look at the old list.
  ASSERT_TRUE(wait_for([&] { return cards["b"] && cards["b"]->property("entry").toMap().value("name") == "Bobby"; }));
  for (const auto& [id, card] : cards) {
    ASSERT_TRUE(card) << "the card of " << id << " was built again";
    EXPECT_EQ(card->objectName().toStdString(), "desktop-call-card-" + id);
  }
  // The list went from a, b, c to a, c, b, so the kept card of c has to move above that of b. It
  // is awaited because positions follow the data at the next layout.
  ASSERT_TRUE(wait_for([&] { return cards["c"]->y() < cards["b"]->y(); }));
  f.channel.table().set_reply("muteCall", MethodReply::success());
  // The button is searched for inside the kept card of c, now second in the list. If the card
  // acted by its old place or on a neighbour's data, the id sent would not be c.
  QMetaObject::invokeMethod(testing::find_item(cards["c"], "card-mute-c"), "accessiblePress");
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("muteCall") == 1; }));
  for (const auto& c : f.channel.table().calls()) {
    if (c.call.method == "muteCall") EXPECT_EQ(c.call.arguments, Value(ValueMap{{"callId", "c"}, {"muted", true}}));
  }
}

// A card binds each field by its role: a renamed caller signals the name
// and leaves the other fields, and the card and its open "More call
// options" menu stay as they are.
TEST(ActiveCallScreenView, ARenamedCallsCardSignalsOnlyItsChangedFields) {
  Fixture f;
  f.start({call_map("a", 4, "Ann"), call_map("b", 3, "Bob")});
  View v(f.state.get());
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(wait_for([&] { return v.find("card-more-b") != nullptr; }));
  QPointer<QQuickItem> card = v.find("desktop-call-card-b");
  ASSERT_TRUE(card);
  QMetaObject::invokeMethod(v.find("card-more-b"), "accessiblePress");
  QObject* menu = v.root->findChild<QObject*>("moreCallOptions");
  ASSERT_TRUE(menu);
  ASSERT_TRUE(wait_for([&] { return menu->property("opened").toBool(); }));
  std::map<std::string, std::unique_ptr<QSignalSpy>> spies;
  for (const char* field : {"name", "subtitle", "status", "phase", "shown", "actions", "menu", "encryption"}) {
    // QSignalSpy takes the form that Qt's SIGNAL macro produces, a "2" before the signature, so
    // "name" becomes "2nameChanged()". The string is built at run time because the field varies,
    // and isValid fails if the card has no such signal.
    spies[field] = std::make_unique<QSignalSpy>(card.data(), ("2" + std::string(field) + "Changed()").c_str());
    ASSERT_TRUE(spies[field]->isValid()) << field << " is no role of the card";
  }

  f.channel.table().set_reply(
      "callsSnapshot", MethodReply::success(Value(Value::List{call_map("a", 4, "Ann"), call_map("b", 3, "Bobby")})));
  ASSERT_TRUE(wait_for([&] { return card && card->property("name").toString() == "Bobby"; }));
  // Only the name differs between the two snapshots, so its signal comes exactly once and the
  // others not at all. Polls that bring an unchanged list must add nothing to these counts.
  for (const auto& [field, spy] : spies) EXPECT_EQ(spy->count(), field == "name" ? 1 : 0) << field;
  EXPECT_TRUE(menu->property("opened").toBool());
  // The lookup by name must return the very item held since before the change, which shows that
  // the card was updated and not replaced.
  EXPECT_EQ(v.find("desktop-call-card-b"), card.data());
}

// "Send tones" stands with the keypad icon and works only while the call is
// connected; with two calls the prompt is over the cards and lets a wait go on.
TEST(ActiveCallScreenView, ThePostDialPromptInBothViews) {
  Fixture f;
  f.channel.table().set_reply("dtmf", MethodReply::success());
  f.start({call_map("a", 3, "Ann")});
  View v(f.state.get());
  ASSERT_TRUE(v.root);
  // The part after the semicolon is held back until the user agrees, so starting ";5" brings up
  // the prompt at once and sends nothing yet.
  f.gateway.postDial().start("a", ";5");
  ASSERT_TRUE(wait_for([&] { return v.find("sendTonesButton")->isVisible(); }));
  QQuickItem* send = v.find("sendTonesButton");
  EXPECT_TRUE(send->isEnabled());
  QQuickItem* icon = testing::find_item(send, "actionIcon");
  ASSERT_TRUE(icon);
  EXPECT_TRUE(icon->isVisible());
  EXPECT_EQ(icon->property("name").toString(), "dialpad");
  f.channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{call_map("a", 4, "Ann")})));
  ASSERT_TRUE(wait_for([&] { return !send->isEnabled(); })) << "enabled on a held call";
  // Presses the disabled button on purpose. The later check shows that it did nothing: exactly one
  // tone is recorded, and it is the 7 for call b, not the 5 for a.
  QMetaObject::invokeMethod(send, "accessiblePress");
  // Giving up the remaining tones needs no connected call, so this button stays enabled during the
  // hold.
  EXPECT_TRUE(v.find("skipTonesButton")->isEnabled());

  // Two calls: the shown one reaches its wait.
  f.channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{
                                                   call_map("a", 4, "Ann"), call_map("b", 3, "Bob")})));
  // Waits until b is the call shown as well, since the prompt started next belongs to b.
  ASSERT_TRUE(wait_for([&] { return v.find("desktopMultiCallScreen")->isVisible() && f.state->call_id() == "b"; }));
  f.gateway.postDial().start("b", ";7");
  QQuickItem* multi = v.find("desktopMultiCallScreen");
  ASSERT_TRUE(wait_for([&] {
    // Searched under the view with several calls, so that the button found is the one over the
    // cards and not that of the single layout.
    QQuickItem* b = testing::find_item(multi, "sendTonesButton");
    return b && b->isVisible() && b->isEnabled();
  }));
  QMetaObject::invokeMethod(testing::find_item(multi, "sendTonesButton"), "accessiblePress");
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("dtmf") == 1; }));
  for (const auto& c : f.channel.table().calls()) {
    // Of ";7" only the digit is sent, and to the call that waited for it.
    if (c.call.method == "dtmf") EXPECT_EQ(c.call.arguments, Value(ValueMap{{"callId", "b"}, {"digit", "7"}}));
  }
  EXPECT_EQ(v.misfit("multiEndButton"), "");
}

// The cards: the far end's hold as the badge (with its tooltip), an ended
// call in the ended colours.
TEST(ActiveCallScreenView, CardsShowRemoteHoldAndEndedCallsInTheirColours) {
  // The ended colour differs between the themes, so the whole scene is built once for light and
  // once for dark.
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    theme_qml().set_dark(dark);
    Fixture f;
    ValueMap held = *call_map("a", 4, "Ann").get_if<ValueMap>();
    held.set("remoteHeld", true);
    ValueMap talking = *call_map("b", 3, "Bob").get_if<ValueMap>();
    talking.set("remoteHeld", true);
    f.start({Value(held), Value(talking), call_map("c", 3, "Cy")});
    View v(f.state.get(), "ActiveCallScreen", {855, 664});
    ASSERT_TRUE(v.root);
    // Waits for a moment with no poll under way, so that an answer still on its way can't replace
    // the list pushed below.
    ASSERT_TRUE(wait_for([&] { return v.find("desktop-call-card-c") != nullptr && !f.state->polling(); }));
    // The native list leaves ended calls out; a pushed list may still hold one.
    std::vector<CallSession> pushed;
    for (const auto& c : {Value(held), Value(talking), call_map("c", 3, "Cy")}) {
      pushed.push_back(CallSession::fromMap(*c.get_if<ValueMap>()).value());
    }
    // The last entry is c, which is thereby ended while the native list still has it connected.
    pushed.back().phase = CallPhase::kEnded;
    // From here to the tooltip the checks run without waiting, so they read the pushed list before
    // another poll can bring c back as connected.
    f.state->poll(pushed);
    QQuickItem* multi = v.find("desktopMultiCallScreen");
    QQuickItem* ended = testing::find_item(multi, "desktop-call-status-c");
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->property("phaseColor").value<QColor>(), QColor(dark ? "#9CA3AF" : "#64748B"));
    QQuickItem* badge_b = testing::find_item(multi, "remote-hold-b");
    ASSERT_TRUE(badge_b);
    EXPECT_TRUE(badge_b->isVisible());
    // For b the hold by the far end takes the place of the status. Call a is also held on this
    // side, so it shows both its own status and the badge.
    EXPECT_FALSE(testing::find_item(multi, "desktop-call-status-b")->isVisible()) << "the badge stands for Connected";
    EXPECT_TRUE(testing::find_item(multi, "remote-hold-a")->isVisible());
    EXPECT_TRUE(testing::find_item(multi, "desktop-call-status-a")->isVisible()) << "On Hold, then the badge";
    EXPECT_FALSE(testing::find_item(multi, "remote-hold-c")->isVisible());
    // Comes last because it waits and lets polls run again. Both the pushed and the polled list
    // have b held by the far end, so its badge stays.
    EXPECT_TRUE(v.hover_shows_tip(badge_b, "Remote Hold"));
  }
  // The theme object is shared by the whole process, so light is put back for the tests that
  // follow.
  theme_qml().set_dark(false);
}

// One call: a conference shows the group symbol; the badge has its tooltip;
// the rows of controls draw closer as texts grow.
TEST(ActiveCallScreenView, TheSingleCallHeaderAndTheRowSpacing) {
  Fixture f;
  ValueMap call = *call_map("a", 3, "Team call").get_if<ValueMap>();
  call.set("conference", true);
  call.set("hostedConference", true);
  call.set("remoteHeld", true);
  f.start({Value(call)});
  // The height of 700 goes into the gap worked out below. The default height of 720 would give
  // 47.26 before the limit and not 44.46.
  View v(f.state.get(), "ActiveCallScreen", {420, 700});
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(wait_for([&] { return v.find("singleCallLayout")->isVisible(); }));
  EXPECT_TRUE(v.find("callAvatar")->property("group").toBool());
  EXPECT_TRUE(v.hover_shows_tip(v.find("remote-hold-a"), "Remote Hold"));
  QQuickItem* layout = v.find("singleCallLayout");
  // (700 − 511) × 0.14 + 18 = 44.46, at most 38; 1.3 times larger text, 26 for 20: − 12.
  EXPECT_DOUBLE_EQ(layout->property("formulaGap").toDouble(), 38);
  v.root->setProperty("textScale", 1.3);
  // The reduction applies before the limit: 44.46 − 12 = 32.46. Taken from the limited 38 it would
  // be 26.
  EXPECT_NEAR(layout->property("formulaGap").toDouble(), 32.46, 0.01);
  // At three times the size the reduction is larger than the gap itself, which shows the lower
  // limit of 8.
  v.root->setProperty("textScale", 3);
  EXPECT_DOUBLE_EQ(layout->property("formulaGap").toDouble(), 8);
}

// The header's row: the encryption indicator, the status, the time on the
// call in tabular figures, then the statistics.
TEST(ActiveCallScreenView, TheHeaderRowRunsIndicatorStatusTimeAndStatistics) {
  Fixture f;
  ValueMap call = *call_map("a", 3, "Ann").get_if<ValueMap>();
  call.set("mediaSecurity", Value(ValueMap{{"encryption", "ZRTP-SRTP"}, {"zrtpSas", "k7p3"}, {"zrtpVerified", true}}));
  // 671000 ms are 11 minutes and 11 seconds. The wait below looks only for "11:", which leaves
  // about 49 seconds before the minute turns.
  call.set("answeredAtMs", static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch() - 671000));
  f.start({Value(call)});
  View v(f.state.get());
  ASSERT_TRUE(v.root);
  QQuickItem* elapsed = v.find("callElapsed");
  ASSERT_TRUE(elapsed);
  ASSERT_TRUE(wait_for([&] { return elapsed->property("text").toString().startsWith("11:"); }));
  // A missing or hidden item counts as −1. The comparisons run in rising order from an indicator
  // that must be at least 0, so any item that isn't shown breaks the chain.
  auto x_of = [&](const char* name) {
    QQuickItem* item = v.find(name);
    return item && item->isVisible() ? item->mapToScene({0, 0}).x() : -1.0;
  };
  const double indicator = x_of("encryptionIndicator"), status = x_of("callPhase"), time = x_of("callElapsed"),
               statistics = x_of("callStatisticsButton");
  EXPECT_GE(indicator, 0);
  EXPECT_LT(indicator, status);
  EXPECT_LT(status, time);
  EXPECT_LT(time, statistics);
  // Every digit takes a cell of one width: "11:11" is as wide as "00:00".
  std::set<int> digit_widths;
  int digits = 0;
  // The time is drawn as one child item per character. Children that are not a single digit, such
  // as the colon, are passed over, so a time like 11:11 gives four.
  for (QQuickItem* glyph : elapsed->childItems()) {
    const QString t = glyph->property("text").toString();
    if (t.size() == 1 && t[0].isDigit()) {
      ++digits;
      digit_widths.insert(qRound(glyph->width()));
    }
  }
  EXPECT_EQ(digits, 4);
  EXPECT_EQ(digit_widths.size(), 1u);
}

// The round controls: the label as tooltip, and the overlay while the
// pointer is on them: the selected grey over the default colours, a layer of
// the foreground over given ones.
TEST(ActiveCallScreenView, RoundControlsShowTheirLabelAndAnOverlayOnHover) {
  Fixture f;
  f.start({call_map("a", 3, "Ann")});
  View v(f.state.get());
  ASSERT_TRUE(v.root);
  QQuickItem* mute = v.find("call-control-mute");
  ASSERT_TRUE(mute);
  QQuickItem* overlay = testing::find_item(mute, "callControlOverlay");
  ASSERT_TRUE(overlay);
  // Read before the pointer comes near, so the colour found later is known to come from the hover.
  EXPECT_EQ(overlay->property("color").value<QColor>().alpha(), 0);
  EXPECT_TRUE(v.hover_shows_tip(mute, "Mute"));
  EXPECT_EQ(overlay->property("color").value<QColor>(), QColor("#D1D5DB"));
  QQuickItem* end = v.find("endButton");
  EXPECT_TRUE(v.hover_shows_tip(end, "End call"));
  const QColor layer = testing::find_item(end, "callControlOverlay")->property("color").value<QColor>();
  // The mask drops the alpha byte that rgb() carries, so only red, green and blue are compared.
  // The transparency is checked on its own next.
  EXPECT_EQ(layer.rgb() & 0xFFFFFF, 0xFFFFFFu) << "white, the end control's foreground";
  EXPECT_NEAR(layer.alphaF(), 0.08, 0.01);
  // The pointer is on the end button by now, so the overlay of the mute control must have become
  // fully transparent again.
  EXPECT_EQ(overlay->property("color").value<QColor>().alpha(), 0) << "left behind";
}

// Record greyed out by the account's provisioning says why on hover.
TEST(ActiveCallScreenView, ADisabledRecordSaysWhy) {
  Fixture f;
  ValueMap call = *call_map("a", 3, "Ann").get_if<ValueMap>();
  call.set("recordingAllowed", false);
  f.start({Value(call)});
  View v(f.state.get());
  ASSERT_TRUE(v.root);
  QQuickItem* record = v.find("call-control-record");
  ASSERT_TRUE(record);
  // The hover waits until the control is seen disabled, so the tip found is the reason and not the
  // usual label.
  ASSERT_TRUE(wait_for([&] { return !record->isEnabled(); }));
  EXPECT_TRUE(v.hover_shows_tip(record, "Recording is disabled by provisioning."));
}

// The incoming page's status reads in the secondary text colour.
TEST(IncomingCallScreenView, TheStatusReadsInTheSecondaryTextColour) {
  testing::ScriptedChannel channel;
  NativeCallGateway gateway{channel.startup()};
  IncomingCallScreenState state(embedded_inputs(gateway), ringing_call("Ann"));
  View v(&state, "IncomingCallScreen");
  ASSERT_TRUE(v.root);
  QQuickItem* phase = v.find("callPhase");
  QQuickItem* number = v.find("remoteNumber");
  ASSERT_TRUE(phase && number);
  // Compared with the number's colour and not a fixed value, so the check holds under either
  // theme.
  EXPECT_EQ(phase->property("color").value<QColor>(), number->property("color").value<QColor>());
  EXPECT_TRUE(v.hover_shows_tip(v.find("answerButton"), "Answer"));
  channel.close();
}

// The multi-call screen: the post-dial prompt, then the merge line, then the
// header; each summary's status pill with its dot, the time after a clock,
// and the encryption indicator beside the name.
TEST(ActiveCallScreenView, TheMultiCallScreenOrderAndItsSummaries) {
  Fixture f;
  f.channel.table().set_reply("dtmf", MethodReply::success());
  // The merge state on a brings up the merge line, while b, the connected call, gets the
  // encryption and the time for the checks on its card.
  ValueMap a = *call_map("a", 4, "Ann").get_if<ValueMap>();
  a.set("mergeState", "pending");
  ValueMap b = *call_map("b", 3, "Bob").get_if<ValueMap>();
  b.set("mediaSecurity", Value(ValueMap{{"encryption", "ZRTP-SRTP"}, {"zrtpSas", "k7p3"}, {"zrtpVerified", true}}));
  b.set("answeredAtMs", static_cast<int64_t>(QDateTime::currentMSecsSinceEpoch() - 65000));
  f.start({Value(a), Value(b)});
  View v(f.state.get(), "ActiveCallScreen", {855, 664});
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(wait_for([&] { return v.find("desktopMultiCallScreen")->isVisible() && f.state->call_id() == "b"; }));
  f.gateway.postDial().start("b", ";7");
  QQuickItem* multi = v.find("desktopMultiCallScreen");
  QQuickItem* send = nullptr;
  // The lookup is repeated on each try and keeps its result in send, because the button may not
  // exist until the prompt opens.
  ASSERT_TRUE(wait_for([&] { return (send = testing::find_item(multi, "sendTonesButton")) && send->isVisible(); }));
  QQuickItem* merge = testing::find_item(multi, "mergeProgress");
  ASSERT_TRUE(merge && merge->isVisible());
  const auto y_of = [](QQuickItem* item) { return item->mapToScene({0, 0}).y(); };
  QQuickItem* count = testing::find_item(multi, "callCount");
  // The order may settle a little after the prompt shows, so the comparison is awaited, and a
  // failure prints the three heights.
  EXPECT_TRUE(wait_for([&] { return y_of(send) < y_of(merge) && y_of(merge) < y_of(count); }))
      << y_of(send) << " " << y_of(merge) << " " << y_of(count);
  EXPECT_GE(y_of(v.find("callBackButton")), y_of(merge) + merge->height()) << "the back arrow sits in the header";

  QQuickItem* card = testing::find_item(multi, "desktop-call-card-b");
  ASSERT_TRUE(card);
  QQuickItem* pill = testing::find_item(card, "desktop-call-status-b");
  ASSERT_TRUE(pill);
  QQuickItem* dot = testing::find_item(pill, "desktop-call-status-dot");
  ASSERT_TRUE(dot && dot->isVisible());
  // Compared with the pill's own phase colour, so the dot is held to the status it stands for and
  // not to a fixed colour.
  EXPECT_EQ(dot->property("color").value<QColor>(), pill->property("phaseColor").value<QColor>());
  QQuickItem* clock = testing::find_item(card, "desktop-call-clock");
  ASSERT_TRUE(clock && clock->isVisible());
  EXPECT_EQ(clock->property("name").toString(), "schedule");
  QQuickItem* indicator = testing::find_item(card, "encryptionIndicator");
  ASSERT_TRUE(indicator && indicator->isVisible());
  EXPECT_LT(indicator->mapToScene({0, 0}).x(), pill->mapToScene({0, 0}).x()) << "beside the name, not in the status";
  // The middle of the indicator must lie within 24 pixels of the top of the name, which puts the
  // two in one row.
  EXPECT_LT(std::abs(indicator->mapToScene({0, indicator->height() / 2}).y() -
                     testing::find_item(card, "desktop-call-name")->mapToScene({0, 0}).y()), 24);
}

// The resolver and the context are declared before the fixture and the View, so both outlive the
// page that uses them.
TEST(ActiveCallScreenView, TheHeaderShowsWhomTheCallerLookupFinds) {
  CallContactResolver resolver;
  resolver.set_lookup([](const QString& number, std::function<void(std::optional<CallContact>)> done) {
    // Answered later, as a directory would.
    QTimer::singleShot(5, [number, done] {
      done(number == "201" ? std::optional<CallContact>(CallContact{{}, {}, "Ada Lovelace"}) : std::nullopt);
    });
  });
  QQmlContext context(testing::shared_qml_engine().rootContext());
  context.setContextProperty("callContactResolver", &resolver);
  Fixture f;
  // The remote name is empty, so the name in the header can only come from the lookup for 201.
  f.start({Value(ValueMap{{"callId", "a"}, {"state", int64_t{3}}, {"remote", ""}, {"callerNumber", "201"}})});
  // The page sees the resolver only through this context, which is why it is passed here and left
  // out in the other tests.
  View v(f.state.get(), "ActiveCallScreen", {420, 720}, &context);
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(wait_for([&] { return v.find("remoteName")->property("text").toString() == "Ada Lovelace"; }));
  EXPECT_EQ(v.find("remoteNumber")->property("text").toString(), "201");
  // The status is announced together with the name found, so the result of the lookup reaches
  // assistive tools as well.
  EXPECT_EQ(v.accessible_name("callPhase"), "Ada Lovelace, Connected");
  // Another number: the found name goes, and the number is not shown twice.
  f.channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{
                                                   Value(ValueMap{{"callId", "a"}, {"state", int64_t{3}},
                                                                  {"remote", ""}, {"callerNumber", "202"}})})));
  ASSERT_TRUE(wait_for([&] { return v.find("remoteName")->property("text").toString() == "202"; }));
  // The condition is never true, so this is a plain pause of 30 ms. It leaves time for the 5 ms
  // lookup of 202 to come back empty, and the checks after it show that this changes nothing.
  wait_for([] { return false; }, 30);
  EXPECT_EQ(v.find("remoteName")->property("text").toString(), "202");
  EXPECT_FALSE(v.find("remoteNumber")->isVisible());
}

// Follows an incoming screen that stands alone from ringing to connected. The labels are read
// before the state starts, and the active page must then turn up within the same root.
TEST(IncomingCallScreenView, ShowsTheThreeActionsThenTheActiveScreenInItsPlace) {
  testing::ScriptedChannel channel;
  NativeCallGateway gateway{channel.startup()};
  channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{Value(ValueMap{
                                                 {"callId", "r1"}, {"state", int64_t{1}}, {"incoming", true},
                                                 {"remote", "<b>Ann</b>"}, {"callerNumber", "100"}})})));
  IncomingCallInputs in = embedded_inputs(gateway);
  // The screen is not part of an active page here, so it has to notice by its own polling that the
  // call was answered.
  in.embedded = false;
  in.poll = 20ms;
  IncomingCallScreenState state(std::move(in), ringing_call("<b>Ann</b>"));
  View v(&state, "IncomingCallScreen");
  ASSERT_TRUE(v.root);
  EXPECT_EQ(v.root->objectName(), "IncomingCallScreen");
  EXPECT_EQ(v.accessible_name("answerButton"), "Answer");
  EXPECT_EQ(v.accessible_name("destinationButton"), "Forward call");
  EXPECT_EQ(v.accessible_name("endButton"), "Decline");
  // The session offers no video, so the third action is hidden and three remain.
  EXPECT_FALSE(v.find("answerVideoButton")->isVisible());
  EXPECT_EQ(v.find("remoteName")->property("textFormat").toInt(), 0);  // Text.PlainText
  state.start();
  // Reports the same call as connected. The id r1 matches the ringing session, so a poll takes it
  // as that call's new phase and the page changes over.
  channel.table().set_reply("callsSnapshot", MethodReply::success(Value(Value::List{Value(ValueMap{
                                                 {"callId", "r1"}, {"state", int64_t{3}}, {"incoming", true}})})));
  ASSERT_TRUE(wait_for([&] { return v.find("ActiveCallScreen") != nullptr; }));
}

}  // namespace
}  // namespace quillon::ui
