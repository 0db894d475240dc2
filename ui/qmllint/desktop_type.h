#pragma once

// Quillon.Desktop as C++ registers it at start-up, declared to the linter
// alone (this module is never linked into the program).

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include "ui/desktop/desktop_navigation.h"
#include "ui/desktop/desktop_workspace_state.h"

namespace quillon::ui::lint {

struct DesktopWorkspaceStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::DesktopWorkspaceState)
  QML_NAMED_ELEMENT(DesktopWorkspaceState)
};

struct DesktopNavigationScopeType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::DesktopNavigationScope)
  QML_NAMED_ELEMENT(DesktopNavigationScope)
  QML_UNCREATABLE("The workspace makes its scopes.")
};

}  // namespace quillon::ui::lint
