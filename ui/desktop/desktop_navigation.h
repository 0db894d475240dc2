#pragma once

// Opens a page in the desktop workspace's detail pane, or on the app's page
// stack when there is no workspace around the caller, and tells a page
// whether it needs a back button of its own.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

#include "ui/app/page_stack.h"

class QQmlComponent;

namespace quillon::ui {

// What the workspace tells the views around and inside its detail pane. The
// workspace keeps two: one around the whole workspace (never in the detail
// pane, never two panes) and one around the detail pane's pages. Views reach
// theirs as the context property `desktopNavigation`.
class DesktopNavigationScope : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* detailNavigator READ detail_navigator NOTIFY changed)
  Q_PROPERTY(bool inDetailPane READ in_detail_pane NOTIFY changed)
  Q_PROPERTY(bool twoPane READ two_pane NOTIFY changed)
  Q_PROPERTY(bool showBackButton READ show_back_button NOTIFY changed)

 public:
  explicit DesktopNavigationScope(bool in_detail_pane, QObject* parent = nullptr)
      : QObject(parent), in_detail_pane_(in_detail_pane) {}

  PageStack* detail() const { return detail_; }
  QObject* detail_navigator() const { return detail_; }
  bool in_detail_pane() const { return in_detail_pane_; }
  bool two_pane() const { return two_pane_; }
  bool show_back_button() const { return !(in_detail_pane_ && two_pane_); }
  // Notifies only when a value differs from what it was.
  void set(PageStack* detail, bool two_pane);
  // The stack a push falls back to while the detail pane has no view.
  void set_app_pages(PageStack* pages) { app_pages_ = pages; }

  // From the views: a page of the route in the detail pane.
  Q_INVOKABLE int push(const QString& route, const QVariantMap& properties, bool animated = true);
  // Creates the component's object with this scope as its `desktopNavigation`,
  // owned by parent (and its visual child when both are items).
  Q_INVOKABLE QObject* instantiate(QQmlComponent* component, const QVariantMap& properties = {},
                                   QObject* parent = nullptr);

 signals:
  void changed();

 private:
  QPointer<PageStack> detail_;
  QPointer<PageStack> app_pages_;
  const bool in_detail_pane_;
  bool two_pane_ = false;
};

struct DesktopNavigation {
  // detail: the workspace's detail stack, or null without a workspace.
  // inside_detail: the caller itself is in the detail pane.
  static int push(PageStack* detail, bool inside_detail, PageStack& app, const QString& route,
                  const QVariantMap& properties, std::function<void(QVariant)> done = {}, bool animated = true);
  // scope: the nearest around the caller, or null outside any workspace.
  static int push(const DesktopNavigationScope* scope, PageStack& app, const QString& route,
                  const QVariantMap& properties, std::function<void(QVariant)> done = {}, bool animated = true);
  static bool showBackButton(const DesktopNavigationScope* scope) { return !scope || scope->show_back_button(); }
};

}  // namespace quillon::ui
