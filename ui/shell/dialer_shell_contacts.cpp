// The Contacts tab and the pages the shell opens for the contacts: the
// contact import, a contact's page and the buddies page.

#include <QJSEngine>

#include "ui/contacts/contact_import_screen_state.h"
#include "ui/contacts/contacts_screen_state.h"
#include "ui/contacts/favorite_contact_picker_state.h"
#include "ui/desktop/desktop_video.h"
#include "ui/desktop/list_deletion.h"
#include "ui/l10n/app_localizations.h"
#include "ui/messaging/sip/sip_contact_options_state.h"
#include "ui/shell/dialer_shell_state.h"
#include "ui/shell/page_state.h"
#include "ui/shell/shell_text.h"

namespace quillon::ui {

// Returns the id of the pushed page. A page closed without a result gives an invalid QVariant,
// which reads as false.
int DialerShellState::openContactImport(std::function<void(bool)> closed) {
  return pushShellRoute(QStringLiteral("/contact-import"), {{"qml", shell_page("ContactImportScreen")}}, true,
                        [closed = std::move(closed)](const QVariant& result) {
                          if (closed) closed(result.toBool());
                        });
}

// Builds the tab's state from callbacks into the shell. The state belongs to the QML engine and
// can outlive the shell, so the callbacks hold a QPointer and test it when they run. Those that
// take a completion still call it when the shell is gone, with an empty, false or error result, so
// that the state is not left waiting.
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
  // Three answers are possible: yes, no, and no value when the shell is gone and nobody could be
  // asked. The edit and the detail page share this one question.
  std::function<void(std::function<void(std::optional<bool>)>)> confirm_contact_deletion =
      [guard](std::function<void(std::optional<bool>)> answer) {
        if (!guard) return answer(std::nullopt);
        guard->app_pages_.confirmDestructive("Delete contact?", "Are you sure you want to delete this contact?",
                                             "Cancel", "Delete", [answer](bool yes) { answer(yes); });
      };
  // The edit page, with the services its form needs.
  std::function<void(EditContactInputs, std::function<void(bool)>)> push_edit =
      [guard, confirm_contact_deletion](EditContactInputs edit, std::function<void(bool)> done) {
        if (!guard) return done(false);
        edit.repository = &guard->deps_->snapshots();
        edit.page_host.push = [guard](const QString& route, const QVariantMap& properties,
                                      std::function<void(QVariant)> closed) {
          if (!guard) return closed(QVariant());
          guard->pushShellRoute(route, properties, true, std::move(closed));
        };
        edit.page_host.show_message = [guard](const QString& text) {
          if (guard) guard->messenger_.show(text);
        };
        // Ordered JSON keeps the keys in the order in which they were put in, which plain
        // nlohmann::json would sort.
        edit.sip_command = [guard](const nlohmann::ordered_json& command, std::function<void(Result<nlohmann::json>)> r) {
          if (!guard) return r(AppError::of(AppError::Kind::kOther, "The shell is gone."));
          guard->sip_simple_.ordered_command(command, std::move(r));
        };
        edit.sip_snapshot = [guard](std::function<void(Result<nlohmann::json>)> r) {
          if (!guard) return r(AppError::of(AppError::Kind::kOther, "The shell is gone."));
          guard->sip_simple_.snapshot(std::move(r));
        };
        edit.confirm_deletion = confirm_contact_deletion;
        // The page's state lives as long as its page.
        auto* state = new EditContactState(std::move(edit), guard.data());
        QVariantMap page{{"qml", shell_page("EditContactScreen")}};
        with_page_state(page, QStringLiteral("edit"), state);
        // Leaving the page without a result reports false to the caller.
        guard->pushShellRoute(
            QString::fromLatin1(kEditContactRoute), page, true,
            kept_until_closed(state, guard.data(), [done](QVariant result) { done(result.toBool()); }));
      };
  in.push_edit = push_edit;
  // Works like push_edit for the detail page, and passes push_edit on so that an edit started from
  // the detail gets the same services.
  in.push_detail = [guard, push_edit, confirm_contact_deletion](ContactDetailInputs detail, std::function<void(bool)> done) {
    if (!guard) return done(false);
    detail.repository = &guard->deps_->snapshots();
    detail.push_edit = push_edit;
    detail.show_message = [guard](const QString& text) {
      if (guard) guard->messenger_.show(text);
    };
    detail.confirm_deletion = confirm_contact_deletion;
    // The options state is given the parent the detail page names, not the shell, and so is
    // deleted with that parent. Null means that the shell is gone and there are no options to
    // offer.
    detail.make_sip_options = [guard](const ContactSummary& contact, bool offer_favorite, QObject* parent) -> QObject* {
      if (!guard) return nullptr;
      ContactPageHost host;
      host.push = [guard](const QString& route, const QVariantMap& properties, std::function<void(QVariant)> done) {
        if (!guard) return done(QVariant());
        guard->pushShellRoute(route, properties, true, std::move(done));
      };
      // The switches' own failure texts are English.
      host.show_message = [guard](const QString& text) {
        if (guard) guard->messenger_.show(QString::fromStdString(ui::tr(text.toStdString())));
      };
      return new SipContactOptionsState(guard->channel_, std::move(host), offer_favorite, contact, parent);
    };
    auto* state = new ContactDetailState(std::move(detail), guard.data());
    QVariantMap page{{"qml", shell_page("ContactDetailScreen")}};
    with_page_state(page, QStringLiteral("detail"), state);
    guard->pushShellRoute(QString::fromLatin1(kContactDetailRoute), page, true,
                          kept_until_closed(state, guard.data(), [done](QVariant result) { done(result.toBool()); }));
  };
  in.server_contacts = &deps_->serverContacts();
  // The tab's state belongs to its view, which may outlive these.
  QPointer<AppRemotePhoneBookRepository> book = &deps_->remotePhoneBook();
  QPointer<AppContactTabRepository> tabs = &deps_->contactTabs();
  // With the repository gone, the tab reads an empty phone book instead of a dangling pointer; the
  // layout below likewise becomes no value.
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
  // One listener serves both repositories, and the returned function ends both connections. They
  // are made without a receiver object, so they last until that function is called or the
  // repository is deleted: the caller has to keep it. Disconnecting after a repository is gone
  // does no harm in Qt.
  in.sources.listen = [book, tabs](std::function<void()> listener) -> std::function<void()> {
    auto a = QObject::connect(book.data(), &AppRemotePhoneBookRepository::changed, listener);
    auto b = QObject::connect(tabs.data(), &AppContactTabRepository::changed, listener);
    return [a, b] {
      QObject::disconnect(a);
      QObject::disconnect(b);
    };
  };
  // Gathers the buddies from the SIP and the XMPP side in one result; without the shell the result
  // is empty data.
  in.load_buddies = [guard](std::function<void(ByoBuddyData)> done) {
    if (!guard) return done(ByoBuddyData{});
    ByoBuddyData::load(guard->sip_simple_, guard->xmpp_, 2000, std::move(done));
  };
  // The buddy editor in the detail pane, over fresh buddy data.
  in.push_buddy = [guard](const std::optional<nlohmann::json>& entry, std::function<void(bool)> done) {
    if (!guard) return done(false);
    // The load finishes later, so the guard is tested a second time before the editor opens. The
    // entry is captured by value because the reference passed in need not last that long.
    ByoBuddyData::load(guard->sip_simple_, guard->xmpp_, 2000, [guard, entry, done](ByoBuddyData data) {
      if (!guard) return done(false);
      guard->openBuddyEditor(std::nullopt, data, entry, false, done);
    });
  };
  in.dial = [guard](const std::string& number, bool video, std::function<void(Result<std::string>)> done) {
    if (!guard) return done(AppError::of(AppError::Kind::kOther, "The shell is gone."));
    guard->deps_->calls().dial(number, video, std::move(done));
  };
  // Pushes the page directly, not through presentCall, so presenting_call_ stays as it is and
  // polls continue. That opens no second page for an outgoing call, since pollCurrent opens pages
  // just for incoming ones. The done callback waits until the page closes.
  in.present_call = [guard](const CallSession& call, std::function<void(Status)> done) {
    if (!guard) return done(Ok{});
    guard->pushShellRoute(QString::fromLatin1(kCallRoute), activeCallPage(call), false,
                          [done](QVariant) { done(Ok{}); });
  };
  in.show_call_error = [guard](const AppError& error, const std::string& title) {
    if (guard) guard->showCallError(error, title);
  };
  // The same pick the Team tab gets. While it holds a call, a chosen contact can be its target,
  // and on_call_destination passes that target to completeCallDestination.
  in.call_destination = &destination_call_;
  in.on_call_destination = [guard](const std::string& target, std::function<void(Status)> done) {
    if (!guard) return done(Ok{});
    guard->completeCallDestination(target, std::move(done));
  };
  // A setting that cannot be read counts as video off, the same as when the shell is gone.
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
  in.sip_refresh = [guard](std::function<void()> done) {
    if (!guard) return done();
    guard->sip_simple_.refresh(std::move(done));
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
  // The title is translated here, before it is passed on, because it contains the group's name:
  // for a group called Sales the English text becomes Delete "Sales"?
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
    QVariantMap page{{"qml", shell_page("ServerContactDetailScreen")}};
    with_page_state(page, QStringLiteral("detail"), state);
    // The empty close function means that nobody is told when this page closes; the state is still
    // kept just as long as the page.
    guard->pushShellRoute(QStringLiteral("/server-contact"), page, true, kept_until_closed(state, guard.data(), {}));
  };
  // Adds the shell's services to a board the caller has already begun. With the shell gone the
  // board is left as it came.
  in.favorites_services = [guard, push_edit, book, tabs](FavoritesInputs& board) {
    if (!guard) return;
    board.preferences = &guard->deps_->preferenceStore();
    board.push_edit = push_edit;
    ContactPageHost host;
    host.push = [guard](const QString& route, const QVariantMap& properties, std::function<void(QVariant)> done) {
      if (!guard) return done(QVariant());
      guard->pushShellRoute(route, properties, true, std::move(done));
    };
    host.show_message = [guard](const QString& text) {
      if (guard) guard->messenger_.show(text);
    };
    // A picker closed without a choice and a missing shell both give an empty selection, which the
    // caller gets as a success and not as an error.
    board.choose_contact = [guard, host, book, tabs](
                               std::function<void(Result<std::optional<FavoriteContactSelection>>)> done) {
      if (!guard) return done(std::optional<FavoriteContactSelection>());
      FavoriteContactSources sources{&guard->deps_->snapshots(), book.data(), tabs.data(), &guard->lifecycle_};
      openFavoriteContactPicker(host, sources, [done](std::optional<FavoriteContactSelection> s) { done(s); });
    };
    // Sends the favorites to the reorder page as plain rows and gets back just their ids in the
    // new order. For favorites 7, 3 and 9 a result of 9, 7, 3 is passed on as those three ids.
    board.reorder = [guard](const std::vector<ContactSummary>& favorites,
                            std::function<void(std::optional<std::vector<int64_t>>)> done) {
      if (!guard) return done(std::nullopt);
      QVariantList rows;
      for (const auto& f : favorites) {
        // The 64-bit id travels as qlonglong and is read back with toLongLong, so it is not
        // narrowed on the way through QML.
        rows.push_back(QVariantMap{{"id", static_cast<qlonglong>(f.id)},
                                   {"name", QString::fromStdString(f.name())},
                                   {"number", QString::fromStdString(f.number)}});
      }
      guard->pushShellRoute(QString::fromLatin1(kReorderFavoritesRoute),
                            {{"qml", shell_page("ReorderFavorites")}, {"favorites", rows}}, true,
                            [done](QVariant result) {
                              // Only "Done" closes the page with the ids.
                              const QVariantList list = result.toList();
                              // A page left another way has no list as its result; toList makes
                              // that an empty one, and no value tells the caller to keep the
                              // present order.
                              if (list.isEmpty()) return done(std::nullopt);
                              std::vector<int64_t> ids;
                              for (const auto& id : list) ids.push_back(id.toLongLong());
                              done(ids);
                            });
    };
  };
  auto* state = new ContactsScreenState(std::move(in));
  // The state is made without a parent so that this takes effect: the engine may collect it once
  // QML no longer refers to it, but it does not collect an object that has a parent.
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

QObject* DialerShellState::makeContactImportState() {
  ContactImportInputs inputs;
  inputs.repository = &deps_->snapshots();
  // Asked before existing app contacts are replaced. When the shell is gone the answer is no, so
  // nothing is replaced without consent.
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
  // Made for the import page's route, which keeps it until the page closes.
  return new ContactImportScreenState(std::move(inputs));
}

// This area's pages whose states are made as their routes are pushed.
void DialerShellState::addContactPageStates() {
  // The first name has to match the QML page that openContactImport pushes, and the second is the
  // property under which the page finds its state. The state is thus made on each push, not when
  // the shell starts.
  page_states_.add("ContactImportScreen", "screen", [this](const QVariantMap&) { return makeContactImportState(); });
}

}  // namespace quillon::ui
