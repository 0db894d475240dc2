#pragma once

// Opens a page in the desktop workspace's detail pane, or on the app's page
// stack when there is no workspace around the caller.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

#include "ui/app/page_stack.h"

namespace quillon::ui {

struct DesktopNavigation {
  // detail: the workspace's detail stack, or null without a workspace.
  // inside_detail: the caller itself is in the detail pane.
  static int push(PageStack* detail, bool inside_detail, PageStack& app, const QString& route,
                  const QVariantMap& properties, std::function<void(QVariant)> done = {}, bool animated = true);
};

}  // namespace quillon::ui
