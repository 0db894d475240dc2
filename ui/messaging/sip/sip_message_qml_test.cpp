// The SIP message screen's view under the offscreen platform, over its
// state and a scripted native side.

#include <QtTest/qtestkeyboard.h>
#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>

#include "ui/app/page_stack.h"
#include "ui/messaging/chat/chat_message_menu.h"
#include "ui/messaging/model/sip_attachment_message.h"
#include "ui/messaging/sip/sip_message_screen_state.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using uikit::Value;

// Hosts the real QML view over a real screen state, with the native side scripted. The mutex
// covers `messages`, `sends` and `deletes`, which the channel's handler and the test both touch;
// take it before reading or replacing them once the view is up.
struct View {
  std::mutex mutex;
  std::vector<json> sends;
  std::vector<json> deletes;
  PageStack pages;
  std::string messages = R"({"messages":[]})";
  testing::ScriptedChannel channel;
  AppLifecycleSource lifecycle{false};
  std::unique_ptr<SipMessageScreenState> state;
  std::unique_ptr<QQmlContext> context;
  QQuickWindow window;
  QQuickItem* root = nullptr;

  explicit View(std::string thread = R"({"messages":[]})") : messages(std::move(thread)) {
    // Each call's argument is a JSON text. Sends and deletions are recorded for the test to
    // inspect, a "messages" request gets the current thread text, and every other operation gets
    // an empty object, which the state takes as success.
    channel.table().set_handler("sipSimple", [this](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      const json c = json::parse(call.arguments.as_string());
      if (c["op"] == "send") sends.push_back(c);
      if (c["op"] == "deleteMessage") deletes.push_back(c);
      r->success(Value(c["op"] == "messages" ? messages : std::string("{}")));
    });
    SipMessageScreenInputs in;
    in.channel = &channel.startup();
    in.lifecycle = &lifecycle;
    // A minute between polls keeps the timer from reloading in the middle of a test, so after the
    // first load new rows come in when the test asks for them.
    in.poll = std::chrono::milliseconds(60000);
    in.uri = "sip:bob@x";
    state = std::make_unique<SipMessageScreenState>(std::move(in));
    QQmlEngine& engine = testing::shared_qml_engine();
    context = std::make_unique<QQmlContext>(engine.rootContext());
    context->setContextProperty("testScreen", state.get());
    context->setContextProperty("pageStack", &pages);
    QQmlComponent component(&engine);
    // The inline component imports nothing but QtQuick. QML also looks up types next to the
    // document, so the URL given with the data decides where `SipMessageScreen` is found.
    component.setData("import QtQuick\nItem { SipMessageScreen { anchors.fill: parent; screen: testScreen } }",
                      QUrl("qrc:/qt/qml/Quillon/Shell/sheet.qml"));
    root = qobject_cast<QQuickItem*>(component.create(context.get()));
    // GoogleTest's fatal assertions can't be used in a constructor, so a component that fails to
    // build is reported here and leaves `root` null. That is why each test asserts `v.root` before
    // anything else.
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    window.resize(420, 650);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(420, 650));
    window.show();
    // Key events and layout need an exposed window, and the rows need the first load.
    testing::wait_for([&] { return window.isExposed() && state->loaded(); });
  }
  // The order matters: the view goes first because its bindings read the state, then the state,
  // which sends over the channel, and the channel is closed last.
  ~View() {
    delete root;
    state.reset();
    channel.close();
  }
  QQuickItem* find(const char* name) { return testing::find_item(root, QString::fromLatin1(name)); }
  // Counts under the lock because the handler may be appending at that moment. Callers poll this
  // and must not hold the mutex themselves, or the lock would be taken twice.
  size_t deleted() {
    std::lock_guard lock(mutex);
    return deletes.size();
  }
  size_t sent() {
    std::lock_guard lock(mutex);
    return sends.size();
  }
};

// Keys go through the window, so the test covers the composer's focus and key handling as well as
// the state's `send()`.
TEST(SipMessageScreenView, EnterSendsAndModifiedEntersDoNot) {
  View v;
  ASSERT_TRUE(v.root);
  QQuickItem* composer = v.find("sipMessageComposer");
  ASSERT_TRUE(composer);
  composer->forceActiveFocus();
  QTest::keyClick(&v.window, Qt::Key_H);
  QTest::keyClick(&v.window, Qt::Key_I);
  // Four modified Returns are pressed but the text gains a single line break, from Shift; the
  // other three neither type nor send.
  for (auto modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
    QTest::keyClick(&v.window, Qt::Key_Return, modifier);
  }
  // Shift+Enter is a line break in the text; none of them sends.
  EXPECT_EQ(composer->property("text").toString(), "hi\n");
  // Enter on the number pad arrives with the keypad modifier set. It has to count as a plain
  // Enter, unlike the four modifiers above.
  QTest::keyClick(&v.window, Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_TRUE(testing::wait_for([&] { return v.sent() == 1; }));
  // The composer is cleared when the send has succeeded, not when the key is pressed, hence a
  // second wait.
  ASSERT_TRUE(testing::wait_for([&] { return composer->property("text").toString().isEmpty(); }));
  std::lock_guard lock(v.mutex);
  // `send()` trims only to decide whether there is anything to send; the text itself goes out with
  // its trailing line break.
  EXPECT_EQ(v.sends[0]["text"], "hi\n");
}

TEST(SipMessageScreenView, ShowingTheLatestGlidesToTheNewestMessage) {
  json rows = json::array();
  // Forty rows are more than the 650-pixel window can show, so there is something to scroll.
  for (int i = 1; i <= 40; ++i) rows.push_back({{"id", i}, {"outgoing", i % 2}, {"text", "line " + std::to_string(i)}});
  View v(json{{"messages", rows}}.dump());
  ASSERT_TRUE(v.root);
  QQuickItem* thread = v.find("sipMessageThread");
  ASSERT_TRUE(thread);
  ASSERT_TRUE(testing::wait_for([&] { return thread->property("count").toInt() == 40; }));
  // Scrolled back to the oldest message.
  QMetaObject::invokeMethod(thread, "positionViewAtEnd");
  // The published rows run newest first, so the end of the model is the oldest message, at the top
  // of the thread. `atYEnd` means the bottom edge, where the newest one sits, and turns false once
  // the view has left it.
  ASSERT_TRUE(testing::wait_for([&] { return !thread->property("atYEnd").toBool(); }));
  emit v.state->showLatestRequested();
  // Seeing the glide under way proves that the view animates; a plain jump to the bottom would
  // meet the next condition but never this one.
  ASSERT_TRUE(testing::wait_for([&] { return thread->property("scrollingToLatest").toBool(); }));
  ASSERT_TRUE(testing::wait_for(
      [&] { return !thread->property("scrollingToLatest").toBool() && thread->property("atYEnd").toBool(); }));
}

// Message text comes from outside. In Qt's rich text formats the `img` tag would make the view
// fetch its source and the bold tag would vanish, so both the message and the title must be plain
// text and show the markup as typed.
TEST(SipMessageScreenView, OutsideTextIsPlain) {
  View v(json{{"messages", {{{"id", 1}, {"outgoing", 0}, {"text", "<img src=\"http://127.0.0.1:1/\"><b>x</b>"}}}}}.dump());
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(testing::wait_for([&] { return v.find("sipMessageText") != nullptr; }));
  QQuickItem* text = v.find("sipMessageText");
  EXPECT_EQ(text->property("text").toString(), "<img src=\"http://127.0.0.1:1/\"><b>x</b>");
  EXPECT_EQ(text->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_EQ(v.find("sipMessageTitle")->property("textFormat").toInt(), Qt::PlainText);
}

TEST(SipMessageScreenView, SharedChatPiecesDayEmojiAndDeleteAfterAsking) {
  View v(json{{"messages",
               {{{"id", 1}, {"outgoing", 0}, {"text", "first"}, {"date", "2026-03-09T10:00:00"}},
                {{"id", 2}, {"outgoing", 0}, {"text", "second"}, {"date", "2026-03-09T10:01:00"}},
                {{"id", 3}, {"outgoing", 1}, {"status", 200}, {"text", "third"}, {"date", "2026-03-10T09:00:00"}}}}}
             .dump());
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(testing::wait_for([&] { return testing::find_items(v.root, "sipMessageBubble").size() == 3; }));
  int days = 0;
  // Every bubble may carry a day item, hidden where no new day starts, so visible items are
  // counted rather than found ones. Rows 1 and 3 open a day; row 2 is a minute after row 1.
  for (QQuickItem* d : testing::find_items(v.root, "chatMessageDay")) days += d->isVisible();
  EXPECT_EQ(days, 2);  // one above each day's first message

  // The emoji button sits between the composer and Send, and rests while sending.
  QQuickItem* emoji = v.find("sipEmojiButton");
  QQuickItem* send = v.find("sipSendMessage");
  QQuickItem* composer = v.find("sipMessageComposer");
  ASSERT_TRUE(emoji && send && composer);
  // The one pixel allows for rounding where the button touches the composer's right edge.
  EXPECT_GT(emoji->mapToScene({0, 0}).x(), composer->mapToScene({0, 0}).x() + composer->width() - 1);
  EXPECT_LT(emoji->mapToScene({0, 0}).x(), send->mapToScene({0, 0}).x());
  EXPECT_EQ(emoji->property("field").value<QQuickItem*>(), composer);
  EXPECT_TRUE(emoji->isEnabled());
  composer->setProperty("text", "x");
  // `send()` raises its sending flag and publishes before the reply can arrive, so the button is
  // disabled as soon as the call returns. It is enabled again when the reload after the send has
  // finished.
  v.state->send();
  EXPECT_FALSE(emoji->isEnabled());
  ASSERT_TRUE(testing::wait_for([&] { return emoji->isEnabled(); }));

  // Delete asks first, then deletes the row the bubble showed.
  QQuickItem* second = testing::find_text(v.root, "sipMessageBubble", "second");
  ASSERT_TRUE(second);
  auto* menu = second->findChild<ChatMessageMenu*>();
  ASSERT_TRUE(menu);
  int last = 0;
  // Keeps the id of the dialog asked for, which the answer below has to name; 0 means that none
  // has been requested.
  QObject::connect(&v.pages, &PageStack::dialogRequested,
                   [&](int id, const QString&, const QString&, const QString&, const QString&, bool) { last = id; });
  menu->menu()->secondaryClick(4, 4);
  menu->menu()->choose("1");
  ASSERT_NE(last, 0);
  // The dialog is open but unanswered, so nothing may have reached the native side yet.
  EXPECT_EQ(v.deleted(), 0u);
  v.pages.dialogAnswered(last, true);
  ASSERT_TRUE(testing::wait_for([&] { return v.deleted() == 1; }));
  std::lock_guard lock(v.mutex);
  // The deletion names the message by its id. The view's order is the reverse of the state's, so a
  // position passed through unchanged would have hit another row in a longer thread.
  EXPECT_EQ(v.deletes[0]["id"], 2);
}

// Sixty messages, oldest first, the newest unread-and-sent: what a thread
// holds before one more row arrives or the newest one changes.
json sixty_rows(int count = 60) {
  json rows = json::array();
  for (int i = 1; i <= count; ++i)
    rows.push_back({{"id", i}, {"outgoing", i % 2}, {"status", 100}, {"text", "line " + std::to_string(i)}});
  return rows;
}

// Swaps the scripted thread and loads it. An earlier load must have finished before this is
// called: `load()` runs its callback at once when another is still going, and the new rows would
// then not be in yet.
void reload(View& v, const json& rows) {
  {
    // The lock ends with this block, because the handler needs the same mutex to answer the load
    // that follows.
    std::lock_guard lock(v.mutex);
    v.messages = json{{"messages", rows}}.dump();
  }
  bool done = false;
  v.state->load([&] { done = true; });
  ASSERT_TRUE(testing::wait_for([&] { return done; }));
  // Lets the view work off what the load queued before the caller measures positions.
  QCoreApplication::processEvents();
}

// The opened thread glides to its newest message first (asked for on a later
// turn of the event loop) while its rows are laid out; on a busy machine that
// may not have ended, or not begun, when the rows are counted.
bool settled_at_newest(QQuickItem* thread) {
  // Gives a glide that was requested for a later turn the chance to begin, so that the wait
  // doesn't take the moment before it for a settled thread.
  QCoreApplication::processEvents();
  const bool settled = testing::wait_for([&] {
    // A list view estimates the height of rows it hasn't built, so the distance is trustworthy
    // only after a layout; it is repeated at each try.
    QMetaObject::invokeMethod(thread, "forceLayout");
    return !thread->property("scrollingToLatest").toBool() && std::abs(testing::distance_from_end(thread)) < 1;
  });
  QCoreApplication::processEvents();
  // Checked once more, since the turn just processed may have started another glide.
  return settled && !thread->property("scrollingToLatest").toBool();
}

TEST(SipMessageScreenView, AScrolledUpThreadStaysWhereTheReaderIs) {
  json rows = sixty_rows();
  View v(json{{"messages", rows}}.dump());
  ASSERT_TRUE(v.root);
  QQuickItem* thread = v.find("sipMessageThread");
  ASSERT_TRUE(thread);
  ASSERT_TRUE(testing::wait_for([&] { return thread->property("count").toInt() == 60; }));
  ASSERT_TRUE(settled_at_newest(thread));
  // The state treats a thread less than 100 from its end as following the newest message. At 200
  // the reader counts as scrolled up, and new rows must not move the view.
  thread->setProperty("contentY", thread->property("contentY").toDouble() - 200);
  QMetaObject::invokeMethod(thread, "forceLayout");
  ASSERT_NEAR(testing::distance_from_end(thread), 200, 1);
  // A QPointer turns null when its item is destroyed, which is how a rebuilt delegate is noticed
  // later.
  std::vector<QPointer<QQuickItem>> bubbles;
  for (QQuickItem* b : testing::find_items(v.root, "sipMessageBubble")) bubbles.emplace_back(b);
  QQuickItem* watched = testing::find_text(v.root, "sipMessageBubble", "line 57");
  ASSERT_TRUE(watched);
  // The bubble's place on screen is the measure, not `contentY`, which may change when rows are
  // added below.
  const double y = watched->mapToScene({0, 0}).y();

  // The steps build on each other: the second one adds row 61 to a thread whose row 60 is already
  // delivered.
  struct Step {
    const char* name;
    std::function<void(json&)> change;
  } const kSteps[] = {
      {"the newest turns read", [](json& r) { r.back()["status"] = 200; r.back()["detail"] = "delivered"; }},
      {"a new message arrives", [](json& r) { r.push_back({{"id", 61}, {"outgoing", 0}, {"text", "line 61"}}); }},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    step.change(rows);
    reload(v, rows);
    EXPECT_EQ(thread->property("count").toInt(), static_cast<int>(rows.size()));
    EXPECT_FALSE(thread->property("scrollingToLatest").toBool());
    // Exact on purpose: even a shift of a fraction of a pixel would mean that the view re-anchored
    // itself.
    EXPECT_DOUBLE_EQ(watched->mapToScene({0, 0}).y(), y);
    for (const auto& b : bubbles) EXPECT_TRUE(b) << "a delegate was built again";
  }
}

// The counterpart of the scrolled-up case: from the same sixty rows but resting at the bottom,
// message 61 must bring the view along.
TEST(SipMessageScreenView, AThreadAtTheNewestMessageFollowsANewOne) {
  json rows = sixty_rows();
  View v(json{{"messages", rows}}.dump());
  ASSERT_TRUE(v.root);
  QQuickItem* thread = v.find("sipMessageThread");
  ASSERT_TRUE(thread);
  ASSERT_TRUE(testing::wait_for([&] { return thread->property("count").toInt() == 60; }));
  ASSERT_TRUE(settled_at_newest(thread));
  rows.push_back({{"id", 61}, {"outgoing", 0}, {"text", "line 61"}});
  reload(v, rows);
  ASSERT_TRUE(testing::wait_for([&] {
    return !thread->property("scrollingToLatest").toBool() && std::abs(testing::distance_from_end(thread)) < 1;
  }));
  QQuickItem* newest = testing::find_text(v.root, "sipMessageBubble", "line 61");
  ASSERT_TRUE(newest);
  // The new bubble has to lie wholly inside the thread: its bottom no lower than the thread's,
  // give or take a pixel, and its top no higher.
  EXPECT_LE(newest->mapToScene({0, newest->height()}).y(), thread->mapToScene({0, thread->height()}).y() + 1);
  EXPECT_GE(newest->mapToScene({0, 0}).y(), thread->mapToScene({0, 0}).y());
}

// The thread binds each field of a row by its role: a sent file that turns
// delivered signals its send status alone, and its bubble, the bubble's menu
// and the file's tile stay as they were.
TEST(SipMessageScreenView, ADeliveredMessageSignalsOnlyItsStatus) {
  // Encoded into the row's text below; together with the content type it makes the state publish a
  // file instead of plain text.
  const SipAttachmentMessage file{
      "the notes", {SipAttachment::make("https://relay.example/o/1", "application/pdf", 5, "notes.pdf")}, false};
  json rows = json::array({{{"id", 1},
                            {"outgoing", 1},
                            {"status", 100},
                            {"text", file.encode()},
                            {"contentType", kFileTransferContentType}}});
  View v(json{{"messages", rows}}.dump());
  ASSERT_TRUE(v.root);
  QQuickItem* bubble = nullptr;
  QQuickItem* tile = nullptr;
  // The file's tile appears inside the bubble, perhaps later than the bubble itself, so both are
  // looked up again on each try.
  ASSERT_TRUE(testing::wait_for([&] {
    bubble = v.find("sipMessageBubble");
    tile = bubble ? testing::find_item(bubble, "messageAttachmentTile") : nullptr;
    return tile != nullptr;
  }));
  EXPECT_EQ(bubble->property("statusLabel").toString(), "Sending");
  // The bubble's parent is the delegate, whose properties receive the row's fields, so the signals
  // are watched there.
  QQuickItem* row = bubble->parentItem();
  ASSERT_TRUE(row);
  QPointer<QQuickItem> watched_bubble = bubble, watched_tile = tile;
  QPointer<ChatMessageMenu> menu = bubble->findChild<ChatMessageMenu*>();
  ASSERT_TRUE(menu);
  // These properties are declared in QML and have no C++ signal to point to, hence the string
  // form.
  QSignalSpy status(row, SIGNAL(statusLabelChanged()));
  QSignalSpy icon(row, SIGNAL(statusIconChanged()));
  QSignalSpy text(row, SIGNAL(textChanged()));
  QSignalSpy attachments(row, SIGNAL(attachmentsChanged()));
  QSignalSpy date(row, SIGNAL(dateChanged()));
  // Retry starts at status 300, so going from 100 to 200 leaves it false and the signal silent.
  QSignalSpy retry(row, SIGNAL(canRetryChanged()));

  rows[0]["status"] = 200;
  rows[0]["detail"] = "delivered";
  reload(v, rows);
  // Status and icon change together, from "Sending" to "Delivered"; the rest of the row is
  // compared and found equal, so it must not signal.
  ASSERT_TRUE(testing::wait_for([&] { return status.count() == 1; }));
  EXPECT_EQ(icon.count(), 1);
  EXPECT_EQ(text.count(), 0);
  EXPECT_EQ(attachments.count(), 0);
  EXPECT_EQ(date.count(), 0);
  EXPECT_EQ(retry.count(), 0);
  // Fatal, because the raw `bubble` pointer is read again at the end and would dangle if the
  // delegate had been replaced.
  ASSERT_TRUE(watched_bubble) << "the bubble was built again";
  EXPECT_TRUE(watched_tile) << "the file's tile was built again";
  EXPECT_TRUE(menu) << "the bubble's menu was made again";
  EXPECT_EQ(bubble->property("statusLabel").toString(), "Delivered");
}

}  // namespace
}  // namespace quillon::ui
