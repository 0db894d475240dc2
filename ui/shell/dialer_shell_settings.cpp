// The shell's Settings tab: the menu's state and the states of the pages it
// opens.

#include <QJSEngine>

#include "ui/desktop/desktop_navigation.h"
#include "ui/settings/pages/permissions_screen_state.h"
#include "ui/settings/pages/settings_screen_state.h"
#include "ui/shell/dialer_shell_state.h"
#include "ui/shell/shell_text.h"

namespace quillon::ui {

QObject* DialerShellState::makeSettingsState() {
  SettingsInputs inputs;
  inputs.channel = &channel_;
  inputs.open_page = [guard = QPointer(this)](const QString& route, const QString& page, const QVariantMap& extra) {
    if (!guard || !guard->mounted()) return;
    QVariantMap properties = extra;
    properties.insert(QStringLiteral("qml"), shell_page(page.toLatin1().constData()));
    // From the list pane: the page takes the detail pane's place.
    PageStack* detail = guard->detail_pages_.exists() ? &guard->detail_pages_ : nullptr;
    DesktopNavigation::push(detail, false, guard->app_pages_, route, properties);
  };
  auto* state = new SettingsScreenState(std::move(inputs));
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

QObject* DialerShellState::makePermissionsPageState() {
  auto* state = new PermissionsScreenState(deps_->permissions(), lifecycle_);
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

}  // namespace quillon::ui
