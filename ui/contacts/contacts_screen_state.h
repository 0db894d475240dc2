#pragma once

// The Contacts tab: local contacts, SIP and XMPP buddies, the portal's
// server contacts (merged per person), Microsoft 365 and Google contacts and
// the operator's remote phone book in one searchable list under filter
// pills that follow the operator's tab layout; and the "More" menu with the
// import and the CSV export.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/calls/call_session.h"
#include "ui/xmpp/buddies/byo_buddy_data.h"
#include "ui/contacts/contact_detail_state.h"
#include "ui/contacts/edit_contact_state.h"
#include "ui/contacts/favorites_screen_state.h"
#include "ui/contacts/favorite_number_picker.h"
#include "ui/contacts/server_contact_detail_state.h"
#include "ui/desktop/desktop_list_context_menu_state.h"
#include "ui/dialer/dialer_screen_state.h"
#include "ui/contacts/contact_export.h"
#include "ui/contacts/contact_favorite_links.h"
#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/domain/cloud_contacts.h"
#include "ui/domain/ui_snapshot.h"
#include "ui/platform/app_lifecycle.h"
#include "ui/platform/contact_tab_repository.h"
#include "ui/platform/contacts_services.h"
#include "ui/platform/remote_phone_book_repository.h"
#include "ui/platform/snapshot_repository.h"

namespace quillon::ui {

// The tab's view of the remote phone book and the contact tab layout.
struct ContactSources {
  std::function<RemotePhoneBookState()> phone_book;
  std::function<void(bool force)> refresh_phone_book;
  std::function<std::optional<ContactTabLayout>()> layout;
  std::function<void()> start_tabs, stop_tabs, refresh_tabs;
  // Calls the listener on every change of either; gives what undoes it.
  std::function<std::function<void()>(std::function<void()>)> listen;
};

struct ContactsInputs {
  NativeUiSnapshotRepository* snapshots = nullptr;
  AppLifecycleSource* lifecycle = nullptr;
  SnackBarMessenger* messenger = nullptr;
  HostedServerContactsRepository* server_contacts = nullptr;
  ContactSources sources;
  // The buddy data; none: the empty one.
  std::function<void(std::function<void(ByoBuddyData)>)> load_buddies;
  // Whether the tab is the page shown (none: always).
  std::function<bool()> route_current;
  // Opens the contact import page; done when it closes.
  std::function<void(std::function<void(bool)>)> open_import;
  // The save dialog of the export; none: the view's, through saveDialogRequested.
  SaveFileDialog save_dialog;
  // Pushes a local contact's detail page (the opener fills in its
  // services); done when it closes.
  std::function<void(ContactDetailInputs, std::function<void(bool)>)> push_detail;
  // Pushes the buddies page (an entry, or none for a new buddy).
  std::function<void(const std::optional<nlohmann::json>&, std::function<void(bool)>)> push_buddy;

  // Calls: dials, or hands the number to the call waiting for a destination.
  std::function<void(const std::string& number, bool video, std::function<void(Result<std::string>)>)> dial;
  std::function<void(const CallSession&, std::function<void(Status)>)> present_call;
  std::function<void(const AppError&, const std::string& title)> show_call_error;
  ObservableCall* call_destination = nullptr;
  std::function<void(const std::string&, std::function<void(Status)>)> on_call_destination;
  // Whether video calls are enabled; none: never.
  std::function<void(std::function<void(bool)>)> video_enabled;
  // The `sipSimple` commands (keys kept in order) and the messaging snapshot.
  std::function<void(const nlohmann::ordered_json&, std::function<void(Result<nlohmann::json>)>)> sip_command;
  std::function<void(std::function<void(Result<nlohmann::json>)>)> sip_snapshot;
  // Publishes a fresh messaging snapshot to every listener; none: a plain snapshot read.
  std::function<void(std::function<void()>)> sip_refresh;
  // What the favorite number picker opens over.
  ContactPageHost page_host;
  std::function<void(const std::string& title, const std::string& message, std::function<void(bool)>)> confirm_deletion;
  // The group name prompt (the initial name; none: a new group) and the
  // deletion question; none: the view's, through their signals.
  std::function<void(const std::string& initial, std::function<void(std::optional<std::string>)>)> prompt_group_name;
  std::function<void(const std::string& name, std::function<void(bool)>)> confirm_delete_group;
  // The edit page, for a contact or a new one (the opener fills in its
  // services); done(true) when it saved. None leaves the entries out.
  std::function<void(EditContactInputs, std::function<void(bool)>)> push_edit;
  // A server contact's page, made of these inputs.
  std::function<void(ServerContactDetailInputs)> push_server_detail;
  // Fills in the favorites board's own services (preferences, pages and
  // dialogs); none: no board, the Favorites pill lists rows.
  std::function<void(FavoritesInputs&)> favorites_services;
};

struct ContactPill {
  std::string id;
  std::string label;  // English for the fixed pills, the source's own name otherwise
  bool translate = false;
  friend bool operator==(const ContactPill&, const ContactPill&) = default;
};

struct ContactRow {
  std::string title;
  std::string subtitle;
  std::optional<ContactSummary> contact;
  std::optional<HostedContact> hosted;
  std::optional<CloudContact> cloud;
  bool remote_phone_book = false;
  std::string source;  // "portal", "microsoft", "google", a phone book source, or empty
  std::optional<nlohmann::json> buddy;
  std::vector<ContactSummary> linked;

  std::string source_id() const;
};

// One load of the tab.
class ContactsData {
 public:
  ContactsData(UiSnapshot snapshot, HostedContacts hosted, bool hosted_failed, ByoBuddyData buddies);
  const UiSnapshot& snapshot() const { return snapshot_; }
  const HostedContacts& hosted() const { return hosted_; }
  bool hosted_failed() const { return hosted_failed_; }
  const ByoBuddyData& buddies() const { return buddies_; }
  bool hosted_profile() const { return !snapshot_.hosted_profiles.empty(); }
  // Computed at first use and kept.
  const ContactFavoriteLinks& favorite_links() const;
  const std::vector<CloudContact>& cloud_contacts() const;
  const std::vector<std::pair<std::string, std::vector<CloudContact>>>& cloud_by_group() const;

 private:
  UiSnapshot snapshot_;
  HostedContacts hosted_;
  bool hosted_failed_;
  ByoBuddyData buddies_;
  mutable std::optional<ContactFavoriteLinks> links_;
  mutable std::optional<std::vector<CloudContact>> cloud_;
  mutable std::optional<std::vector<std::pair<std::string, std::vector<CloudContact>>>> by_group_;
};

struct ContactQuery {
  std::string pill = "all";
  std::optional<std::string> portal_group;
  std::string search;
};

struct ContactsError {
  std::string message;
  bool phone_book = false;  // retry: a forced phone book refresh, else a reload
};

// The source id a pill stands for in the tab layout.
std::string contact_pill_source(const std::string& pill);
// The pills of a load in their own order, then as the layout arranges them.
std::vector<ContactPill> contact_pills(const ContactsData& data, const RemotePhoneBookState& phone_book,
                                       const std::optional<ContactTabLayout>& layout);
std::vector<ContactPill> ordered_contact_pills(const ContactsData& data, const RemotePhoneBookState& phone_book,
                                               const std::optional<ContactTabLayout>& layout);
// The portal group names, named ones first by lower-cased name, the unnamed last.
std::vector<std::string> portal_group_keys(const ContactsData& data);
// Whether a row belongs under a pill.
bool contact_row_matches_pill(const ContactRow& row, const std::string& pill);
// Whether a row matches the search text.
bool contact_row_matches_search(const ContactRow& row, const std::string& search);
// The rows under the query, filtered and sorted by lower-cased title.
std::vector<ContactRow> contact_rows(const ContactsData& data, const RemotePhoneBookState& phone_book,
                                     const std::optional<ContactTabLayout>& layout, const ContactQuery& query);
std::optional<ContactsError> contacts_error(const ContactsData& data, const RemotePhoneBookState& phone_book,
                                            const std::string& pill);
// The key a row is known by in the list, whatever its place: the local
// contact, buddy, portal person, directory or phone book entry it shows.
std::string contact_row_key(const ContactRow& row);
// The (menu text, number) pairs a row's "Call" entry offers.
std::vector<std::pair<std::string, std::string>> contact_number_entries(const ContactRow& row);

// What the read-only detail page of a local contact shows: "name", "number",
// "groups" (the names of the given groups it is in) and "rows" ({caption,
// value, phone} per editable detail; captions translated).
QVariantMap contact_detail_texts(const ContactSummary& contact, const std::vector<GroupSummary>& groups);
// The contacts the export writes: saved here (id 1 or more), not merged in.
std::vector<ContactSummary> exportable_contacts(const std::vector<ContactSummary>& contacts);

class ContactsScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString searchText READ search_text NOTIFY textsChanged)
  Q_PROPERTY(QString pill READ pill NOTIFY textsChanged)
  // {id, label} in order, keyed by id; labels already translated.
  Q_PROPERTY(quillon::ui::KeyedListModel* pills READ pill_model CONSTANT)
  // "loading", "buddies", "favorites" (the board), "error", "empty" or "rows".
  Q_PROPERTY(QString listState READ list_state NOTIFY flagsChanged)
  // Keyed by `key` (contact_row_key).
  Q_PROPERTY(quillon::ui::KeyedListModel* rows READ row_model CONSTANT)
  // The buddies placeholder's entries: {index, title}; read as a value only.
  // {key, title}: the key is the buddy's account and address.
  Q_PROPERTY(QVariantList buddyRows READ buddy_rows NOTIFY buddyRowsChanged)
  // {key, label} of the portal groups while "source:portal" has any, keyed by key.
  Q_PROPERTY(quillon::ui::KeyedListModel* portalGroups READ portal_group_model CONSTANT)
  Q_PROPERTY(QString portalGroup READ portal_group NOTIFY textsChanged)
  // "1 contact" / "{n} contacts" under "source:portal", else empty.
  Q_PROPERTY(QString rowCount READ row_count NOTIFY textsChanged)
  Q_PROPERTY(QString error READ error NOTIFY textsChanged)
  // The add button's tooltip; empty: no add button.
  Q_PROPERTY(QString addTooltip READ add_tooltip NOTIFY textsChanged)
  Q_PROPERTY(bool hostedMenu READ hosted_menu NOTIFY flagsChanged)
  Q_PROPERTY(bool exporting READ exporting NOTIFY flagsChanged)
  Q_PROPERTY(bool groupSelected READ group_selected NOTIFY flagsChanged)
  // The favorites board while listState is "favorites".
  Q_PROPERTY(quillon::ui::FavoritesScreenState* favorites READ favorites_board NOTIFY favoritesChanged)

 public:
  explicit ContactsScreenState(ContactsInputs inputs, QObject* parent = nullptr);
  ~ContactsScreenState() override;

  QString search_text() const { return search_; }
  QString pill() const { return QString::fromStdString(query_.pill); }
  QVariantList pills() const;
  QString list_state() const;
  QVariantList rows() const;
  QVariantList buddy_rows() const;
  QVariantList portal_groups() const;
  QString portal_group() const { return QString::fromStdString(query_.portal_group.value_or("")); }
  QString row_count() const;
  QString error() const { return error_ ? QString::fromStdString(error_->message) : QString(); }
  QString add_tooltip() const;
  bool hosted_menu() const { return hosted_menu_; }
  bool exporting() const { return exporting_; }
  bool group_selected() const;
  FavoritesScreenState* favorites_board() const { return favorites_.get(); }
  KeyedListModel* pill_model() { return &pill_model_; }
  KeyedListModel* row_model() { return &row_model_; }
  KeyedListModel* portal_group_model() { return &group_model_; }
  const std::vector<ContactRow>& shown_rows() const { return shown_; }
  const std::vector<ContactPill>& shown_pills() const { return pills_; }
  const ContactsData* data() const { return data_.get(); }

  Q_INVOKABLE void setSearchText(const QString& text);
  Q_INVOKABLE void selectPill(const QString& id);
  Q_INVOKABLE void selectPortalGroup(const QString& key);
  Q_INVOKABLE void reload();
  // The error's retry: a forced phone book refresh, or a reload.
  Q_INVOKABLE void retry();
  // A tap on the row of that key, wherever it is now; a row that is gone does nothing.
  Q_INVOKABLE void tapKey(const QString& key);
  // A tap on the buddy entry of that key (`buddyRows`); one that is gone
  // does nothing.
  Q_INVOKABLE void tapBuddy(const QString& key);
  // The header's add button.
  Q_INVOKABLE void addPressed();
  // The trailing call button of the row of that key; a row that is gone does nothing.
  Q_INVOKABLE void callRow(const QString& key);
  // The context menu of the row of that key, owned by the view; its entries
  // are those of the row with that key when it opens (none once it is gone).
  Q_INVOKABLE quillon::ui::DesktopListContextMenuState* makeRowMenu(const QString& key);
  // The row of the current list with that key.
  std::optional<ContactRow> row_with_key(const std::string& key) const;
  // The row's menu entries, built as the menu opens.
  void contact_actions(const ContactRow& row, std::function<void(Result<DesktopListActions>)> done);
  // Dials or hands the number to the waiting call.
  void call(const std::string& name, const std::string& number, bool video = false, std::function<void()> done = {});
  // The view's group dialogs answered.
  Q_INVOKABLE void groupNameAnswered(const QVariant& name);
  Q_INVOKABLE void deleteGroupAnswered(bool yes);
  // A "More" menu value: "file", "portal" or "export".
  Q_INVOKABLE void overflowAction(const QString& value);
  // The view's save dialog answered: the chosen file, or empty when cancelled.
  Q_INVOKABLE void saveDialogAnswered(const QString& path);
  Q_INVOKABLE void dispose();

  void export_contacts();
  // The phone book or tab layout changed: pills and rows again, no load.
  void sources_changed();

 signals:
  void textsChanged();
  void flagsChanged();
  void favoritesChanged();
  void buddyRowsChanged();
  // After every new set of rows, search or data: for C++ listeners that
  // follow the tab's data (the shell's buddy list).
  void changed();
  void saveDialogRequested(const QString& title, const QString& suggestedName);
  // The group dialogs of the view (texts translated).
  void groupNameRequested(const QString& title, const QString& initial);
  void deleteGroupRequested(const QString& title, const QString& message);

 private:
  // The buddy editor for that entry, or for a new buddy.
  void open_buddy(std::optional<nlohmann::json> entry);
  bool alive() const { return !disposed_; }
  bool shown() const { return alive() && (!inputs_.route_current || inputs_.route_current()); }
  void load(std::function<void()> loaded = {});
  void rebuild();
  // Tells the view what changed since the last time.
  void publish();
  // The rows as QV_CONTACTS lines, when they differ from the last ones.
  void trace();
  void show_snack(const std::string& english);
  void finish_export();
  void open_detail(const ContactRow& row);
  void group_action(const std::string& value);
  void feature_switch(const ContactSummary& contact, const std::string& feature, bool enabled,
                      std::function<void(Status)> done);
  bool picking() const { return inputs_.call_destination && inputs_.call_destination->value().has_value(); }
  std::optional<GroupSummary> selected_group() const;
  std::vector<GroupSummary> assignable_groups() const;
  RemotePhoneBookState phone_book() const;
  std::optional<ContactTabLayout> layout() const;

  ContactsInputs inputs_;
  QString search_;
  ContactQuery query_;
  bool hosted_menu_ = false;
  bool exporting_ = false;
  bool disposed_ = false;
  int generation_ = 0;
  std::shared_ptr<const ContactsData> data_;
  std::vector<ContactPill> pills_;
  std::vector<std::string> group_keys_;
  std::vector<ContactRow> shown_;
  std::string traced_;
  std::vector<nlohmann::json> buddy_entries_;
  std::optional<ContactsError> error_;
  std::function<void()> unlisten_;
  std::function<void(std::optional<std::string>)> pending_save_;
  std::function<void(std::optional<std::string>)> pending_name_;
  std::function<void(bool)> pending_delete_;
  std::unique_ptr<FavoritesScreenState> favorites_;
  QObject* told_board_ = nullptr;
  KeyedListModel pill_model_{QStringLiteral("id"), {"id", "label"}};
  KeyedListModel row_model_{QStringLiteral("key"),
                            {"key", "photo", "badgeContactId", "xmppBuddy", "xmppPresence", "id", "title", "subtitle",
                             "source", "avatarUrl", "favorite", "callIcon", "callTooltip"}};
  KeyedListModel group_model_{QStringLiteral("key"), {"key", "label"}};
  ChangeNotice texts_, flags_, buddies_;
  bool board_shown() const;
  void make_board();
};

}  // namespace quillon::ui
