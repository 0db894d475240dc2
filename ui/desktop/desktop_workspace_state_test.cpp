// The desktop workspace's rules, without a window: panes, the rail, the
// detail pane's bookkeeping and the navigation scopes, over a shell.

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "ui/desktop/desktop_navigation.h"
#include "ui/desktop/desktop_workspace_state.h"
#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

using testing::PageRecorder;
using testing::ShellFixture;
using testing::wait_for;

// Properties for a pushed page: page("Contact") gives "qml" the value "qrc:/Contact.qml".
QVariantMap page(const char* name) { return {{"qml", QString("qrc:/%1.qml").arg(name)}}; }

// A shell with its detail stack handed to a workspace state.
struct WorkspaceFixture : ShellFixture {
  DesktopWorkspaceState workspace;
  std::vector<std::string> events;

  WorkspaceFixture() {
    // Comes first, because the lines below already use the shell.
    start();
    workspace.set_detail_navigator(&shell->detail());
    workspace.set_app_pages(&app_pages);
    // 900 is above the 780 limit, so tests begin with two panes unless they set another width.
    workspace.set_pane_width(900);
    // Records the selection before passing it to the shell, as the app's own callback would.
    workspace.set_on_select_tab([this](int tab) {
      events.push_back("select " + std::to_string(tab));
      shell->selectTab(tab);
    });
    // Goes into the same list as the selections, so a test can compare the order of the two.
    QObject::connect(&shell->detail(), &PageStack::popToFirstRequested, [this] { events.push_back("clear"); });
  }
  // Pages stay in the view's list with their open flag cleared, so the flags are counted and not
  // the list's size.
  int open_details() const {
    int n = 0;
    for (const auto& p : detail_view->pages) n += p.open;
    return n;
  }
  // The state follows one frame later.
  bool settles(const std::function<bool()>& condition) { return wait_for(condition); }
};

// The limit itself counts as two panes: 780 gives a 360 list, while 779.5 gives one pane whose
// list takes the full 779.5.
TEST(DesktopWorkspaceState, TwoPanesFrom780WithAFixedListPane) {
  struct Case {
    double width;
    bool two;
    double list;
  };
  for (const Case c : {Case{780, true, 360}, Case{779.5, false, 779.5}, Case{1200, true, 360}, Case{420, false, 420}}) {
    SCOPED_TRACE(c.width);
    DesktopWorkspaceState state;
    state.set_pane_width(c.width);
    EXPECT_EQ(state.two_pane(), c.two);
    // Exact comparison works here, since the result is either the constant or the width handed
    // back unchanged.
    EXPECT_EQ(state.list_pane_width(), c.list);
    // No waiting is needed: set_pane_width updates the scopes before it returns.
    EXPECT_EQ(state.inner().two_pane(), c.two);
    EXPECT_FALSE(state.outer().two_pane()) << "the outer scope never has two panes";
    EXPECT_EQ(state.metrics().value("divider").toInt(), 1);
  }
}

TEST(DesktopWorkspaceState, TheRailListsTheOfferedTabsWithSettingsAtTheFoot) {
  DesktopWorkspaceState state;
  state.set_show_team(false);
  state.set_show_messages(true);
  QStringList labels;
  for (const QVariant& e : state.rail_entries()) labels << e.toMap().value("label").toString();
  // Settings is missing from this list on purpose; it has an entry of its own, with id 5.
  EXPECT_EQ(labels, QStringList({"Phone", "Contacts", "Recents", "Messages"}));
  EXPECT_EQ(state.settings_entry().value("label").toString(), "Settings");
  EXPECT_EQ(state.settings_entry().value("id").toInt(), 5);

  // Flips both optional tabs on the same state, which also shows that the entries are built anew
  // from the current flags.
  state.set_show_team(true);
  state.set_show_messages(false);
  labels.clear();
  QList<int> ids;
  for (const QVariant& e : state.rail_entries()) {
    labels << e.toMap().value("label").toString();
    ids << e.toMap().value("id").toInt();
  }
  EXPECT_EQ(labels, QStringList({"Phone", "Contacts", "Team", "Recents"}));
  // Recents keeps id 3 with or without Team before it, and Messages, id 4, is the one left out.
  EXPECT_EQ(ids, QList<int>({0, 1, 2, 3}));
}

// Zero gives no badge and a bare label, 99 is the last count shown in full, and 120 becomes "99+"
// while the spoken label still says 120.
TEST(DesktopWorkspaceState, BadgesAndSpokenLabelsCarryTheCount) {
  struct Case {
    int count;
    const char* badge;
    const char* messages;
  };
  for (const Case c : {Case{0, "", "Messages"}, Case{1, "1", "Messages, 1 unread"}, Case{3, "3", "Messages, 3 unread"},
                       Case{99, "99", "Messages, 99 unread"}, Case{120, "99+", "Messages, 120 unread"}}) {
    SCOPED_TRACE(c.count);
    DesktopWorkspaceState state;
    state.set_show_messages(true);
    state.set_unread_count(c.count);
    // Both counts get the same number, so one table row covers the Messages and the Recents entry.
    state.set_missed_count(c.count);
    // Tab 4 is Messages, so its entry must be marked as selected and the Recents entry must not.
    state.set_selected_tab(4);
    QVariantMap messages, recents, phone;
    for (const QVariant& e : state.rail_entries()) {
      const QVariantMap m = e.toMap();
      if (m.value("id") == 4) messages = m;
      if (m.value("id") == 3) recents = m;
      if (m.value("id") == 0) phone = m;
    }
    EXPECT_EQ(messages.value("badgeText").toString(), c.badge);
    EXPECT_EQ(messages.value("accessibleName").toString(), c.messages);
    EXPECT_TRUE(messages.value("selected").toBool());
    EXPECT_EQ(recents.value("badgeText").toString(), c.badge);
    // The expected text is derived from the Messages one: "Messages, 3 unread" becomes "Recents, 3
    // unread".
    EXPECT_EQ(recents.value("accessibleName").toString(), QString(c.messages).replace("Messages", "Recents"));
    EXPECT_FALSE(recents.value("selected").toBool());
    EXPECT_EQ(phone.value("accessibleName").toString(), "Phone") << "a tab without a count";
  }
}

TEST(DesktopWorkspaceState, ARailButtonClearsTheDetailPaneThenSelectsTheTab) {
  WorkspaceFixture f;
  f.shell->pushShellRoute("/contact", page("Contact"), false, {});
  ASSERT_EQ(f.open_details(), 1);
  // Forgets what the setup recorded, so the comparison sees just the effects of activate.
  f.events.clear();
  f.workspace.activate(3);
  // The order matters as much as the content: the pane is cleared first, then the tab is selected.
  EXPECT_EQ(f.events, (std::vector<std::string>{"clear", "select 3"}));
  EXPECT_EQ(f.shell->selected_tab(), 3);
  EXPECT_EQ(f.open_details(), 0);

  // The selected tab again only clears the pane.
  f.shell->pushShellRoute("/contact", page("Contact"), false, {});
  ASSERT_EQ(f.open_details(), 1);
  f.workspace.activate(3);
  EXPECT_EQ(f.open_details(), 0);
  EXPECT_EQ(f.shell->selected_tab(), 3);

  // Without a detail view the tab is only selected.
  ShellFixture bare;
  // Started without a detail view, so the stack does not report that it exists and activate skips
  // the clearing.
  bare.start(false);
  DesktopWorkspaceState state;
  state.set_detail_navigator(&bare.shell->detail());
  int selected = -1;
  state.set_on_select_tab([&](int tab) { selected = tab; });
  // Watches the request signal, because there is no view here whose pages could be counted.
  QSignalSpy cleared(&bare.shell->detail(), &PageStack::popToFirstRequested);
  state.activate(1);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(cleared.count(), 0);
}

// The outer scope empties the pane before it pushes and the inner one does not, so one push from
// the list and two from the pane leave three pages open.
TEST(DesktopWorkspaceState, PushesFromTheListReplaceAndPushesFromADetailPageStack) {
  WorkspaceFixture f;
  DesktopNavigationScope& list = f.workspace.outer();
  DesktopNavigationScope& detail = f.workspace.inner();
  list.push("/contact", page("Contact"));
  detail.push("/history", page("History"));
  detail.push("/note", page("Note"));
  EXPECT_EQ(f.open_details(), 3) << "pages from a detail page stack";
  // Three pages are cleared and one is added, hence the single open page expected next.
  list.push("/contact", page("Contact"));
  EXPECT_EQ(f.open_details(), 1) << "a page from the list replaces what the pane shows";
  EXPECT_EQ(f.detail_view->pages.back().route, "/contact");
  EXPECT_TRUE(f.detail_view->pages.back().open);
  // The app's stack stays untouched as long as the detail stack has a view to take the pushes.
  EXPECT_EQ(f.app_view->pages.size(), 0u);

  // Outside any workspace: an ordinary push on the caller's stack.
  DesktopNavigation::push(static_cast<const DesktopNavigationScope*>(nullptr), f.app_pages, "/contact",
                          page("Contact"));
  // With a null scope there is no detail stack to choose, so the page lands on the app's stack and
  // the pane keeps its one page.
  EXPECT_EQ(f.app_view->open_count("/contact"), 1);
  EXPECT_EQ(f.open_details(), 1);
}

// Changes arrive through a zero timer, so the checks right after a push still see the old values
// and later ones have to let the event loop run.
TEST(DesktopWorkspaceState, TheDetailPaneIsFollowedAfterTheFrameSkippingDialogs) {
  WorkspaceFixture f;
  PageStack& detail = f.shell->detail();
  detail.push("/call", page("ActiveCallScreen"), false);
  EXPECT_FALSE(f.workspace.call_on_top()) << "not during the change";
  EXPECT_FALSE(f.workspace.detail_can_pop());
  ASSERT_TRUE(f.settles([&] { return f.workspace.call_on_top(); }));
  EXPECT_TRUE(f.workspace.detail_can_pop());

  // A dialog over the call page keeps the banner hidden.
  int dialog = 0;
  // Catches the dialog's id, which is needed further down to answer it.
  QObject::connect(&detail, &PageStack::dialogRequested, [&](int id, auto&&...) { dialog = id; });
  detail.confirm("Leave?", "", "No", "Yes", [](bool) {});
  ASSERT_NE(dialog, 0);
  // No value is expected to change, so there is no condition to wait for; running the loop gives a
  // wrong update the chance to show.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.workspace.call_on_top());
  // Removing the dialog reports the call page as top again, the same result as before, so nothing
  // is published.
  detail.dialogAnswered(dialog, false);
  QCoreApplication::processEvents();
  EXPECT_TRUE(f.workspace.call_on_top());

  // A page above the call hides it; removing that page shows it again.
  const int note = detail.push("/note", page("Note"), false);
  // The note is now the topmost page that is not a dialog, and its route is not "/call".
  ASSERT_TRUE(f.settles([&] { return !f.workspace.call_on_top(); }));
  detail.remove(note);
  ASSERT_TRUE(f.settles([&] { return f.workspace.call_on_top(); }));
  // A page closed below the top does not change it.
  detail.push("/note", page("Note"), false);
  ASSERT_TRUE(f.settles([&] { return !f.workspace.call_on_top(); }));
  // Index 0 is the call page at the bottom, with the note still above it.
  const int call = f.detail_view->pages[0].id;
  f.detail_view->close(f.detail_view->pages[0]);
  // Waits until the stack itself has taken note of the close, so the checks below do not pass too
  // early.
  ASSERT_TRUE(f.settles([&] { return !detail.isOpen(call); }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(f.workspace.call_on_top());
  // The note is still open, so the pane has a page to go back from.
  EXPECT_TRUE(f.workspace.detail_can_pop());
  detail.popToFirst();

  // Closing the call page brings the banner back and leaves the placeholder.
  detail.push("/call", page("ActiveCallScreen"), false);
  ASSERT_TRUE(f.settles([&] { return f.workspace.call_on_top(); }));
  detail.popToFirst();
  // Both values are derived in the same deferred update, so they can be awaited together.
  ASSERT_TRUE(f.settles([&] { return !f.workspace.call_on_top() && !f.workspace.detail_can_pop(); }));
}

// The pane is offstage when there is one pane and no page above the placeholder; the test changes
// the width and the page in turn to cover the combinations.
TEST(DesktopWorkspaceState, OnePaneKeepsTheDetailPaneOffstageWhileOnlyThePlaceholderIsThere) {
  WorkspaceFixture f;
  f.workspace.set_pane_width(500);
  // The width takes effect at once, whereas whether a page is open follows later, which is why the
  // next check has to wait.
  EXPECT_TRUE(f.workspace.detail_offstage());
  f.workspace.outer().push("/contact", page("Contact"));
  ASSERT_TRUE(f.settles([&] { return !f.workspace.detail_offstage(); })) << "the page covers the list";
  f.workspace.set_pane_width(900);
  // Now two conditions keep the pane on stage: the width and the open page.
  EXPECT_FALSE(f.workspace.detail_offstage());
  f.shell->detail().popToFirst();
  // Wait for the page to be gone first, so that the next check rests on the width alone.
  ASSERT_TRUE(f.settles([&] { return !f.workspace.detail_can_pop(); }));
  EXPECT_FALSE(f.workspace.detail_offstage()) << "two panes always show the detail pane";
  f.workspace.set_pane_width(500);
  // With the page closed, narrowing the window is enough to take the pane offstage again.
  EXPECT_TRUE(f.workspace.detail_offstage());
}

TEST(DesktopWorkspaceState, TheScopesAskForABackButtonOnlyInTheDetailPaneOfTwoPanes) {
  DesktopWorkspaceState state;
  // A bare stack without a view is enough, as the back button depends on the scope's kind and the
  // pane mode, not on pages.
  PageStack detail;
  state.set_detail_navigator(&detail);
  state.set_pane_width(1000);
  EXPECT_FALSE(DesktopNavigation::showBackButton(&state.inner()));
  EXPECT_TRUE(DesktopNavigation::showBackButton(&state.outer()));
  EXPECT_TRUE(DesktopNavigation::showBackButton(nullptr));

  // The spies start after the setup, so the signals from the first stack and width are not
  // counted.
  QSignalSpy inner(&state.inner(), &DesktopNavigationScope::changed);
  QSignalSpy outer(&state.outer(), &DesktopNavigationScope::changed);
  // 1000, 900 and 780 all mean two panes, so the inner scope's values stay equal and set returns
  // early.
  state.set_pane_width(900);
  state.set_pane_width(780);
  EXPECT_EQ(inner.count(), 0) << "no change of the values, no notice";
  state.set_pane_width(779);
  // One step below the limit flips the mode, and that is the first notice.
  EXPECT_EQ(inner.count(), 1);
  EXPECT_TRUE(DesktopNavigation::showBackButton(&state.inner())) << "read again once the layout flips";
  state.set_pane_width(500);
  // From 779 to 500 the layout remains at one pane, so the count stays where it was.
  EXPECT_EQ(inner.count(), 1);
  state.set_pane_width(1000);
  EXPECT_EQ(inner.count(), 2);
  // The outer scope's pane flag is forced to false, so no width can change it, and the stack was
  // set before the spy.
  EXPECT_EQ(outer.count(), 0);
}

}  // namespace
}  // namespace quillon::ui
