#pragma once

// The one number a favorite calls: the page on which the user picks it from
// a contact's numbers, and the choice the favorite switches make with it.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include "ui/controls/keyed_list_model.h"
#include <QVariantMap>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/domain/ui_snapshot.h"

namespace quillon::ui {

// What the contact pages ask of the screen that opens them.
struct ContactPageHost {
  // Pushes a page above the caller (the detail pane's stack on the desktop);
  // done gets the page's result when it closes.
  std::function<void(const QString& route, const QVariantMap& properties, std::function<void(QVariant)> done)> push;
  // A short-lived message bar at the bottom of the window.
  std::function<void(const QString& text)> show_message;
};

// A page of the shell's QML module, where the contact views are.
QString contact_page_url(const char* name);

inline constexpr char kFavoriteNumberPickerRoute[] = "/favorite-number-picker";

class FavoriteNumberPickerState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString name READ name CONSTANT)
  // One map per number: number, label (its label's text); keyed by number.
  // The rows never change: the page closes with the row's place.
  Q_PROPERTY(quillon::ui::KeyedListModel* rows READ row_model CONSTANT)

 public:
  FavoriteNumberPickerState(const ContactSummary& contact, const std::string& title, QObject* parent = nullptr);

  QString title() const { return title_; }
  QString name() const { return name_; }
  QVariantList rows() const;
  KeyedListModel* row_model() { return &row_model_; }
  const std::vector<ContactDetail>& numbers() const { return numbers_; }
  // The number of the row index the page closed with; none otherwise.
  std::optional<ContactDetail> chosen(const QVariant& result) const;

 private:
  QString title_;
  QString name_;
  std::vector<ContactDetail> numbers_;
  KeyedListModel row_model_{QStringLiteral("number"), {"number", "label"}};
};

// Opens the number picker with that title over the host's page; done gets
// the number chosen, or none when the user leaves.
void openFavoriteNumberPicker(const ContactPageHost& host, const ContactSummary& contact, const std::string& title,
                              std::function<void(std::optional<ContactDetail>)> done);

// The number a new favorite of the contact calls: its only number at once,
// the picker when it has several, and a message and none without a number.
void chooseContactFavoriteNumber(const ContactPageHost& host, const ContactSummary& contact,
                                 std::function<void(std::optional<ContactDetail>)> done);

}  // namespace quillon::ui
