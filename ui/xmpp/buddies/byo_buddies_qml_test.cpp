// The unified messages list, the buddy list and the buddy editor under the
// offscreen platform, and the Messages tab of a shell without a hosted profile.

#include <QDateTime>
#include <QFont>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

#include <gtest/gtest.h>

#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/manual_timers.h"
#include "ui/xmpp/buddies/byo_buddies_list_state.h"
#include "ui/xmpp/buddies/byo_buddy_editor_state.h"
#include "ui/xmpp/buddies/byo_test_native.h"
#include "ui/xmpp/byo_messages_screen_state.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;

// A page of the shell's module in an offscreen window, made with its properties.
struct View {
  QQuickWindow window;
  QQuickItem* root = nullptr;
  // Makes the page with its properties in place before its first bindings run. If creation fails,
  // or the root is no QQuickItem, a test failure is recorded and root stays null, so a test has to
  // assert v.root before it uses find() or all().
  View(const char* file, const QVariantMap& properties) {
    QQmlComponent component(&testing::shared_qml_engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Shell/") + file));
    root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    window.resize(420, 640);
    // This sets the visual parent alone. The window's content item draws root but doesn't own it,
    // which is why the destructor deletes it.
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(420, 640));
    window.show();
    // An unexposed window isn't rendered, and item views are laid out on the way to a frame, so
    // the rows are looked for after this.
    wait_for([&] { return window.isExposed(); });
  }
  // The body runs before the members go, so root leaves while its window still exists. A null root
  // is fine to delete.
  ~View() { delete root; }
  QQuickItem* find(const char* name) { return testing::find_item(root, QString::fromLatin1(name)); }
  // Counts what is on screen. Where a test checks that an item is hidden it goes through find()
  // and isVisible(), since a hidden item wouldn't be in this list at all.
  std::vector<QQuickItem*> all(const char* name) { return testing::find_visible_items(root, QString::fromLatin1(name)); }
};

// Would turn bold and ask for an image if a label took it for rich text. The tests expect it back
// character for character.
const char kMarkup[] = "<b>Bold</b> <img src=\"http://x/\">";
// Right-to-left letters written as escapes, so an editor doesn't reorder the line around them.
const char kRtl[] = "\u05E9\u05DC\u05D5\u05DD";

// The chat is dated a day after the room and the list runs newest first, so index 0 below is the
// chat and index 1 the room. The invitation has a tile of its own and isn't counted among the chat
// rows.
TEST(ByoMessagesScreenView, TabsRowsAndPlainText) {
  testing::ByoNative native;
  native.set("xmpp", "snapshot",
             {{"xmppEnabled", true},
              {"accounts", json::array({{{"id", 1}, {"jid", "me@localhost"}, {"enabled", 1}, {"hasPassword", 1}}})},
              {"invitations", json::array({{{"id", 3}, {"profileId", 1}, {"kind", "buddy"}, {"jid", "eve@localhost"},
                                            {"from", "eve@localhost"}}})},
              {"conversations",
               json::array({{{"id", 1}, {"name", kMarkup}, {"text", kRtl}, {"unread", 3}, {"profileId", 1},
                             {"jid", "bob@localhost"}, {"xmpp", 1}, {"group", 0}, {"date", "2026-12-01T10:00:00Z"}},
                            {{"id", 2}, {"name", "Lab"}, {"text", "https://files.example/up/cat.jpg"}, {"profileId", 1},
                             {"jid", "lab@conference.localhost"}, {"xmpp", 1}, {"group", 1},
                             {"date", "2026-11-30T10:00:00Z"}, {"participants", json::array({"Me ", "ann", "cy"})},
                             {"ownNick", "me"}}})}});
  native.set("sipSimple", "snapshot", {{"enabled", true}, {"smsEnabled", true}, {"presenceEnabled", false}});
  AppLifecycleSource lifecycle(false);
  ByoMessagesInputs in;
  in.channel = &native.channel.startup();
  in.lifecycle = &lifecycle;
  // Manual timers move when a test advances them, and no test in this file does. Reloads therefore
  // come from explicit calls, not from a poll in the middle of a check.
  in.timers = std::make_shared<testing::ManualTimers>();
  // Held by a plain pointer because it has to outlive the view in the block below; it is read once
  // more and then deleted at the end.
  auto* state = new ByoMessagesScreenState(std::move(in));
  {
    View v("ByoMessagesScreen.qml", {{"messages", QVariant::fromValue<QObject*>(state)}});
    ASSERT_TRUE(v.root);
    // The snapshots are answered asynchronously, so the rows arrive later. This is an ASSERT
    // because the code below indexes rows 0 and 1.
    ASSERT_TRUE(wait_for([&] { return v.all("byoChatRow").size() == 2; }));
    EXPECT_EQ(v.all("xmppInvitationTile").size(), 1u);
    for (const char* tab : {"byoFilter_All", "byoFilter_IM", "byoFilter_SMS", "byoFilter_Rooms"})
      EXPECT_TRUE(v.find(tab) && v.find(tab)->isVisible()) << tab;
    const auto titles = v.all("byoRowTitle");
    EXPECT_EQ(titles[0]->property("text").toString(), QString::fromUtf8(kMarkup));
    // The text property reads the same whether or not markup is interpreted, so the comparison
    // above can't tell. The format is what shows that the label draws the tags as letters.
    EXPECT_EQ(titles[0]->property("textFormat").toInt(), Qt::PlainText);
    const auto subtitles = v.all("byoRowSubtitle");
    EXPECT_EQ(subtitles[0]->property("text").toString(), QString::fromUtf8(kRtl));
    EXPECT_EQ(subtitles[0]->property("textFormat").toInt(), Qt::PlainText);
    // An attachment link shows as its kind.
    EXPECT_EQ(subtitles[1]->property("text").toString(), "Photo");
    // Both show their time, as the SIP tiles do.
    const auto times = v.all("byoRowTime");
    ASSERT_EQ(times.size(), 2u);
    for (QQuickItem* t : times) EXPECT_FALSE(t->property("text").toString().isEmpty());
    // The room draws its speakers, not the group icon; the chat its contact.
    const auto rooms = v.all("xmppRoomAvatar");
    ASSERT_EQ(rooms.size(), 1u);
    // Three participants give two avatars: "Me " is the user's own nick "me" once spaces and case
    // are ignored, which leaves ann and cy.
    EXPECT_EQ(v.all("roomParticipantAvatar").size(), 2u);
    EXPECT_TRUE(v.all("roomGroupAvatar").empty());
    EXPECT_EQ(v.all("byoRowAvatar").size(), 1u);
    EXPECT_FALSE(v.find("byoEmpty")->isVisible());
    EXPECT_TRUE(v.find("byoNewMessage")->isVisible());

    // Both conversations are XMPP ones, so the SMS filter leaves no chat row.
    state->selectFilter("SMS");
    ASSERT_TRUE(wait_for([&] { return v.all("byoChatRow").empty(); }));
    // Invitations stay on top, so no "No messages" below them.
    EXPECT_FALSE(v.find("byoEmpty")->isVisible());
  }
  // The view disposes its state when it goes.
  EXPECT_FALSE(state->body().isEmpty());
  delete state;
}

// A tap on an invitation opens one review, the shell's, and the list reloads
// once that review is over.
TEST(ByoMessagesScreenView, AnInvitationTapOpensOneReview) {
  testing::ByoNative native;
  native.set("xmpp", "snapshot",
             {{"xmppEnabled", true},
              {"accounts", json::array({{{"id", 1}, {"jid", "me@localhost"}, {"enabled", 1}, {"hasPassword", 1}}})},
              {"invitations", json::array({{{"id", 3}, {"profileId", 1}, {"kind", "buddy"}, {"jid", "eve@localhost"},
                                            {"from", "eve@localhost"}}})}});
  native.set("sipSimple", "snapshot", {{"enabled", true}, {"smsEnabled", true}, {"presenceEnabled", false}});
  ByoMessagesInputs in;
  in.channel = &native.channel.startup();
  in.timers = std::make_shared<testing::ManualTimers>();
  ByoMessagesScreenState state(std::move(in));
  QQmlEngine& engine = testing::shared_qml_engine();
  // The shell stands in as a count of the reviews it was asked for.
  QQmlComponent shell_component(&engine);
  // The function counts the call and returns the object itself, so the list receives something
  // whose finished() signal it can wait for. The test emits that signal further down.
  shell_component.setData("import QtQml\nQtObject { property int reviews: 0\n"
                          "  signal finished()\n"
                          "  function reviewXmppInvitationRow(row) { reviews++; return this } }",
                          QUrl("qrc:/fake_shell.qml"));
  std::unique_ptr<QObject> shell(shell_component.create());
  ASSERT_TRUE(shell) << shell_component.errorString().toStdString();
  QQmlPropertyMap host;
  host.insert("current", QVariant::fromValue<QObject*>(shell.get()));
  // The engine is shared between tests, so shellHost goes into a child context. Set on the root
  // context, it would stay visible to pages made later, pointing at a local that is gone.
  QQmlContext context(engine.rootContext());
  context.setContextProperty("shellHost", &host);
  QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Shell/ByoMessagesScreen.qml")));
  // Creation is split in two so that messages can be set before completeCreate() finishes the
  // bindings. View isn't used here because it takes no context.
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.beginCreate(&context)));
  ASSERT_TRUE(root) << component.errorString().toStdString();
  root->setProperty("messages", QVariant::fromValue<QObject*>(&state));
  component.completeCreate();
  // Locals are destroyed in reverse: the window first, then the page, then the context, the host,
  // the fake shell and the state. The page can thus still reach what it is bound to while it is
  // being destroyed.
  QQuickWindow window;
  window.resize(420, 640);
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(420, 640));
  window.show();
  QQuickItem* tile = nullptr;
  // The condition also stores the tile, so the pointer is valid once the wait has succeeded.
  ASSERT_TRUE(wait_for([&] { return (tile = testing::find_item(root.get(), "xmppInvitationTile")) && tile->isVisible(); }));
  // Taken after the first load has put the tile on screen and before the tap, so a higher count
  // later means a new load.
  const size_t loads = native.count("xmpp", "snapshot");
  // Calls the tile's own method instead of sending a mouse event, so the test doesn't depend on
  // where the tile lies. Processing events lets queued work run before the count is read.
  QMetaObject::invokeMethod(tile, "review");
  QCoreApplication::processEvents();
  EXPECT_EQ(shell->property("reviews").toInt(), 1);
  // No dialog of the list's own.
  QObject* own = root->findChild<QObject*>("xmppInvitationDialog");
  // Passes when the list has no such dialog as well as when it has one that stays hidden.
  EXPECT_TRUE(!own || !own->property("visible").toBool());
  // Signals can be invoked by name like methods; this emits finished() on the fake shell, the
  // point at which the list should load again.
  QMetaObject::invokeMethod(shell.get(), "finished");
  EXPECT_TRUE(wait_for([&] { return native.count("xmpp", "snapshot") > loads; }));
}

// Goes from a failed snapshot to a good one on the same page: the error hides the list, the
// filters and the new message button, and the next load has to bring the list back.
TEST(ByoMessagesScreenView, ErrorStateAndEmptyText) {
  testing::ByoNative native;
  native.set("xmpp", "snapshot", {{"error", "XMPP is down"}});
  ByoMessagesInputs in;
  in.channel = &native.channel.startup();
  in.timers = std::make_shared<testing::ManualTimers>();
  ByoMessagesScreenState state(std::move(in));
  View v("ByoMessagesScreen.qml", {{"messages", QVariant::fromValue<QObject*>(&state)}});
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(wait_for([&] { return v.find("byoError")->isVisible(); }));
  EXPECT_FALSE(v.find("byoList")->isVisible());
  EXPECT_FALSE(v.find("byoNewMessage")->isVisible());
  EXPECT_FALSE(v.find("byoFilters")->isVisible());

  native.set("xmpp", "snapshot", {{"xmppEnabled", false}});
  // The timers stand still, so the new answer is seen because of this call.
  state.load();
  ASSERT_TRUE(wait_for([&] { return v.find("byoList")->isVisible(); }));
  // The null check lets the wait go on while the item doesn't exist yet.
  ASSERT_TRUE(wait_for([&] { return v.find("byoEmpty") && v.find("byoEmpty")->isVisible(); }));
  EXPECT_EQ(v.find("byoEmpty")->property("text").toString(), "No messages");
}

TEST(ByoBuddiesListView, BadgesAndTheRequestMenu) {
  testing::ByoNative native;
  // The answer to Accept is an error. A failed answer doesn't refresh the list, so the rows given
  // below are still there for the checks after it.
  native.set("xmpp", "subscription", {{"error", "late"}});
  ByoBuddiesListInputs in;
  in.channel = &native.channel.startup();
  in.timers = std::make_shared<testing::ManualTimers>();
  // The first buddy has show 3 ("Busy") and a requested subscription, whose text takes the place
  // of the presence word in the subtitle. Its imageHex has three digits, which isn't a whole
  // number of bytes, and the row must still be shown.
  in.data.xmpp = {{"xmppEnabled", true},
                  {"accounts", json::array({{{"id", 1}, {"enabled", 1}}})},
                  {"roster", json::array({{{"profileId", 1}, {"jid", "bob@localhost"}, {"name", kMarkup}, {"show", 3},
                                           {"subscription", 3}, {"status", "Subscription requested"},
                                           {"imageHex", "abc"}},
                                          {{"profileId", 1}, {"jid", "ann@localhost"}, {"show", 0}, {"subscription", 3}}})}};
  ByoBuddiesListState state(std::move(in));
  View v("ByoBuddiesList.qml", {{"list", QVariant::fromValue<QObject*>(&state)}});
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(wait_for([&] { return v.all("buddyRow").size() == 2; }));
  // "<" sorts before letters.
  const auto titles = v.all("buddyTitle");
  EXPECT_EQ(titles[0]->property("text").toString(), QString::fromUtf8(kMarkup));
  EXPECT_EQ(titles[0]->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_EQ(v.all("buddySubtitle")[0]->property("text").toString(), "Presence request");
  const auto requests = v.all("buddyRequest");
  // Of the two buddies one has a pending request, so one row carries the request control.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0]->isEnabled());
  EXPECT_EQ(v.all("buddyPresence")[0]->property("state").toString(), "Busy");
  EXPECT_FALSE(v.find("buddiesEmpty")->isVisible());
  // responding turns true inside this call, so the control is disabled on the next line without
  // waiting. Once the error has arrived it is enabled again and the request can be answered
  // another time.
  state.respond(state.row_model()->keyAt(0), true);
  EXPECT_FALSE(requests[0]->isEnabled());
  ASSERT_TRUE(wait_for([&] { return !state.responding(); }));
  EXPECT_TRUE(requests[0]->isEnabled());

  state.setSearch("nobody");
  ASSERT_TRUE(wait_for([&] { return v.find("buddiesEmpty")->isVisible(); }));
}

// Scrolled into the middle of a long list, one row that changes is repainted
// in its delegate, a new row above moves nothing on screen, and no delegate
// is built again.
struct KeptPlace {
  QQuickItem* list = nullptr;
  // A QPointer turns null when its item is deleted, so a delegate that was destroyed and made anew
  // shows up as a null entry here.
  std::vector<QPointer<QQuickItem>> delegates;
  // The title item whose place on screen is compared, and y below is its scene position after
  // scrolling.
  QPointer<QQuickItem> watched;
  double y = 0;

  // Scrolls, then records the delegates and the place of the row with that title. The offset has
  // to bring that row into view, or it may have no delegate to find. A failed ASSERT leaves this
  // function alone; the calling test goes on.
  void scroll(QQuickItem* root, const char* list_name, const char* row_name, double to, const char* title_name,
              const QString& title) {
    list = testing::find_item(root, list_name);
    ASSERT_TRUE(list);
    list->setProperty("contentY", to);
    settle();
    for (QQuickItem* row : testing::find_items(root, row_name)) delegates.emplace_back(row);
    watched = testing::find_text(root, title_name, title);
    ASSERT_TRUE(watched);
    // Scene coordinates, not the list's own: a row inserted above may shift the content and
    // contentY together, and what counts is that the title doesn't move on screen.
    y = watched->mapToScene({0, 0}).y();
  }
  // forceLayout applies pending model changes at once instead of at the next frame, so positions
  // read afterwards are current.
  void settle() {
    QMetaObject::invokeMethod(list, "forceLayout");
    QCoreApplication::processEvents();
  }
  void expect_kept() {
    settle();
    // Checked first because the next line dereferences it.
    ASSERT_TRUE(watched) << "the watched delegate was built again";
    EXPECT_DOUBLE_EQ(watched->mapToScene({0, 0}).y(), y);
    for (const auto& d : delegates) EXPECT_TRUE(d) << "a delegate was built again";
  }
};

// Three digits make text order equal to number order: "010" sorts before "100", while a bare "10"
// would sort before "2". The tests rely on this to know which index a buddy has.
std::string padded(int i) {
  char out[8];
  std::snprintf(out, sizeof out, "%03d", i);
  return out;
}

TEST(ByoBuddiesListView, AChangedOrNewBuddyKeepsTheListAndItsDelegates) {
  testing::ByoNative native;
  json xmpp = {{"xmppEnabled", true}, {"accounts", json::array({{{"id", 1}, {"enabled", 1}}})}, {"roster", json::array()}};
  // Two hundred rows are far more than a page 640 high can show, so there are rows above and below
  // the watched one.
  for (int i = 1; i <= 200; ++i)
    xmpp["roster"].push_back({{"profileId", 1}, {"jid", "b" + padded(i) + "@localhost"}, {"name", "Buddy " + padded(i)},
                              {"show", 0}, {"subscription", 3}});
  ByoBuddiesListInputs in;
  in.channel = &native.channel.startup();
  in.timers = std::make_shared<testing::ManualTimers>();
  in.data.xmpp = xmpp;
  ByoBuddiesListState state(std::move(in));
  testing::OffscreenView v("ByoBuddiesList.qml", "list", &state);
  ASSERT_TRUE(v.root);
  // The model holds 200 rows but the view makes delegates for a part of them, so the second half
  // of the condition asks for at least one visible row, not for 200.
  ASSERT_TRUE(wait_for([&] { return state.row_model()->count() == 200 && !v.all("buddyRow").empty(); }));
  KeptPlace kept;
  // Counting 64 per row, the offset puts row 100 at the top. "Buddy 105" is index 104, so it
  // starts 4 * 64 = 256 below the top edge and is on screen.
  kept.scroll(v.root, "buddiesList", "buddyRow", 64.0 * 100, "buddyTitle", "Buddy 105");

  // The loop started at 1, so index 104 is "Buddy 105", the watched row itself. Its name doesn't
  // change, so its place doesn't either, and no other row reads "Busy", which makes the wait below
  // unambiguous.
  xmpp["roster"][104]["show"] = 3;
  state.setData(ByoBuddyData{json::object(), xmpp});
  ASSERT_TRUE(wait_for([&] { return testing::find_text(v.root, "buddySubtitle", "Busy") != nullptr; }));
  // "Buddy 000" sorts before "Buddy 001", so the new row lands at index 0 and pushes the watched
  // one from 104 to 105.
  xmpp["roster"].push_back({{"profileId", 1}, {"jid", "first@localhost"}, {"name", "Buddy 000"}, {"show", 0}});
  state.setData(ByoBuddyData{json::object(), xmpp});
  // No wait: setData updates the rows before it returns.
  ASSERT_EQ(kept.list->property("count").toInt(), 201);
  kept.expect_kept();
}

TEST(ByoMessagesScreenView, AChangedOrNewConversationKeepsTheListAndItsDelegates) {
  testing::ByoNative native;
  json snapshot = {{"xmppEnabled", true},
                   {"accounts", json::array({{{"id", 1}, {"jid", "me@localhost"}, {"enabled", 1}, {"hasPassword", 1}}})},
                   {"conversations", json::array()}};
  // Newest first: chat 200 on top.
  for (int i = 1; i <= 200; ++i) {
    // One minute apart, so no two dates tie and the order is fixed: chat 1 is at 00:01 and chat
    // 200 at 03:20.
    const QDateTime at = QDateTime(QDate(2026, 11, 1), QTime(0, 0), Qt::UTC).addSecs(60 * i);
    snapshot["conversations"].push_back({{"id", i}, {"name", "Chat " + padded(i)}, {"text", "hello"},
                                         {"date", at.toString(Qt::ISODate).toStdString()}, {"profileId", 1},
                                         {"jid", "c" + padded(i) + "@localhost"}, {"xmpp", 1}, {"group", 0}});
  }
  native.set("xmpp", "snapshot", snapshot);
  native.set("sipSimple", "snapshot", {{"enabled", false}});
  ByoMessagesInputs in;
  in.channel = &native.channel.startup();
  in.timers = std::make_shared<testing::ManualTimers>();
  ByoMessagesScreenState state(std::move(in));
  testing::OffscreenView v("ByoMessagesScreen.qml", "messages", &state);
  ASSERT_TRUE(v.root);
  ASSERT_TRUE(wait_for([&] { return state.row_model()->count() == 200 && !v.all("byoChatRow").empty(); }));
  KeptPlace kept;
  // Newest first puts chat 200 at index 0 and "Chat 095" at index 105. With 68 per row and row 100
  // at the top, it starts about 5 * 68 = 340 down.
  kept.scroll(v.root, "byoList", "byoRow", 68.0 * 100, "byoRowTitle", "Chat 095");

  // Index 94 is "Chat 095", the watched row. Its date stays as it was, so the new text must not
  // move it.
  snapshot["conversations"][94]["text"] = "changed";
  native.set("xmpp", "snapshot", snapshot);
  state.load();
  ASSERT_TRUE(wait_for([&] { return testing::find_text(v.root, "byoRowSubtitle", "changed") != nullptr; }));
  // Later than the November dates above, so it is inserted at the top.
  snapshot["conversations"].push_back({{"id", 999}, {"name", "Newest"}, {"text", "new"}, {"date", "2026-12-01T00:00:00Z"},
                                       {"profileId", 1}, {"jid", "new@localhost"}, {"xmpp", 1}, {"group", 0}});
  native.set("xmpp", "snapshot", snapshot);
  state.load();
  // Unlike setData, load() gets its answer later, so the count has to be waited for.
  ASSERT_TRUE(wait_for([&] { return kept.list->property("count").toInt() == 201; }));
  kept.expect_kept();
}

// A conversation's row binds each field by its role: a new last message
// signals the subtitle alone, and the row keeps its delegate and its context
// menu (made from its key).
TEST(ByoMessagesScreenView, ANewLastMessageSignalsOnlyItsChangedFields) {
  testing::ByoNative native;
  json snapshot = {
      {"xmppEnabled", true},
      {"accounts", json::array({{{"id", 1}, {"jid", "me@localhost"}, {"enabled", 1}, {"hasPassword", 1}}})},
      {"conversations", json::array({{{"id", 1},
                                      {"name", "Bob"},
                                      {"text", "hello"},
                                      {"date", "2026-11-30T10:00:00Z"},
                                      {"unread", 1},
                                      {"profileId", 1},
                                      {"jid", "bob@localhost"},
                                      {"xmpp", 1},
                                      {"group", 0}},
                                     {{"id", 2},
                                      {"name", "Ann"},
                                      {"text", "hi"},
                                      {"date", "2026-11-29T10:00:00Z"},
                                      {"profileId", 1},
                                      {"jid", "ann@localhost"},
                                      {"xmpp", 1},
                                      {"group", 0}}})}};
  native.set("xmpp", "snapshot", snapshot);
  native.set("sipSimple", "snapshot", {{"enabled", false}});
  ByoMessagesInputs in;
  in.channel = &native.channel.startup();
  in.timers = std::make_shared<testing::ManualTimers>();
  ByoMessagesScreenState state(std::move(in));
  testing::OffscreenView v("ByoMessagesScreen.qml", "messages", &state);
  ASSERT_TRUE(v.root);
  QQuickItem* row = nullptr;
  // The row is picked by its name property, so the test doesn't depend on the order of the two.
  ASSERT_TRUE(wait_for([&] {
    for (QQuickItem* item : v.all("byoRow"))
      if (item->property("name").toString() == "Bob") row = item;
    return row != nullptr;
  }));
  // If the delegate were rebuilt the plain pointer would dangle; this one turns null and the wait
  // below fails instead.
  QPointer<QQuickItem> watched = row;
  QObject* menu = row->property("menuState").value<QObject*>();
  ASSERT_TRUE(menu);
  // The spies start after the first load, so they count what the second load causes. The change
  // signals belong to a type declared in QML, with no C++ member to name, hence the string form.
  QSignalSpy subtitle(row, SIGNAL(subtitleChanged()));
  QSignalSpy name(row, SIGNAL(nameChanged()));
  QSignalSpy unread(row, SIGNAL(unreadChanged()));
  QSignalSpy date(row, SIGNAL(dateTextChanged()));
  QSignalSpy menu_changed(row, SIGNAL(menuStateChanged()));

  snapshot["conversations"][0]["text"] = "see you at ten";
  native.set("xmpp", "snapshot", snapshot);
  state.load();
  ASSERT_TRUE(wait_for([&] { return watched && watched->property("subtitle").toString() == "see you at ten"; }));
  EXPECT_EQ(subtitle.count(), 1);
  EXPECT_EQ(name.count(), 0);
  EXPECT_EQ(unread.count(), 0);
  EXPECT_EQ(date.count(), 0);
  EXPECT_EQ(menu_changed.count(), 0);
  // Compared by address: a new menu object with equal contents would fail here.
  EXPECT_EQ(watched->property("menuState").value<QObject*>(), menu);
}

TEST(ByoBuddyEditorView, SaveFollowsTheAddressAndXmppAddressesAreReadOnly) {
  testing::ByoNative native;
  ByoBuddyEditorInputs in;
  in.channel = &native.channel.startup();
  in.data.sip = {{"enabled", true}, {"presenceEnabled", true}, {"profileId", 4}};
  ByoBuddyEditorState fresh(std::move(in));
  {
    View v("ByoBuddyEditor.qml", {{"editor", QVariant::fromValue<QObject*>(&fresh)}});
    ASSERT_TRUE(v.root);
    EXPECT_FALSE(v.find("buddySave")->isEnabled());
    EXPECT_EQ(v.find("buddyAddressLabel")->property("text").toString(), "SIP address or extension");
    EXPECT_FALSE(v.find("buddyDelete")->isVisible());
    QQuickItem* address = v.find("buddyAddress");
    // Set on the state, not typed into the field, to show that the field follows its state.
    fresh.setAddress("201");
    EXPECT_EQ(address->property("text").toString(), "201");
    ASSERT_TRUE(wait_for([&] { return v.find("buddySave")->isEnabled(); }));
    EXPECT_FALSE(address->property("readOnly").toBool());
    // The name is drawn as it will be saved, not in capitals of the font's.
    QQuickItem* name = v.find("buddyName");
    fresh.setName("ann lee");
    EXPECT_EQ(name->property("text").toString(), "ann lee");
    // A font that capitalizes changes the drawing and leaves the text property as it is, so the
    // check above would pass even then.
    EXPECT_EQ(name->property("font").value<QFont>().capitalization(), QFont::MixedCase);
  }
  ByoBuddyEditorInputs x;
  x.channel = &native.channel.startup();
  x.data.xmpp = {{"xmppEnabled", true}, {"accounts", json::array({{{"id", 1}, {"enabled", 1}}})}};
  x.buddy = json{{"name", "Bob"}, {"address", "bob@localhost"}, {"account", "xmpp:1"}, {"jid", "bob@localhost"}};
  ByoBuddyEditorState edit(std::move(x));
  View v("ByoBuddyEditor.qml", {{"editor", QVariant::fromValue<QObject*>(&edit)}});
  ASSERT_TRUE(v.root);
  EXPECT_TRUE(v.find("buddyAddress")->property("readOnly").toBool());
  EXPECT_EQ(v.find("buddyAddressLabel")->property("text").toString(), "XMPP address");
  EXPECT_TRUE(v.find("buddyDelete")->isVisible());
  // An existing buddy brings its address along, so Save is available with nothing edited.
  EXPECT_TRUE(v.find("buddySave")->isEnabled());
  EXPECT_EQ(v.find("buddyEditorTitle")->property("text").toString(), "Edit buddy");
}

TEST(ByoMessagesTab, WithoutAHostedProfileTheTabShowsTheUnifiedList) {
  testing::ShellFixture f;
  // Atomic so the count can be read here even when the handler runs on another thread.
  std::atomic<int> xmpp_snapshots{0};
  f.channel.table().set_handler("xmpp", [&](const uikit::MethodCall& call, std::unique_ptr<uikit::MethodResult> r) {
    // Other operations get the same answer but aren't counted.
    if (json::parse(call.arguments.as_string()).value("op", "") == "snapshot") ++xmpp_snapshots;
    r->success(uikit::Value(std::string(R"({"xmppEnabled":false})")));
  });
  f.channel.table().set_handler("sipSimple", [](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    r->success(uikit::Value(std::string(R"({"enabled":true,"smsEnabled":true})")));
  });
  auto& shell = f.start();
  shell.selectTab(4);
  EXPECT_EQ(shell.list_screen(), "MessagesScreen");
  EXPECT_FALSE(shell.has_hosted_profile());
  auto* state = qobject_cast<ByoMessagesScreenState*>(shell.makeByoMessagesState());
  ASSERT_TRUE(state);
  // Not loading could also be true before the first load has begun, so a snapshot must have been
  // asked for as well.
  ASSERT_TRUE(wait_for([&] { return !state->loading() && xmpp_snapshots.load() >= 1; }));
  // With XMPP off there are no IM or Rooms filters, just the two that SIP messaging needs.
  EXPECT_EQ(state->filters(), QStringList({"All", "SMS"}));
  state->compose("sms");
  ASSERT_TRUE(wait_for([&] { return f.detail_view->pushed("/message-recipient") == 1; }));
  // The test owns the state it was handed: it is disposed first and then deleted.
  state->dispose();
  delete state;
}

}  // namespace
}  // namespace quillon::ui
