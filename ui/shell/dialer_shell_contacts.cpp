// The Contacts tab and the pages the shell opens for the contacts: the
// contact import.

#include <QJSEngine>

#include "ui/contacts/contact_import_screen_state.h"
#include "ui/contacts/contacts_screen_state.h"
#include "ui/shell/dialer_shell_state.h"
#include "ui/shell/shell_text.h"

namespace quillon::ui {

int DialerShellState::openContactImport(std::function<void(bool)> closed) {
  return pushShellRoute(QStringLiteral("/contact-import"), {{"qml", shell_page("ContactImportScreen")}}, true,
                        [closed = std::move(closed)](const QVariant& result) {
                          if (closed) closed(result.toBool());
                        });
}

QObject* DialerShellState::makeContactsState() {
  auto guard = QPointer(this);
  ContactsInputs in;
  in.snapshots = &deps_->snapshots();
  in.lifecycle = &lifecycle_;
  in.messenger = &messenger_;
  in.route_current = [guard] { return guard && guard->route_current(); };
  in.open_import = [guard](std::function<void(bool)> closed) {
    if (!guard) return closed(false);
    guard->openContactImport(std::move(closed));
  };
  in.push_detail = [guard](const QVariantMap& texts, std::function<void(bool)> done) {
    if (!guard) return done(false);
    guard->pushShellRoute(QStringLiteral("/contact"), {{"qml", shell_page("ContactDetailScreen")}, {"contact", texts}},
                          true, [done](QVariant result) { done(result.toBool()); });
  };
  auto* state = new ContactsScreenState(std::move(in));
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

QObject* DialerShellState::makeContactImportState() {
  ContactImportInputs inputs;
  inputs.repository = &deps_->snapshots();
  inputs.confirm_replace = [guard = QPointer(this)](std::function<void(bool)> done) {
    if (!guard) return done(false);
    guard->app_pages_.confirmDestructive(
        "Replace local contacts?",
        "Existing app contacts will be removed after the file has been imported. Phone and portal contacts will be "
        "kept.",
        "Cancel", "Replace", std::move(done));
  };
  inputs.show_message = [guard = QPointer(this)](const QString& message) {
    if (guard) guard->messenger_.show(message);
  };
  auto* state = new ContactImportScreenState(std::move(inputs));
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

}  // namespace quillon::ui
