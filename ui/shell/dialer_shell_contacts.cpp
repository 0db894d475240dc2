// The Contacts tab and the pages the shell opens for the contacts: the
// contact import, a contact's page and the buddies page.

#include <QJSEngine>

#include "ui/contacts/contact_import_screen_state.h"
#include "ui/contacts/contacts_screen_state.h"
#include "ui/desktop/desktop_video.h"
#include "ui/desktop/list_deletion.h"
#include "ui/l10n/app_localizations.h"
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
  in.server_contacts = &deps_->serverContacts();
  // The tab's state belongs to its view, which may outlive these.
  QPointer<AppRemotePhoneBookRepository> book = &deps_->remotePhoneBook();
  QPointer<AppContactTabRepository> tabs = &deps_->contactTabs();
  in.sources.phone_book = [book] { return book ? book->state() : RemotePhoneBookState{}; };
  in.sources.refresh_phone_book = [book](bool force) {
    if (book) book->refresh(force);
  };
  in.sources.layout = [tabs] { return tabs ? tabs->tabs() : std::nullopt; };
  in.sources.start_tabs = [tabs] {
    if (tabs) tabs->start();
  };
  in.sources.stop_tabs = [tabs] {
    if (tabs) tabs->stop();
  };
  in.sources.refresh_tabs = [tabs] {
    if (tabs) tabs->refresh();
  };
  in.sources.listen = [book, tabs](std::function<void()> listener) -> std::function<void()> {
    auto a = QObject::connect(book.data(), &AppRemotePhoneBookRepository::changed, listener);
    auto b = QObject::connect(tabs.data(), &AppContactTabRepository::changed, listener);
    return [a, b] {
      QObject::disconnect(a);
      QObject::disconnect(b);
    };
  };
  in.load_buddies = [guard](std::function<void(ByoBuddyData)> done) {
    if (!guard) return done(ByoBuddyData{});
    ByoBuddyData::load(guard->sip_simple_, guard->xmpp_, 2000, std::move(done));
  };
  // The buddies page belongs to the buddy list; until it exists the route shows a placeholder.
  in.push_buddy = [guard](const std::optional<nlohmann::json>& entry, std::function<void(bool)> done) {
    if (!guard) return done(false);
    QVariantMap props{{"qml", shell_page("PlaceholderScreen")}, {"title", QStringLiteral("ByoBuddyEditor")},
                      {"heading", QStringLiteral("Buddy")}};
    if (entry) props["buddy"] = QString::fromStdString(entry->dump());
    guard->pushShellRoute(QStringLiteral("/buddy"), props, true, [done](QVariant result) { done(result.toBool()); });
  };
  in.dial = [guard](const std::string& number, bool video, std::function<void(Result<std::string>)> done) {
    if (!guard) return done(AppError::of(AppError::Kind::kOther, "The shell is gone."));
    guard->deps_->calls().dial(number, video, std::move(done));
  };
  in.present_call = [guard](const CallSession& call, std::function<void(Status)> done) {
    if (!guard) return done(Ok{});
    guard->pushShellRoute(QString::fromLatin1(kCallRoute),
                          {{"qml", shell_page("ActiveCallScreen")}, {"call", callToMap(call)}, {"incoming", false}},
                          false, [done](QVariant) { done(Ok{}); });
  };
  in.show_call_error = [guard](const AppError& error, const std::string& title) {
    if (guard) guard->showCallError(error, title);
  };
  in.call_destination = &destination_call_;
  in.on_call_destination = [guard](const std::string& target, std::function<void(Status)> done) {
    if (!guard) return done(Ok{});
    guard->completeCallDestination(target, std::move(done));
  };
  in.video_enabled = [guard](std::function<void(bool)> done) {
    if (!guard) return done(false);
    desktopVideoEnabled(guard->channel_, [done](Result<bool> r) { done(r.ok() && r.value()); });
  };
  in.sip_command = [guard](const nlohmann::ordered_json& command, std::function<void(Result<nlohmann::json>)> done) {
    if (!guard) return done(AppError::of(AppError::Kind::kOther, "The shell is gone."));
    guard->sip_simple_.ordered_command(command, std::move(done));
  };
  in.sip_snapshot = [guard](std::function<void(Result<nlohmann::json>)> done) {
    if (!guard) return done(AppError::of(AppError::Kind::kOther, "The shell is gone."));
    guard->sip_simple_.snapshot(std::move(done));
  };
  in.page_host.push = [guard](const QString& route, const QVariantMap& properties, std::function<void(QVariant)> done) {
    if (!guard) return done(QVariant());
    guard->pushShellRoute(route, properties, true, std::move(done));
  };
  in.page_host.show_message = [guard](const QString& text) {
    if (guard) guard->messenger_.show(text);
  };
  in.confirm_deletion = [guard](const std::string& title, const std::string& message, std::function<void(bool)> done) {
    if (!guard) return done(false);
    confirmListDeletion(guard->app_pages_, title, message, std::move(done));
  };
  in.confirm_delete_group = [guard](const std::string& name, std::function<void(bool)> done) {
    if (!guard) return done(false);
    guard->app_pages_.confirmDestructive(ui::tr("Delete \"{arg0}\"?", {{"arg0", name}}),
                                         "The group is removed. Contacts in it are not deleted.", "Cancel", "Delete",
                                         std::move(done));
  };
  in.push_server_detail = [guard](ServerContactDetailInputs detail) {
    if (!guard) return;
    // The page's state lives as long as its page.
    auto* state = new ServerContactDetailState(std::move(detail), guard.data());
    guard->pushShellRoute(QStringLiteral("/server-contact"),
                          {{"qml", shell_page("ServerContactDetailScreen")}, {"detail", QVariant::fromValue<QObject*>(state)}},
                          true, [state](QVariant) { state->deleteLater(); });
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
