// The accounts page and a SIP account's page under the offscreen platform,
// over their states opened through the shell.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QJSEngine>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "ui/settings/pages/accounts_screen_state.h"
#include "ui/settings/pages/sip_account_details_state.h"
#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

using testing::ShellFixture;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// One enabled, active account and one that is neither, so a test can tell a status that comes from
// the registration from the fixed "Disabled".
constexpr char kTwoAccounts[] = R"({"accounts": [
    {"id": 4, "name": "Desk", "username": "104", "domain": "pbx.example", "enabled": true, "active": true},
    {"id": 5, "name": "Lab", "username": "105", "domain": "lab.example", "enabled": false, "active": false}],
    "hostedProfiles": []})";

// A page of the shell's module in an offscreen window, over a state.
struct PageView {
  QQuickWindow window;
  QQuickItem* root = nullptr;
  // The state goes in as an initial property, so the page's bindings find it when they are first
  // evaluated. If the page cannot be created, the component's errors are recorded and root stays
  // null, which is why each test asserts root before it goes on.
  PageView(const char* page, QObject* state) {
    QQmlComponent component(&testing::shared_qml_engine(),
                            QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Shell/%1.qml").arg(page)));
    root = qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"screen", QVariant::fromValue(state)}}));
    if (!root) ADD_FAILURE() << component.errorString().toStdString();
    if (!root) return;
    window.resize(420, 900);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(420, 900));
    window.show();
    wait_for([&] { return window.isExposed(); }, 60000);
  }
  // The root is deleted here, before the window member that shows it is destroyed. Deleting a null
  // root does nothing.
  ~PageView() { delete root; }
  QQuickItem* find(const QString& name) { return testing::find_item(root, name); }
  // Waits until the item exists and is visible. After a timeout it returns the last result, which
  // is null or an item still hidden, so a non-null answer proves only that the item exists.
  QQuickItem* wait_find(const QString& name) {
    QQuickItem* item = nullptr;
    wait_for([&] { return (item = find(name)) != nullptr && item->isVisible(); }, 10000);
    return item;
  }
};

struct ViewFixture {
  ShellFixture f;
  // All replies are set before the shell starts, so its first reads already find them.
  // Accessibility is switched on explicitly because the tests read names and press items through
  // it.
  explicit ViewFixture(const char* snapshot, const char* registration, const char* xmpp = R"({"accounts": []})") {
    f.set_snapshot(snapshot);
    f.channel.table().set_reply("accountRegistrationStatus", MethodReply::success(Value(registration)));
    f.channel.table().set_reply("xmpp", MethodReply::success(Value(xmpp)));
    f.start();
    QAccessible::setActive(true);
  }
};

TEST(AccountsViews, RowsAreFoundByKeyAndReadAsButtonsThatOpenTheAccount) {
  ViewFixture v(kTwoAccounts, R"({"accountId": 4, "state": 5, "statusCode": 503})",
                R"({"xmppEnabled": true, "accounts": [{"id": 7, "name": "", "jid": "ada@chat.example", "state": "Connected", "enabled": 1}]})");
  std::unique_ptr<AccountsScreenState> state(static_cast<AccountsScreenState*>(v.f.shell->makeAccountsState()));
  // The unique_ptr owns the state. Without this mark the QML engine could take the object for its
  // own and delete it during garbage collection.
  QJSEngine::setObjectOwnership(state.get(), QJSEngine::CppOwnership);
  PageView view("AccountsScreen", state.get());
  ASSERT_TRUE(view.root);

  ASSERT_TRUE(view.wait_find("sip-account-4"));
  ASSERT_TRUE(view.wait_find("sip-account-5"));
  ASSERT_TRUE(view.wait_find("xmpp-account-7"));
  EXPECT_TRUE(view.find("dial-out-4-false"));
  // The page appends the status code to the label in brackets, so state 5 with 503 reads
  // "Registration failed (503)". The state itself keeps the two apart.
  ASSERT_TRUE(wait_for([&] {
    auto* pill = view.find("sip-account-4-status");
    return pill && pill->property("label").toString() == "Registration failed (503)";
  }));
  EXPECT_EQ(view.find("sip-account-5-status")->property("label").toString(), "Disabled");

  // The dial-out choice names its account; a new registration state
  // repaints the rows in place.
  EXPECT_EQ(view.find("dial-out-4-false")->property("currentText").toString(), "Desk");
  // QPointer turns null when its item is destroyed. A row that was thrown away and rebuilt under
  // the same name is therefore noticed, where a raw pointer would dangle.
  QPointer<QQuickItem> desk = view.find("sip-account-4"), lab = view.find("sip-account-5");
  QPointer<QQuickItem> ada = view.find("xmpp-account-7");
  v.f.channel.table().set_reply("accountRegistrationStatus",
                                MethodReply::success(Value(R"({"accountId": 4, "state": 5, "statusCode": 401})")));
  ASSERT_TRUE(wait_for([&] {
    auto* pill = view.find("sip-account-4-status");
    return pill && pill->property("label").toString() == "Registration failed (401)";
  }));
  ASSERT_TRUE(desk && lab && ada) << "a row was built again";
  // The name has to lead to the same object as before, not just to some row with that key.
  EXPECT_EQ(view.find("sip-account-4"), desk.data());
  ASSERT_TRUE(desk);
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(desk);
  ASSERT_TRUE(node && node->actionInterface());
  EXPECT_EQ(node->role(), QAccessible::Button);
  EXPECT_EQ(node->text(QAccessible::Name), "Desk");
  QAccessibleInterface* xmpp = QAccessible::queryAccessibleInterface(view.find("xmpp-account-7"));
  ASSERT_TRUE(xmpp);
  // The account has no name, so its address is what gets read out, as it is what the row shows.
  EXPECT_EQ(xmpp->text(QAccessible::Name), "ada@chat.example");
  // Pressed through the accessibility interface, the way assistive tools do it, and it must open
  // the account's page like a click.
  node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(v.f.detail_view->pushed("/sip-account"), 1);
}

// A row binds each field by its role: a new registration state signals the
// status fields of its account's row alone, and every row stays as it was
// made.
TEST(AccountsViews, ANewRegistrationSignalsOnlyTheStatusOfItsRow) {
  ViewFixture v(kTwoAccounts, R"({"accountId": 4, "state": 4})");
  std::unique_ptr<AccountsScreenState> state(static_cast<AccountsScreenState*>(v.f.shell->makeAccountsState()));
  PageView view("AccountsScreen", state.get());
  ASSERT_TRUE(view.root);
  auto pill_shows = [&](const char* label) {
    return wait_for([&] {
      auto* pill = view.find("sip-account-4-status");
      return pill && pill->property("label").toString() == label;
    });
  };
  // The first state has to be on screen before the spies are made, otherwise the change to
  // "Registered" could be counted too.
  ASSERT_TRUE(pill_shows("Registered"));
  QPointer<QQuickItem> desk = view.find("sip-account-4"), lab = view.find("sip-account-5");
  ASSERT_TRUE(desk && lab);
  // The signals are named as text because they are looked up at run time in the item's
  // meta-object; a plain QQuickItem pointer offers no C++ members for them.
  QSignalSpy title(desk, SIGNAL(titleChanged())), subtitle(desk, SIGNAL(subtitleChanged()));
  QSignalSpy label(desk, SIGNAL(statusLabelChanged())), code(desk, SIGNAL(statusCodeChanged()));
  QSignalSpy lab_label(lab, SIGNAL(statusLabelChanged())), lab_title(lab, SIGNAL(titleChanged()));

  v.f.channel.table().set_reply("accountRegistrationStatus",
                                MethodReply::success(Value(R"({"accountId": 4, "state": 5, "statusCode": 503})")));
  ASSERT_TRUE(pill_shows("Registration failed (503)"));
  // Going from state 4 to state 5 with 503 changes two fields, the label and the code from 0 to
  // 503, and each signals once. The title and subtitle keep their values and must stay silent, as
  // must the row of the disabled account.
  EXPECT_EQ(label.count(), 1);
  EXPECT_EQ(code.count(), 1);
  EXPECT_EQ(title.count(), 0);
  EXPECT_EQ(subtitle.count(), 0);
  EXPECT_EQ(lab_label.count(), 0);
  EXPECT_EQ(lab_title.count(), 0);
  EXPECT_EQ(view.find("sip-account-4"), desk.data()) << "the row was built again";
  EXPECT_EQ(view.find("sip-account-5"), lab.data());
}

// An account that comes or goes before the dial-out account moves it in the
// list: the field keeps showing the dial-out account, and the hint once
// there is none.
TEST(AccountsViews, TheDialOutFieldFollowsItsAccountWhenTheListChangesAroundIt) {
  // The snapshots below differ in one respect at a time: another account ahead of Desk, none
  // active, the order swapped, or account 4 renamed. Id 4 stays in all of them, so the field can
  // follow it by id and not by position.
  constexpr char kDeskOnly[] = R"({"accounts": [
      {"id": 4, "name": "Desk", "username": "104", "domain": "pbx.example", "enabled": true, "active": true}],
      "hostedProfiles": []})";
  constexpr char kHomeAndDesk[] = R"({"accounts": [
      {"id": 3, "name": "Home", "username": "103", "domain": "home.example", "enabled": true, "active": false},
      {"id": 4, "name": "Desk", "username": "104", "domain": "pbx.example", "enabled": true, "active": true}],
      "hostedProfiles": []})";
  constexpr char kHomeAndDeskNoneActive[] = R"({"accounts": [
      {"id": 3, "name": "Home", "username": "103", "domain": "home.example", "enabled": true, "active": false},
      {"id": 4, "name": "Desk", "username": "104", "domain": "pbx.example", "enabled": true, "active": false}],
      "hostedProfiles": []})";
  constexpr char kDeskAndHome[] = R"({"accounts": [
      {"id": 4, "name": "Desk", "username": "104", "domain": "pbx.example", "enabled": true, "active": true},
      {"id": 3, "name": "Home", "username": "103", "domain": "home.example", "enabled": true, "active": false}],
      "hostedProfiles": []})";
  constexpr char kHomeAndOffice[] = R"({"accounts": [
      {"id": 3, "name": "Home", "username": "103", "domain": "home.example", "enabled": true, "active": false},
      {"id": 4, "name": "Office", "username": "104", "domain": "pbx.example", "enabled": true, "active": true}],
      "hostedProfiles": []})";
  ViewFixture v(kDeskOnly, R"({"accountId": 4, "state": 4})");
  std::unique_ptr<AccountsScreenState> state(static_cast<AccountsScreenState*>(v.f.shell->makeAccountsState()));
  QJSEngine::setObjectOwnership(state.get(), QJSEngine::CppOwnership);
  PageView view("AccountsScreen", state.get());
  ASSERT_TRUE(view.root);
  ASSERT_TRUE(view.wait_find("sip-account-4"));
  QPointer<QQuickItem> field = view.find("dial-out-4-false");
  ASSERT_TRUE(field);
  // Text, index and count are compared in the same check, since they may settle at different
  // moments after a new list. If the field is destroyed, the pointer turns null and the wait
  // fails.
  auto shows = [&](const char* text, int index, int count) {
    return wait_for(
        [&] {
          return field && field->property("count").toInt() == count && field->property("currentIndex").toInt() == index &&
                 field->property("displayText").toString() == text;
        },
        10000);
  };
  EXPECT_TRUE(shows("Desk", 0, 1));

  // Each step starts from what the step before left behind. With Home ahead, Desk moves from index
  // 0 to 1; with neither of the two active, the index is -1 and the hint shows; after that the
  // field must find its account again.
  struct Step {
    const char* snapshot;
    const char* shown;
    int index, count;
  } steps[] = {
      {kHomeAndDesk, "Desk", 1, 2},
      {kDeskOnly, "Desk", 0, 1},
      {kHomeAndDesk, "Desk", 1, 2},
      {kHomeAndDeskNoneActive, "Select account", -1, 2},
      {kHomeAndDesk, "Desk", 1, 2},
      {kDeskAndHome, "Desk", 0, 2},    // moved ahead
      {kHomeAndDesk, "Desk", 1, 2},    // and back
      {kHomeAndOffice, "Office", 1, 2},  // renamed
  };
  for (const Step& step : steps) {
    // The test only swaps the snapshot and asks for no reload. The page has to pick up the new
    // list by itself.
    v.f.set_snapshot(step.snapshot);
    EXPECT_TRUE(shows(step.shown, step.index, step.count))
        << step.snapshot << " shows " << field->property("displayText").toString().toStdString() << " at "
        << field->property("currentIndex").toInt();
  }
  // Account 4 is the dial-out account again, so the name equals the one from the start. The object
  // must be the same too, even though one step in between had no dial-out account.
  EXPECT_EQ(view.find(QStringLiteral("dial-out-4-false")), field.data()) << "the field was built again";
}

// The add sheet lies in the window's overlay: with XMPP on it offers the
// "XMPP" entry, within the window, and the entry opens a new account's
// screen.
TEST(AccountsViews, TheAddSheetOffersXmppWhereXmppIsOn) {
  ViewFixture v(kTwoAccounts, R"({"accountId": 4, "state": 4})", R"({"xmppEnabled": true, "domain": "chat.example", "accounts": []})");
  std::unique_ptr<AccountsScreenState> state(static_cast<AccountsScreenState*>(v.f.shell->makeAccountsState()));
  QJSEngine::setObjectOwnership(state.get(), QJSEngine::CppOwnership);
  PageView view("AccountsScreen", state.get());
  ASSERT_TRUE(view.root);
  ASSERT_TRUE(view.wait_find("sip-account-4"));

  // Called by name through the meta-object, as QML would call it, so the method must stay
  // invokable from there.
  QMetaObject::invokeMethod(state.get(), "add");
  // The sheet stands at the page's foot with the whole entry inside the
  // window.
  QQuickItem* xmpp = nullptr;
  // The search starts at the window's content item because the sheet is not a child of the page;
  // view.find() looks only below the page's root. The entry must be 56 high, and its lower edge,
  // mapped to the window, must not lie below the window's height of 900.
  ASSERT_TRUE(wait_for([&] {
    xmpp = testing::find_item(view.window.contentItem(), "addXmpp");
    return xmpp && xmpp->isVisible() && xmpp->height() == 56 &&
           xmpp->mapToScene(QPointF(0, xmpp->height())).y() <= view.window.height();
  })) << (xmpp ? xmpp->mapToScene(QPointF(0, xmpp->height())).y() : -1);
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(xmpp);
  ASSERT_TRUE(node && node->actionInterface());
  // Pressing the entry does the work of answerAddSheet("XMPP") in the state tests and leads to the
  // same page.
  node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(v.f.detail_view->pushed("/xmpp-account"), 1);
}

TEST(AccountsViews, TheAccountPageMasksThePasswordAndShowsAFailureCodeInTheDangerTone) {
  ViewFixture v(R"({"accounts": [{"id": 3, "name": "Desk", "username": "300", "domain": "pbx.example", "enabled": true, "active": true}], "hostedProfiles": []})",
                R"({"accountId": 3, "state": 5, "statusCode": 401})");
  // The page's state takes the account as a map, so the profile is converted first. Its id must
  // match the registration reply, or the status below would not be found for it.
  SessionProfile account;
  account.id = 3;
  account.name = "Desk";
  account.enabled = true;
  std::unique_ptr<SipAccountDetailsState> state(
      static_cast<SipAccountDetailsState*>(v.f.shell->makeSipAccountDetailsState(profile_to_map(account))));
  QJSEngine::setObjectOwnership(state.get(), QJSEngine::CppOwnership);
  PageView view("SipAccountDetailsScreen", state.get());
  ASSERT_TRUE(view.root);

  // The field must mask what it holds and refuse edits. The numbers compared here are the values
  // of QML enums, which C++ sees only as integers.
  QQuickItem* password = view.wait_find("passwordInput");
  ASSERT_TRUE(password);
  EXPECT_EQ(password->property("echoMode").toInt(), 2);  // TextInput.Password
  EXPECT_EQ(password->property("passwordCharacter").toString(), "•");
  EXPECT_EQ(password->property("text").toString(), "");
  EXPECT_TRUE(password->property("readOnly").toBool());
  // The label has the same form as in the list: text, then the code in brackets. The tone is
  // checked after this wait because it depends on the registration having arrived.
  ASSERT_TRUE(wait_for([&] {
    auto* pill = view.find("registrationStatus");
    return pill && pill->property("label").toString() == "Registration failed (401)";
  }));
  EXPECT_EQ(view.find("registrationStatus")->property("tone").toInt(), 2);  // StatusPill.Tone.Danger
  ASSERT_TRUE(view.wait_find("accountEnabled"));

  QAccessibleInterface* advanced = QAccessible::queryAccessibleInterface(view.find("advancedSipSettings"));
  ASSERT_TRUE(advanced && advanced->actionInterface());
  EXPECT_EQ(advanced->text(QAccessible::Name), "Advanced SIP settings");
  // The button is found by its object name but pressed through accessibility, so the test also
  // covers its spoken name and its press action before it checks that the advanced page opens.
  advanced->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(v.f.detail_view->pushed("/advanced-sip"), 1);
}

}  // namespace
}  // namespace quillon::ui
