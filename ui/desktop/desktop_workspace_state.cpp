/*
 * Turns the inputs from QML (stacks, pane width, counts, selected tab) into what the workspace
 * view shows. Setters store a value and end in publish, which refreshes the rail and emits a
 * signal per group of values that changed. Page changes in the detail stack take a slower path:
 * DetailObserver mirrors the stack from its signals and reports the top page, and detail_changed
 * defers the result to a later turn of the event loop.
 */
#include "ui/desktop/desktop_workspace_state.h"

#include <QQmlEngine>
#include <QTimer>

#include <algorithm>

#include "ui/controls/control_rules.h"
#include "ui/l10n/app_localizations.h"

namespace quillon::ui {
namespace {

// The call page's route name (the shell's call route).
constexpr char kCallPageRoute[] = "/call";

}  // namespace

// The mirror starts empty and grows from the signals that follow, so a stack should be handed over
// before pages are pushed on it.
void DetailObserver::observe(PageStack* stack) {
  if (stack_ == stack) return;
  // Drops the connections from the old stack to this observer, so its late signals cannot alter
  // the new list.
  if (stack_) stack_->disconnect(this);
  stack_ = stack;
  pages_.clear();
  if (stack) {
    connect(stack, &PageStack::pushRequested, this,
            [this](int id, const QString& route, const QVariantMap&, bool) { add({id, route, false}); });
    connect(stack, &PageStack::dialogRequested, this,
            [this](int id, const QString&, const QString&, const QString&, const QString&) { add({id, {}, true}); });
    connect(stack, &PageStack::pageRemoved, this, &DetailObserver::drop);
    connect(stack, &PageStack::dialogClosed, this, &DetailObserver::drop);
  }
  // Reports even for a null stack, so the listener forgets the previous top page.
  notify();
}

void DetailObserver::add(Page page) {
  pages_.push_back(std::move(page));
  notify();
}

void DetailObserver::drop(int id) {
  const auto it = std::find_if(pages_.begin(), pages_.end(), [id](const Page& p) { return p.id == id; });
  // An id that was never recorded, such as a page pushed before observe, changes nothing and is
  // not reported.
  if (it == pages_.end()) return;
  pages_.erase(it);
  notify();
}

void DetailObserver::notify() {
  // Dialogs lie over a page without taking its place.
  const auto top = std::find_if(pages_.rbegin(), pages_.rend(), [](const Page& p) { return !p.popup; });
  // The search runs from the back: with the call page below a dialog, the call page is reported.
  // The pointer leads into pages_ and holds until the list next changes, so a listener must copy
  // what it keeps.
  notify_(top == pages_.rend() ? nullptr : &*top);
}

DesktopWorkspaceState::DesktopWorkspaceState(QObject* parent)
    : QObject(parent), observer_([this](const DetailObserver::Page* top) { detail_changed(top); }) {
  // As members, the scopes are destroyed before the QObject base and leave its child list then, so
  // the parent does not delete them again.
  outer_.setParent(this);
  inner_.setParent(this);
  // Explicit C++ ownership keeps the QML engine from collecting objects that live inside this one.
  QQmlEngine::setObjectOwnership(&outer_, QQmlEngine::CppOwnership);
  QQmlEngine::setObjectOwnership(&inner_, QQmlEngine::CppOwnership);
  QQmlEngine::setObjectOwnership(&rail_, QQmlEngine::CppOwnership);
  publish();
}

void DesktopWorkspaceState::set_detail_navigator(QObject* navigator) {
  auto* stack = qobject_cast<PageStack*>(navigator);
  if (detail_ == stack) return;
  detail_ = stack;
  observer_.observe(stack);
  // The scopes are brought up to date before publish, so a handler of its signals finds them
  // already matching the new stack.
  update_scopes();
  publish();
}

void DesktopWorkspaceState::set_app_pages(QObject* pages) {
  auto* stack = qobject_cast<PageStack*>(pages);
  if (app_pages_ == stack) return;
  app_pages_ = stack;
  outer_.set_app_pages(stack);
  inner_.set_app_pages(stack);
  publish();
}

void DesktopWorkspaceState::set_pane_width(qreal width) {
  if (pane_width_ == width) return;
  pane_width_ = width;
  update_scopes();
  publish();
}

void DesktopWorkspaceState::update_scopes() {
  outer_.set(detail_, false);
  inner_.set(detail_, two_pane());
}

QVariantMap DesktopWorkspaceState::entry(int id, const char* label, const char* icon, int badge) const {
  const BadgeLook look = unread_badge(badge, false);
  std::string spoken = ui::tr(label);
  // The spoken label keeps the exact number where the badge is shortened: 120 shows "99+" but
  // reads "120 unread".
  if (badge >= 1) spoken += ", " + std::to_string(badge) + " " + ui::tr("unread");
  return {{"id", id},
          {"label", QString::fromStdString(ui::tr(label))},
          {"icon", icon},
          {"badge", badge},
          {"badgeText", QString::fromStdString(look.visible ? look.text : std::string())},
          {"accessibleName", QString::fromStdString(spoken)},
          {"selected", id == selected_tab_}};
}

// Ids belong to the tabs, not to their positions: without Team the rail holds 0, 1 and 3.
QVariantList DesktopWorkspaceState::rail_entries() const {
  QVariantList entries{entry(0, "Phone", "dialpad", 0), entry(1, "Contacts", "contacts", 0)};
  if (show_team_) entries.append(entry(2, "Team", "groups", 0));
  entries.append(entry(3, "Recents", "history", missed_count_));
  if (show_messages_) entries.append(entry(4, "Messages", "chat", unread_count_));
  return entries;
}

// A property's signal is sent when a value in its group differs, so a new property has to be added
// to the matching update list.
void DesktopWorkspaceState::publish() {
  rail_.setRows(rail_entries());
  if (navigators_.update({QVariant::fromValue<QObject*>(detail_), QVariant::fromValue<QObject*>(app_pages_)}))
    emit navigatorsChanged();
  if (tabs_.update({show_team_, show_messages_, unread_count_, missed_count_, selected_tab_, settings_entry()}))
    emit tabsChanged();
  if (layout_.update({pane_width_, two_pane(), list_pane_width(), detail_offstage()})) emit layoutChanged();
  if (detail_notice_.update({detail_can_pop_, call_on_top_})) emit detailChanged();
}

QVariantMap DesktopWorkspaceState::settings_entry() const { return entry(5, "Settings", "settings", 0); }

QVariantMap DesktopWorkspaceState::metrics() const {
  return {{"railWidth", WorkspaceMetrics::kRailWidth},
          {"cellWidth", WorkspaceMetrics::kRailWidth},
          {"cellHeight", WorkspaceMetrics::kRailCellHeight},
          {"circle", WorkspaceMetrics::kRailCircle},
          {"divider", WorkspaceMetrics::kDividerWidth},
          {"listPane", WorkspaceMetrics::kListPaneWidth}};
}

void DesktopWorkspaceState::activate(int tab) {
  // Clearing comes before the tab is announced, so listeners find the pane already asked to go
  // back to its placeholder.
  if (detail_ && detail_->exists()) detail_->popToFirst();
  emit tabActivated(tab);
  if (on_select_) on_select_(tab);
}

void DesktopWorkspaceState::detail_changed(const DetailObserver::Page* top) {
  // Copies the route, because the page pointer does not outlive the next change of the observer's
  // list.
  top_route_ = top ? std::optional<QString>(top->route) : std::nullopt;
  // Several changes in one turn share one timer; the callback then works from the last route
  // stored.
  if (update_scheduled_) return;
  update_scheduled_ = true;
  // Never during the change itself: the pane and banner follow after the frame.
  QTimer::singleShot(0, this, [this] {
    // Reset before publish, so a page change caused by a handler schedules a new update.
    update_scheduled_ = false;
    const bool can_pop = detail_ && detail_->exists() && top_route_.has_value();
    const bool call_on_top = top_route_ && *top_route_ == QLatin1String(kCallPageRoute);
    if (can_pop == detail_can_pop_ && call_on_top == call_on_top_) return;
    detail_can_pop_ = can_pop;
    call_on_top_ = call_on_top;
    publish();
  });
}

// Has to run before QML that imports Quillon.Desktop is loaded.
void register_desktop_qml_types() {
  qmlRegisterType<DesktopWorkspaceState>("Quillon.Desktop", 1, 0, "DesktopWorkspaceState");
  qmlRegisterUncreatableType<DesktopNavigationScope>("Quillon.Desktop", 1, 0, "DesktopNavigationScope",
                                                     QStringLiteral("The workspace makes its scopes."));
}

}  // namespace quillon::ui
