#pragma once

// The Contacts tab: the local contacts of the UI snapshot under the pills
// All, Favorites and one per local group, searched and sorted by name, and
// the "More" menu with the import and the CSV export.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/contacts/contact_export.h"
#include "ui/contacts/contact_favorite_links.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/domain/ui_snapshot.h"
#include "ui/platform/app_lifecycle.h"
#include "ui/platform/snapshot_repository.h"

namespace quillon::ui {

struct ContactsInputs {
  NativeUiSnapshotRepository* snapshots = nullptr;
  AppLifecycleSource* lifecycle = nullptr;
  SnackBarMessenger* messenger = nullptr;
  // Whether the tab is the page shown (none: always).
  std::function<bool()> route_current;
  // Opens the contact import page; done when it closes.
  std::function<void(std::function<void(bool)>)> open_import;
  // The save dialog of the export; none: the view's, through saveDialogRequested.
  SaveFileDialog save_dialog;
  // Pushes a contact's detail page (its texts given); done when it closes.
  std::function<void(const QVariantMap&, std::function<void(bool)>)> push_detail;
};

struct ContactPill {
  std::string id;
  std::string label;  // English for the fixed pills, the group's own name otherwise
  friend bool operator==(const ContactPill&, const ContactPill&) = default;
};

struct ContactRow {
  std::string title;
  std::string subtitle;
  ContactSummary contact;
  std::vector<ContactSummary> linked;
};

// The pills of a snapshot: All, Favorites, then the local groups in order.
std::vector<ContactPill> contact_pills(const UiSnapshot& snapshot);
// Whether a row belongs under a pill and matches the search text.
bool contact_row_matches(const ContactRow& row, const std::string& pill, const std::string& search);
// The rows of a loaded snapshot under the pill and search, sorted by title.
std::vector<ContactRow> contact_rows(const UiSnapshot& snapshot, const ContactFavoriteLinks& links,
                                     const std::string& pill, const std::string& search);
// What the read-only detail page of a local contact shows: "name", "number",
// "groups" (the names of the given groups it is in) and "rows" ({caption,
// value, phone} per editable detail; captions translated).
QVariantMap contact_detail_texts(const ContactSummary& contact, const std::vector<GroupSummary>& groups);
// The contacts the export writes: saved here (id 1 or more), not merged in.
std::vector<ContactSummary> exportable_contacts(const std::vector<ContactSummary>& contacts);

class ContactsScreenState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString searchText READ search_text NOTIFY changed)
  Q_PROPERTY(QString pill READ pill NOTIFY changed)
  // {id, label} in order; labels already translated.
  Q_PROPERTY(QVariantList pills READ pills NOTIFY changed)
  // "loading", "empty" or "rows".
  Q_PROPERTY(QString listState READ list_state NOTIFY changed)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(bool exporting READ exporting NOTIFY changed)
  Q_PROPERTY(bool groupSelected READ group_selected NOTIFY changed)

 public:
  explicit ContactsScreenState(ContactsInputs inputs, QObject* parent = nullptr);
  ~ContactsScreenState() override;

  QString search_text() const { return search_; }
  QString pill() const { return QString::fromStdString(pill_); }
  QVariantList pills() const;
  QString list_state() const;
  QVariantList rows() const;
  bool exporting() const { return exporting_; }
  bool group_selected() const;
  const std::vector<ContactRow>& shown_rows() const { return shown_; }

  Q_INVOKABLE void setSearchText(const QString& text);
  Q_INVOKABLE void selectPill(const QString& id);
  Q_INVOKABLE void reload();
  // A tap on row `index` of `rows`: the contact's detail page.
  Q_INVOKABLE void tapRow(int index);
  // A "More" menu value: "file" or "export" (the group entries come later).
  Q_INVOKABLE void overflowAction(const QString& value);
  // The view's save dialog answered: the chosen file, or empty when cancelled.
  Q_INVOKABLE void saveDialogAnswered(const QString& path);
  Q_INVOKABLE void dispose();

  void export_contacts();

 signals:
  void changed();
  void saveDialogRequested(const QString& title, const QString& suggestedName);

 private:
  bool alive() const { return !disposed_; }
  void load();
  void rebuild();
  void show_snack(const std::string& english);
  void finish_export();

  ContactsInputs inputs_;
  QString search_;
  std::string pill_ = "all";
  bool exporting_ = false;
  bool disposed_ = false;
  int generation_ = 0;
  std::optional<UiSnapshot> loaded_;
  ContactFavoriteLinks links_;
  std::vector<ContactPill> pills_;
  std::vector<ContactRow> shown_;
  std::function<void(std::optional<std::string>)> pending_save_;
};

}  // namespace quillon::ui
