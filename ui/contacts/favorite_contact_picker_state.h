#pragma once

// The state of the page on which the user picks the contact and number of a
// new favorite: the local contacts and the remote phone book entries that
// the contact tab layout shows, each with at least one number.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>
#include <string>
#include <vector>

#include "ui/contacts/contact_favorite_links.h"
#include "ui/contacts/favorite_number_picker.h"
#include "ui/controls/change_notice.h"
#include "ui/controls/keyed_list_model.h"

namespace quillon::ui {

class AppContactTabRepository;
class AppLifecycleSource;
class AppRemotePhoneBookRepository;
class NativeUiSnapshotRepository;

struct FavoriteContactSelection {
  ContactSummary contact;
  ContactDetail number;
  std::optional<ContactSummary> existing_favorite;
};

class FavoriteContactPickerState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY flagsChanged)
  Q_PROPERTY(bool loadFailed READ load_failed NOTIFY flagsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)
  // One map per contact shown: key (contactListKey), name, detail (its one
  // number or "{arg0} numbers"), number (for the avatar's look-up), image
  // (its photo or "").
  Q_PROPERTY(quillon::ui::KeyedListModel* rows READ row_model CONSTANT)
  Q_PROPERTY(QString emptyText READ empty_text NOTIFY textsChanged)

 public:
  // book, tabs and lifecycle may be null (no phone book, no layout, always
  // in the foreground).
  FavoriteContactPickerState(NativeUiSnapshotRepository& snapshots, AppRemotePhoneBookRepository* book,
                             AppContactTabRepository* tabs, AppLifecycleSource* lifecycle = nullptr,
                             QObject* parent = nullptr);

  bool loading() const { return loading_; }
  bool load_failed() const { return load_failed_; }
  bool busy() const { return busy_; }
  QVariantList rows() const;
  KeyedListModel* row_model() { return &row_model_; }
  QString empty_text() const;
  // The contacts the search leaves, in name order.
  std::vector<ContactSummary> shown() const;
  const ContactFavoriteLinks& links() const { return links_; }

  Q_INVOKABLE void load();
  Q_INVOKABLE void setSearch(const QString& text);
  // The contact of the row with that key: its number on the number picker
  // (pushed through the host), then closeRequested with the selection. A
  // row no longer shown does nothing.
  Q_INVOKABLE void choose(const QString& key);
  void set_host(ContactPageHost host) { host_ = std::move(host); }
  // Busy while the number picker is open: a second choice does nothing.
  bool begin_choice();
  // The picker's result for the contact and the number chosen; ends the choice.
  FavoriteContactSelection finish_choice(const ContactSummary& contact, const ContactDetail& number);
  void cancel_choice();
  // What the page closed with: none until a number was chosen.
  const std::optional<FavoriteContactSelection>& selection() const { return selection_; }
  // Changes of the sources start no more loads.
  void stop_listening();

 signals:
  void flagsChanged();
  void textsChanged();
  // The page closes with selection().
  void closeRequested();

 private:
  NativeUiSnapshotRepository& snapshots_;
  AppRemotePhoneBookRepository* book_;
  AppContactTabRepository* tabs_;
  AppLifecycleSource* lifecycle_;
  ContactPageHost host_;
  std::optional<FavoriteContactSelection> selection_;
  std::vector<ContactSummary> contacts_;
  ContactFavoriteLinks links_;
  std::string search_;
  bool loading_ = true;
  bool load_failed_ = false;
  bool busy_ = false;
  int generation_ = 0;
  KeyedListModel row_model_{QStringLiteral("key"), {"key", "name", "detail", "number", "image"}};
  ChangeNotice flags_, texts_;
  // Tells the view what changed since the last time.
  void publish();
};

// The sources the contact picker offers.
struct FavoriteContactSources {
  NativeUiSnapshotRepository* snapshots = nullptr;
  AppRemotePhoneBookRepository* remote_phone_book = nullptr;  // may be null
  AppContactTabRepository* contact_tabs = nullptr;            // may be null
  AppLifecycleSource* lifecycle = nullptr;                    // may be null
};

inline constexpr char kFavoriteContactPickerRoute[] = "/favorite-contact-picker";

// Opens the favorite contact picker over the host's page; done gets the
// contact and number chosen, or none when the user leaves.
void openFavoriteContactPicker(const ContactPageHost& host, const FavoriteContactSources& sources,
                               std::function<void(std::optional<FavoriteContactSelection>)> done);

}  // namespace quillon::ui
