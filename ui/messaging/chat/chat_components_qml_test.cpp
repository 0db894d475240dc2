// The chat layout, the send shortcut, the emoji button and the emoji dialog
// under the offscreen platform.

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/app/page_stack.h"
#include "ui/messaging/chat/chat_message_menu.h"
#include "ui/messaging/chat/emoji_catalogue.h"
#include "ui/messaging/chat/emoji_dialog_state.h"
#include "ui/platform/preference_store.h"
#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

// A sheet of the shell's module in a window of the given size, with a page
// stack for the questions.
struct Sheet {
  QQuickWindow window;
  QQuickItem* root = nullptr;
  PageStack pages;
  // Builds the QML text as if it were a file in the shell module's directory, so the types there
  // resolve without an import. On a QML error the test is marked failed and `root` stays null,
  // which is why tests assert on it first.
  Sheet(const char* qml, QSize size = QSize(600, 500)) {
    QQmlEngine& engine = testing::shared_qml_engine();
    // Set before the component is created, because its bindings may look up the page stack as they
    // are first evaluated.
    engine.rootContext()->setContextProperty("pageStack", &pages);
    QQmlComponent component(&engine);
    component.setData(qml, QUrl("qrc:/qt/qml/Quillon/Shell/sheet.qml"));
    root = qobject_cast<QQuickItem*>(component.create());
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    window.resize(size);
    // An item made from a component has no visual parent and would not be drawn until it is placed
    // in the window.
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(size));
    window.show();
    // Focus and drawing depend on the window being on screen, so the tests begin only once it is
    // exposed.
    testing::wait_for([&] { return window.isExposed(); });
  }
  // The items go first, while the window and page stack they use still exist. The engine is shared
  // between tests, so the property is cleared to keep it from pointing at a destroyed stack.
  ~Sheet() {
    delete root;
    testing::shared_qml_engine().rootContext()->setContextProperty("pageStack", nullptr);
  }
  QQuickItem* find(const char* name) { return testing::find_item(window.contentItem(), QString::fromLatin1(name)); }
  // Popups and dialogs are not items, so they are looked up in the object tree instead.
  QObject* object(const char* name) { return window.contentItem()->findChild<QObject*>(QString::fromLatin1(name)); }
};

// Return and Enter carry the text "\r" as a real key press does, so a field that receives the
// event can act on it. `sendEvent` delivers at once, so the result can be checked on the next
// line.
void key(QQuickItem* field, QEvent::Type type, int code, Qt::KeyboardModifiers modifiers, bool repeat = false) {
  QKeyEvent event(type, code, modifiers, code == Qt::Key_Return || code == Qt::Key_Enter ? "\r" : "", repeat);
  QCoreApplication::sendEvent(field, &event);
}
void press_and_release(QQuickItem* field, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  key(field, QEvent::KeyPress, code, modifiers);
  key(field, QEvent::KeyRelease, code, modifiers);
}

// The `sent` counter stands in for sending a message, so the tests can tell a send from a line
// break in the field.
constexpr char kComposer[] = R"(
import QtQuick
import QtQuick.Controls
Item {
  property int sent: 0
  MessageSendShortcut {
    width: 300; height: 100
    sendAction: function() { sent++ }
    TextArea { objectName: "composer" }
  }
})";

TEST(ChatComponentsQml, EnterSendsAndModifiedEnterKeepsTheFieldsMeaning) {
  Sheet s(kComposer);
  ASSERT_TRUE(s.root);
  QQuickItem* composer = s.find("composer");
  composer->forceActiveFocus();
  const auto sent = [&] { return s.root->property("sent").toInt(); };

  press_and_release(composer, Qt::Key_Return);
  EXPECT_EQ(sent(), 1);
  // The number pad's Enter arrives with the keypad modifier, which must not count as a modified
  // Enter.
  press_and_release(composer, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(sent(), 2);
  // The field stayed empty, so the Enter that sent was not also inserted as a line break.
  EXPECT_EQ(composer->property("text").toString(), "");

  press_and_release(composer, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(sent(), 2);
  EXPECT_EQ(composer->property("text").toString(), "\n");  // the field's line break
  for (Qt::KeyboardModifier m : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
    press_and_release(composer, Qt::Key_Return, m);
    EXPECT_EQ(sent(), 2) << m;
  }

  // Held: one send, the repeats and the release are only kept from the field.
  composer->setProperty("text", "");
  key(composer, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // The last argument marks these presses as auto-repeat, as they come while a key is held down.
  for (int i = 0; i < 3; ++i) key(composer, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, true);
  key(composer, QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
  EXPECT_EQ(sent(), 3);
  EXPECT_EQ(composer->property("text").toString(), "");

  // An input method's composition takes the Enter.
  QInputMethodEvent preedit("ni", {});
  QCoreApplication::sendEvent(composer, &preedit);
  // Confirms that the composition is really open; without it the Enter below would be an ordinary
  // send.
  ASSERT_EQ(composer->property("preeditText").toString(), "ni");
  press_and_release(composer, Qt::Key_Return);
  // The count stays at 3, since this Enter belongs to the unfinished composition.
  EXPECT_EQ(sent(), 3);
}

// In "xabcx", positions 1 to 4 cover "abc", so a replaced selection is easy to tell from an
// appended emoji. The button reaches its field as the first child.
constexpr char kEmojiComposer[] = R"(
import QtQuick
import QtQuick.Controls
Item {
  TextField { objectName: "composer"; width: 300; text: "xabcx" }
  EmojiComposerButton { objectName: "emojiButton"; y: 60; field: parent.children[0] }
})";

struct EmojiSheet : Sheet {
  // The recents tests count on an empty list at the start, so each sheet begins by setting the
  // store to null.
  explicit EmojiSheet(QSize size = QSize(600, 700)) : Sheet(kEmojiComposer, size) { set_emoji_recent_store(nullptr); }
  QQuickItem* composer() { return find("composer"); }
  // The first open draws the whole colour-emoji grid, which takes long on a
  // loaded machine: the checks after it start from a drawn dialog, so that
  // their own waits are not spent on it.
  QObject* open() {
    bool drawn = false;
    // Connected before the dialog opens, so the first frame after opening cannot be missed.
    QMetaObject::Connection c = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
    QMetaObject::invokeMethod(find("emojiButton"), "_open");
    // Requests a frame explicitly, so that the wait does not depend on the dialog causing a
    // repaint.
    window.update();
    testing::wait_for([&] { return drawn; }, 300000);
    // The lambda refers to the local `drawn`, so the connection must end before this function
    // returns.
    QObject::disconnect(c);
    return object("emojiDialog");
  }
  QObject* state(QObject* dialog) { return dialog->property("dialogState").value<QObject*>(); }
  void choose(QObject* dialog, const QString& emoji) {
    // Untyped parameters of a QML function are passed as `QVariant`, so the argument has to be
    // wrapped in one for the call to match.
    QMetaObject::invokeMethod(dialog, "_choose", Q_ARG(QVariant, emoji));
  }
  QString text() { return composer()->property("text").toString(); }
};

TEST(ChatComponentsQml, EmojiReplacesTheSelectionOrIsAppended) {
  const QString smile = QString::fromUtf8("😀");
  {
    EmojiSheet s;
    ASSERT_TRUE(s.root);
    s.composer()->forceActiveFocus();
    // Selects "abc", which the emoji then replaces. The selection has to survive the loss of focus
    // when the dialog opens.
    QMetaObject::invokeMethod(s.composer(), "select", Q_ARG(int, 1), Q_ARG(int, 4));
    QObject* dialog = s.open();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(s.composer()->hasActiveFocus());  // the keyboard left the field
    s.choose(dialog, smile);
    EXPECT_EQ(s.text(), "x" + smile + "x");
    // Positions count UTF-16 units and this emoji takes two, so the caret lands at 3, right after
    // it.
    EXPECT_EQ(s.composer()->property("cursorPosition").toInt(), 1 + smile.size());
    s.choose(dialog, smile);  // the dialog stays: a second one follows the first
    EXPECT_EQ(s.text(), "x" + smile + smile + "x");
    EXPECT_EQ(s.find("emojiPreview")->property("text").toString(), s.text());
  }
  {
    EmojiSheet s;  // the field never had a caret
    QObject* dialog = s.open();
    ASSERT_TRUE(dialog);
    s.choose(dialog, smile);
    EXPECT_EQ(s.text(), "xabcx" + smile);
  }
}

TEST(ChatComponentsQml, DialogWidthFollowsNarrowWindows) {
  // The width is the window's less 24, up to a limit of 420: 443 gives 419, 444 just reaches 420,
  // and 800 stays there.
  struct Case {
    int window;
    double width;
  } const kCases[] = {{443, 419}, {444, 420}, {445, 420}, {800, 420}};
  for (const Case& c : kCases) {
    EmojiSheet s(QSize(c.window, 700));
    QObject* dialog = s.open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("width").toDouble(), c.width) << c.window;
    // Four rows of the grid, with the category bar while picking.
    const double grid = (c.width - 16) / 8 * 4 + 16;
    // At a width of 420 a cell is (420 - 16) / 8 = 50.5, four rows plus 16 make 218, and the extra
    // 64 gives 282.
    EXPECT_EQ(s.find("emojiContent")->height(), grid + 64) << c.window;
  }
}

TEST(ChatComponentsQml, SearchAppliesAfterQuietTypingOnly) {
  EmojiSheet s;
  QObject* dialog = s.open();
  ASSERT_TRUE(dialog);
  QObject* state = s.state(dialog);
  QQuickItem* search = s.find("emojiSearch");
  EXPECT_EQ(state->property("searchDelay").toInt(), 150);

  // Typed and undone before the delay: no search ever applies.
  search->setProperty("text", "cat");
  // A pending search only shows that the delay is running; setting the field back to the query in
  // force withdraws it.
  EXPECT_TRUE(state->property("searchPending").toBool());
  search->setProperty("text", "");
  EXPECT_FALSE(state->property("searchPending").toBool());
  search->setProperty("text", "   ");  // only spaces: the query in force
  EXPECT_FALSE(state->property("searchPending").toBool());
  EXPECT_TRUE(s.find("emojiPicker")->isVisible());

  search->setProperty("text", " grinning ");
  // Checked without returning to the event loop, so the delay timer cannot have fired yet. The
  // spaces around the word are gone once the query applies.
  EXPECT_EQ(state->property("query").toString(), "");  // not before the delay
  ASSERT_TRUE(testing::wait_for([&] { return state->property("query").toString() == "grinning"; }));
  EXPECT_FALSE(s.find("emojiPicker")->isVisible());
  EXPECT_TRUE(s.find("emojiSearchResults")->isVisible());
  // Read only after the wait above, when the query has been applied and the results belong to it.
  const QStringList results = state->property("results").toStringList();
  ASSERT_FALSE(results.isEmpty());
  EXPECT_TRUE(results.contains(QString::fromUtf8("😀")));
  EXPECT_FALSE(s.find("emojiNoResults")->isVisible());
  // The same four rows as in the picker, 218 high at this width, without the 64 that the picker
  // adds.
  EXPECT_EQ(s.find("emojiContent")->implicitHeight(), (420.0 - 16) / 8 * 4 + 16);  // no category bar

  search->setProperty("text", "qqqzzz");
  ASSERT_TRUE(testing::wait_for([&] { return state->property("query").toString() == "qqqzzz"; }));
  EXPECT_TRUE(s.find("emojiNoResults")->isVisible());
  EXPECT_EQ(s.find("emojiNoResults")->property("text").toString(), "No results");
}

TEST(ChatComponentsQml, RecentsStartEmptyAndTakeASearchResult) {
  EmojiSheet s;
  QObject* dialog = s.open();
  ASSERT_TRUE(dialog);
  QQuickItem* pages = s.find("emojiPages");
  // Page 0 holds the recents, so the first group of emoji is page 1.
  EXPECT_EQ(pages->property("currentIndex").toInt(), 1);  // smileys first
  pages->setProperty("currentIndex", 0);
  // The item may not exist until its page is built, so the lookup is tested before its visibility
  // is read.
  ASSERT_TRUE(testing::wait_for([&] { return s.find("emojiNoRecents") && s.find("emojiNoRecents")->isVisible(); }));
  EXPECT_EQ(s.find("emojiNoRecents")->property("text").toString(), "No Recents");

  QObject* state = s.state(dialog);
  QQuickItem* search = s.find("emojiSearch");
  search->setProperty("text", "grinning");
  ASSERT_TRUE(testing::wait_for([&] { return state->property("query").toString() == "grinning"; }));
  const QString first = state->property("results").toStringList().front();
  s.choose(dialog, first);
  // Clearing the search brings the picker back, and the wait covers the delay before the empty
  // query applies.
  search->setProperty("text", "");
  ASSERT_TRUE(testing::wait_for([&] { return state->property("query").toString().isEmpty(); }));
  EXPECT_TRUE(s.find("emojiPicker")->isVisible());
  // Choosing from search results records a recent just as choosing from the grid does.
  EXPECT_EQ(state->property("recents").toStringList(), QStringList{first});
  EXPECT_FALSE(s.find("emojiNoRecents")->isVisible());
}

TEST(ChatComponentsQml, TappingACellInsertsAndATabJumpsToItsCategory) {
  EmojiSheet s;
  QObject* dialog = s.open();
  ASSERT_TRUE(dialog);
  // Scene coordinates are what `mouseClick` needs, since it is aimed at the window and not at the
  // cell.
  const auto center = [](QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); };
  QQuickItem* pages = s.find("emojiPages");
  QRectF shown;
  QQuickItem* cell = nullptr;
  // Tried repeatedly until the pages lie inside the dialog's frame and a cell is found, because a
  // position taken during layout would send the click elsewhere.
  ASSERT_TRUE(testing::wait_for([&] {
    // Once the dialog's layout has settled around its pages.
    shown = pages->mapRectToScene(QRectF(0, 0, pages->width(), pages->height()));
    const QRectF frame(dialog->property("x").toDouble(), dialog->property("y").toDouble(),
                       dialog->property("width").toDouble(), dialog->property("height").toDouble());
    if (!frame.contains(shown)) return false;
    // The first cell of the page in view (its neighbours are laid out beside it).
    std::function<QQuickItem*(QQuickItem*)> first = [&](QQuickItem* item) -> QQuickItem* {
      // Cells of neighbouring pages also count as visible, so the cell's centre must lie within
      // the area the pages cover on screen.
      if (item->objectName() == "emojiCell" && item->isVisible() && item->width() > 0 && shown.contains(center(item)))
        return item;
      for (QQuickItem* c : item->childItems())
        if (QQuickItem* f = first(c)) return f;
      return nullptr;
    };
    // The assignment keeps the cell that was found for use after the wait.
    return (cell = first(pages)) != nullptr;
  }));
  const QString emoji = cell->property("emoji").toString();
  QTest::mouseClick(&s.window, Qt::LeftButton, {}, center(cell));
  EXPECT_EQ(s.text(), "xabcx" + emoji);
  EXPECT_EQ(s.state(dialog)->property("recents").toStringList(), QStringList{emoji});

  // A held emoji with skin tones offers them; the one chosen goes in.
  const QString thumbs = QString::fromUtf8("👍"), toned = QString::fromUtf8("👍🏾");
  const QStringList variants{QString::fromUtf8("👍🏻"), toned};
  // Calls the dialog's function directly with the variants, so the test needs neither a long press
  // nor a catalogue entry.
  QMetaObject::invokeMethod(dialog, "_showTones", Q_ARG(QVariant, QVariant::fromValue(cell)), Q_ARG(QVariant, thumbs),
                            Q_ARG(QVariant, variants));
  QObject* tones = s.object("emojiTones");
  ASSERT_TRUE(tones);
  ASSERT_TRUE(testing::wait_for([&] { return tones->property("opened").toBool(); }));
  // The plain emoji comes first, followed by the toned ones in the order given.
  EXPECT_EQ(tones->property("choices").toStringList(), (QStringList{thumbs, QString::fromUtf8("👍🏻"), toned}));
  QMetaObject::invokeMethod(dialog, "_choose", Q_ARG(QVariant, toned));
  EXPECT_TRUE(s.text().endsWith(toned));

  const std::vector<QQuickItem*> tabs = testing::find_items(s.find("emojiCategoryBar"), "emojiCategoryTab");
  ASSERT_EQ(tabs.size(), 9u);  // recent, then the eight groups
  // Index 0 is the recents, so tab 2 is the second emoji group, and its page has the same index.
  QTest::mouseClick(&s.window, Qt::LeftButton, {}, center(tabs[2]));
  EXPECT_EQ(s.find("emojiPages")->property("currentIndex").toInt(), 2);
  EXPECT_TRUE(tabs[2]->property("selected").toBool());
}

TEST(ChatComponentsQml, TheColourFontDrawsSequencesAsOneGlyph) {
  // Covers a plain emoji, a variation selector, a flag pair, joined sequences, a skin tone and a
  // keycap: text of several code points that must come out as one glyph.
  for (const char* drawn : {"😀", "☺️", "🇩🇪", "👨‍👩‍👧‍👦", "👍🏽", "#️⃣", "🏳️‍🌈", "❤️‍🔥"}) EXPECT_TRUE(emoji_font_draws(QString::fromUtf8(drawn))) << drawn;
  // A letter, and two emoji the font has no sequence for.
  for (const char* not_drawn : {"a", "😀😀"}) EXPECT_FALSE(emoji_font_draws(QString::fromUtf8(not_drawn))) << not_drawn;
}

TEST(ChatComponentsQml, RecentsAreKeptInThePreferenceStoreNewestFirst) {
  QTemporaryDir dir;
  AppPreferenceStore store(dir.filePath("prefs.json"));
  const EmojiCatalogue& catalogue = EmojiCatalogue::shared();
  const auto& smileys = catalogue.categories().front().emojis;
  // The test records one more emoji than the limit, so the first category must be large enough to
  // supply them.
  ASSERT_GT(smileys.size(), size_t(kEmojiRecentLimit + 1));
  {
    // This state is destroyed before the next one is created, so what the second one reads can
    // only have come through the store.
    EmojiDialogState state(catalogue, &store);
    // The loop includes the limit itself, so it records one too many and pushes out the first
    // emoji.
    for (int i = 0; i <= kEmojiRecentLimit; ++i) state.record(smileys[i].emoji);
    // Recording an emoji that is already listed moves it to the front without a second entry, so
    // the size stays at the limit.
    state.record(smileys[5].emoji);
  }
  EmojiDialogState again(catalogue, &store);
  const QStringList recents = again.recents();
  ASSERT_EQ(recents.size(), kEmojiRecentLimit);
  EXPECT_EQ(recents[0], smileys[5].emoji);
  EXPECT_EQ(recents[1], smileys[kEmojiRecentLimit].emoji);
  EXPECT_FALSE(recents.contains(smileys[0].emoji));  // the oldest went
}

TEST(ChatComponentsQml, BackspaceTakesOneWholeEmojiAndRepeatsWhileHeld) {
  EmojiSheet s;
  const QString family = QString::fromUtf8("👨‍👩‍👧‍👦");
  // The family is four emoji held together by three joiners, 11 UTF-16 units in all, and a single
  // click must remove them together.
  s.composer()->setProperty("text", "ab" + family);
  QObject* dialog = s.open();
  ASSERT_TRUE(dialog);
  QQuickItem* back = s.find("draftBackspace");
  ASSERT_TRUE(back);
  QMetaObject::invokeMethod(back, "clicked");
  EXPECT_EQ(s.text(), "ab");

  QObject* repeat = back->findChild<QObject*>("draftBackspaceRepeat");
  ASSERT_TRUE(repeat);
  EXPECT_EQ(repeat->property("interval").toInt(), 80);
  // The signals of a held button are raised by hand, so the repeat can be checked without a timed
  // press.
  QMetaObject::invokeMethod(back, "pressAndHold");
  EXPECT_TRUE(repeat->property("running").toBool());
  // Each tick deletes one more character, so the two letters left disappear while the button
  // counts as held.
  ASSERT_TRUE(testing::wait_for([&] { return s.text().isEmpty(); }));
  EXPECT_TRUE(repeat->property("running").toBool());  // harmless until released
  QMetaObject::invokeMethod(back, "released");
  EXPECT_FALSE(repeat->property("running").toBool());
  EXPECT_FALSE(back->isEnabled());  // nothing left to delete
}

// Each bubble differs in one respect that the tests look up by name: no text, a room, a direct
// chat, or an outgoing message. The markup in the first must appear literally, and `deleted`
// counts confirmed deletions.
constexpr char kThread[] = R"(
import QtQuick
Column {
  width: 600
  property int deleted: 0
  ChatMessageDay { objectName: "today"; date: new Date() }
  ChatMessageLayout { objectName: "plain"; text: "<img src=\"http://127.0.0.1:9/\"> " + "long ".repeat(80); date: new Date(); onDeleteMessage: deleted++ }
  ChatMessageLayout { objectName: "blank"; text: "" }
  ChatMessageLayout { objectName: "room"; groupChat: true; sender: "Ann"; text: "a" }
  ChatMessageLayout { objectName: "direct"; sender: "Ann"; text: "a" }
  ChatMessageLayout { objectName: "mine"; outgoing: true; groupChat: true; sender: "Me"; text: "b" }
})";

// The entries are read after a secondary click has opened the menu. The tests also call this just
// to open the menu again before a choice.
QStringList labels(ChatMessageMenu* menu) {
  menu->menu()->secondaryClick(4, 4);
  QStringList out;
  for (const QVariant& e : menu->menu()->entries()) out << e.toMap().value("label").toString();
  return out;
}

TEST(ChatComponentsQml, BubbleMenuCopiesAndDeletesAfterAsking) {
  Sheet s(kThread);
  ASSERT_TRUE(s.root);
  auto* plain = s.find("plain")->findChild<ChatMessageMenu*>();
  auto* blank = s.find("blank")->findChild<ChatMessageMenu*>();
  ASSERT_TRUE(plain && blank);
  EXPECT_EQ(labels(plain), (QStringList{"Copy", "Delete"}));
  // With no text there is nothing to copy, so Delete becomes the only entry and takes the
  // identifier "0".
  EXPECT_EQ(labels(blank), QStringList{"Delete"});
  EXPECT_TRUE(plain->menu()->entries()[1].toMap().value("destructive").toBool());

  // A choice is named by its position in the menu: "0" is Copy here and "1" is Delete.
  plain->menu()->choose("0");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), plain->property("text").toString());

  int asked = 0, last = 0;
  QString title, text;
  // Stands in for the view that would show the question. It keeps the dialog's identifier so the
  // test can answer that very question.
  QObject::connect(&s.pages, &PageStack::dialogRequested,
                   [&](int id, const QString& t, const QString& m, const QString&, const QString&, bool) {
                     ++asked, last = id, title = t, text = m;
                   });
  labels(plain);
  plain->menu()->choose("1");
  ASSERT_EQ(asked, 1);
  EXPECT_EQ(title, "Delete message?");
  EXPECT_EQ(text, "This deletes the message on this device.");
  EXPECT_EQ(s.root->property("deleted").toInt(), 0);  // not before the answer
  // Declining must leave the message alone, so the count stays at 0.
  s.pages.dialogAnswered(last, false);
  EXPECT_EQ(s.root->property("deleted").toInt(), 0);
  // The menu is opened afresh, and the new question replaces the identifier in `last`.
  labels(plain);
  plain->menu()->choose("1");
  s.pages.dialogAnswered(last, true);
  EXPECT_EQ(s.root->property("deleted").toInt(), 1);

  // The bubble went while the question was open: nothing runs.
  labels(blank);
  blank->menu()->choose("0");
  // The bubble that asked is destroyed before the answer arrives, so the confirmed answer must not
  // reach its handler, and the count stays at 1.
  delete s.find("blank");
  s.pages.dialogAnswered(last, true);
  EXPECT_EQ(s.root->property("deleted").toInt(), 1);
}

TEST(ChatComponentsQml, LayoutShowsSenderOnlyInRoomsAndTextPlainly) {
  Sheet s(kThread);
  ASSERT_TRUE(s.root);
  const auto sender = [&](const char* name) { return testing::find_item(s.find(name), "chatSender")->isVisible(); };
  // A sender line needs both a group chat and an incoming message: "direct" lacks the first and
  // "mine" the second.
  EXPECT_TRUE(sender("room"));
  EXPECT_FALSE(sender("direct"));  // one-to-one: no sender line
  EXPECT_FALSE(sender("mine"));

  QQuickItem* text = testing::find_item(s.find("plain"), "chatBubbleText");
  EXPECT_EQ(text->property("textFormat").toInt(), 0);  // Text.PlainText
  // The tag is still part of the shown text, so it was neither interpreted nor stripped.
  EXPECT_TRUE(text->property("text").toString().startsWith("<img"));
  // The column is 600 wide, so even a long message takes at most half of it.
  EXPECT_LE(testing::find_item(s.find("plain"), "chatBubbleMenu")->width(), 300);
  EXPECT_TRUE(testing::find_item(s.find("plain"), "chatTime")->isVisible());
  // This bubble was given no date, so it has no time to show.
  EXPECT_FALSE(testing::find_item(s.find("blank"), "chatTimeLine")->isVisible());
  EXPECT_FALSE(testing::find_item(s.find("mine"), "chatAvatarColumn")->isVisible());
  EXPECT_EQ(s.find("chatMessageDayText")->property("text").toString(), "Today");
}

}  // namespace
}  // namespace quillon::ui
