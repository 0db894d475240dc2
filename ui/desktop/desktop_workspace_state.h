#pragma once

// The desktop workspace's rules: one or two panes, the rail's entries with
// their badges and spoken labels, and what the detail pane holds (whether a
// page is above the placeholder, whether the call page is on top). The view
// DesktopWorkspace.qml only draws them.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/app/page_stack.h"
#include "ui/desktop/desktop_navigation.h"

namespace quillon::ui {

struct WorkspaceMetrics {
  static constexpr double kTwoPaneWidth = 780;  // pane area width from which two panes show
  static constexpr int kListPaneWidth = 360;
  static constexpr int kDividerWidth = 1;
  static constexpr int kRailWidth = 64;
  static constexpr int kRailCellHeight = 56;
  static constexpr int kRailCircle = 44;
};

// Follows the pages of the detail stack in stacking order and hands on the
// topmost one that is not a popup (a dialog), or none.
class DetailObserver : public QObject {
 public:
  struct Page {
    int id;
    QString route;
    bool popup;
  };
  explicit DetailObserver(std::function<void(const Page*)> notify) : notify_(std::move(notify)) {}

  void observe(PageStack* stack);
  const std::vector<Page>& pages() const { return pages_; }

 private:
  void add(Page page);
  void drop(int id);
  void notify();

  std::function<void(const Page*)> notify_;
  QPointer<PageStack> stack_;
  std::vector<Page> pages_;
};

class DesktopWorkspaceState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* detailNavigator READ detail_navigator WRITE set_detail_navigator NOTIFY navigatorsChanged)
  Q_PROPERTY(QObject* appPages READ app_pages WRITE set_app_pages NOTIFY navigatorsChanged)
  Q_PROPERTY(bool showTeam READ show_team WRITE set_show_team NOTIFY tabsChanged)
  Q_PROPERTY(bool showMessages READ show_messages WRITE set_show_messages NOTIFY tabsChanged)
  Q_PROPERTY(int unreadCount READ unread_count WRITE set_unread_count NOTIFY tabsChanged)
  Q_PROPERTY(int missedCount READ missed_count WRITE set_missed_count NOTIFY tabsChanged)
  Q_PROPERTY(int selectedTab READ selected_tab WRITE set_selected_tab NOTIFY tabsChanged)
  Q_PROPERTY(qreal paneWidth READ pane_width WRITE set_pane_width NOTIFY layoutChanged)
  Q_PROPERTY(bool twoPane READ two_pane NOTIFY layoutChanged)
  Q_PROPERTY(qreal listPaneWidth READ list_pane_width NOTIFY layoutChanged)
  // Keyed by the tab id.
  Q_PROPERTY(quillon::ui::KeyedListModel* railEntries READ rail_model CONSTANT)
  Q_PROPERTY(QVariantMap settingsEntry READ settings_entry NOTIFY tabsChanged)
  Q_PROPERTY(bool detailCanPop READ detail_can_pop NOTIFY detailChanged)
  Q_PROPERTY(bool callOnTop READ call_on_top NOTIFY detailChanged)
  Q_PROPERTY(bool detailOffstage READ detail_offstage NOTIFY layoutChanged)
  Q_PROPERTY(QVariantMap metrics READ metrics CONSTANT)
  Q_PROPERTY(quillon::ui::DesktopNavigationScope* outerNavigation READ outer_navigation CONSTANT)
  Q_PROPERTY(quillon::ui::DesktopNavigationScope* detailNavigation READ detail_navigation CONSTANT)

 public:
  explicit DesktopWorkspaceState(QObject* parent = nullptr);

  QObject* detail_navigator() const { return detail_; }
  void set_detail_navigator(QObject* navigator);
  QObject* app_pages() const { return app_pages_; }
  void set_app_pages(QObject* pages);
  bool show_team() const { return show_team_; }
  void set_show_team(bool on) { set(show_team_, on); }
  bool show_messages() const { return show_messages_; }
  void set_show_messages(bool on) { set(show_messages_, on); }
  int unread_count() const { return unread_count_; }
  void set_unread_count(int n) { set(unread_count_, n); }
  int missed_count() const { return missed_count_; }
  void set_missed_count(int n) { set(missed_count_, n); }
  int selected_tab() const { return selected_tab_; }
  void set_selected_tab(int tab) { set(selected_tab_, tab); }
  qreal pane_width() const { return pane_width_; }
  void set_pane_width(qreal width);

  bool two_pane() const { return pane_width_ >= WorkspaceMetrics::kTwoPaneWidth; }
  qreal list_pane_width() const { return two_pane() ? WorkspaceMetrics::kListPaneWidth : pane_width_; }
  // Tabs 0 to 4 as the rail shows them, and Settings at its foot: id, label,
  // icon, badge, badgeText, accessibleName, selected.
  QVariantList rail_entries() const;
  KeyedListModel* rail_model() { return &rail_; }
  QVariantMap settings_entry() const;
  bool detail_can_pop() const { return detail_can_pop_; }
  bool call_on_top() const { return call_on_top_; }
  // One pane with only the placeholder: the detail pane is not drawn and
  // takes no input, but keeps its state.
  bool detail_offstage() const { return !two_pane() && !detail_can_pop_; }
  QVariantMap metrics() const;
  DesktopNavigationScope& outer() { return outer_; }
  DesktopNavigationScope& inner() { return inner_; }
  DesktopNavigationScope* outer_navigation() { return &outer_; }
  DesktopNavigationScope* detail_navigation() { return &inner_; }

  // The shell's tab callback, for callers in C++ (the view listens to tabActivated).
  void set_on_select_tab(std::function<void(int)> on_select) { on_select_ = std::move(on_select); }
  // A rail button: clears the detail pane to its placeholder, then selects the tab.
  Q_INVOKABLE void activate(int tab);

 signals:
  void navigatorsChanged();
  void tabsChanged();
  void layoutChanged();
  void detailChanged();
  void tabActivated(int tab);

 private:
  template <typename T>
  void set(T& field, T value) {
    if (field == value) return;
    field = value;
    publish();
  }
  // Tells the view what changed since the last time.
  void publish();
  QVariantMap entry(int id, const char* label, const char* icon, int badge) const;
  void update_scopes();
  void detail_changed(const DetailObserver::Page* top);

  QPointer<PageStack> detail_;
  QPointer<PageStack> app_pages_;
  bool show_team_ = false;
  bool show_messages_ = false;
  int unread_count_ = 0;
  int missed_count_ = 0;
  int selected_tab_ = 0;
  qreal pane_width_ = 0;
  bool detail_can_pop_ = false;
  bool call_on_top_ = false;
  bool update_scheduled_ = false;
  std::optional<QString> top_route_;
  DetailObserver observer_;
  DesktopNavigationScope outer_{false};
  DesktopNavigationScope inner_{true};
  std::function<void(int)> on_select_;
  KeyedListModel rail_{QStringLiteral("id"),
                       {"id", "label", "icon", "badge", "badgeText", "accessibleName", "selected"}};
  ChangeNotice navigators_, tabs_, layout_, detail_notice_;
};

// The workspace's QML types (module Quillon.Desktop).
void register_desktop_qml_types();

}  // namespace quillon::ui
