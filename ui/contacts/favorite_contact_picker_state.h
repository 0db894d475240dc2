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
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool loadFailed READ load_failed NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  // One map per contact shown: name, detail (its one number or "{arg0}
  // numbers"), number (for the avatar's look-up).
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(QString emptyText READ empty_text NOTIFY changed)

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
  QString empty_text() const;
  // The contacts the search leaves, in name order.
  std::vector<ContactSummary> shown() const;
  const ContactFavoriteLinks& links() const { return links_; }

  Q_INVOKABLE void load();
  Q_INVOKABLE void setSearch(const QString& text);
  // Busy while the number picker is open: a second choice does nothing.
  bool begin_choice();
  // The picker's result for the contact and the number chosen; ends the choice.
  FavoriteContactSelection finish_choice(const ContactSummary& contact, const ContactDetail& number);
  void cancel_choice();

 signals:
  void changed();

 private:
  NativeUiSnapshotRepository& snapshots_;
  AppRemotePhoneBookRepository* book_;
  AppContactTabRepository* tabs_;
  std::vector<ContactSummary> contacts_;
  ContactFavoriteLinks links_;
  std::string search_;
  bool loading_ = true;
  bool load_failed_ = false;
  bool busy_ = false;
  int generation_ = 0;
};

}  // namespace quillon::ui
