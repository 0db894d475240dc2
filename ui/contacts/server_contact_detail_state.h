#pragma once

// The page of a server contact or remote phone book entry: its numbers to
// call, and the favorite star where a favorites store is given.

#include <QObject>
#include <QString>
#include <QVariantList>

#include "ui/controls/keyed_list_model.h"

#include <functional>
#include <optional>
#include <string>

#include "ui/dialer/dialer_screen_state.h"
#include "ui/domain/ui_snapshot.h"
#include "ui/platform/app_error.h"

namespace quillon::ui {

struct ServerContactDetailInputs {
  using SetFavorite = std::function<void(const std::string&, bool, std::function<void(Status)>)>;
  HostedContact contact;
  bool in_contacts = false;  // a local contact matches one of its numbers
  // Records the favorite flag (contact id, flag); none: no star.
  SetFavorite set_favorite;
  // Calls one number through the Contacts tab (or hands it to the waiting call).
  std::function<void(const std::string&)> call_number;
  // Reloads the Contacts tab after a favorite change.
  std::function<void()> changed;
  ObservableCall* call_destination = nullptr;
};

class ServerContactDetailState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(QString number READ number CONSTANT)
  Q_PROPERTY(QString avatarUrl READ avatar_url CONSTANT)
  // Company and e-mail, the non-empty ones joined.
  Q_PROPERTY(QString subline READ subline CONSTANT)
  Q_PROPERTY(bool inContacts READ in_contacts CONSTANT)
  Q_PROPERTY(QString groupName READ group_name CONSTANT)
  // {caption, number} per number, keyed by number.
  Q_PROPERTY(quillon::ui::KeyedListModel* numbers READ number_model CONSTANT)
  Q_PROPERTY(bool hasStar READ has_star CONSTANT)
  Q_PROPERTY(bool favorite READ favorite NOTIFY favoriteChanged)
  Q_PROPERTY(QString callTooltip READ call_tooltip NOTIFY destinationChanged)
  Q_PROPERTY(QString callIcon READ call_icon NOTIFY destinationChanged)

 public:
  explicit ServerContactDetailState(ServerContactDetailInputs inputs, QObject* parent = nullptr);

  QString name() const;
  QString number() const { return QString::fromStdString(inputs_.contact.primary_number()); }
  QString avatar_url() const { return QString::fromStdString(inputs_.contact.avatar_url); }
  QString subline() const;
  bool in_contacts() const { return inputs_.in_contacts; }
  QString group_name() const { return QString::fromStdString(inputs_.contact.group_name); }
  QVariantList numbers() const;
  KeyedListModel* number_model() { return &number_model_; }
  bool has_star() const { return static_cast<bool>(inputs_.set_favorite); }
  bool favorite() const { return favorite_; }
  QString call_tooltip() const;
  QString call_icon() const;

  // Calls that one of the contact's numbers; any other text does nothing.
  Q_INVOKABLE void callNumber(const QString& number);
  // Set at once; back to the old value, silently, when the store fails.
  Q_INVOKABLE void toggleFavorite();

 signals:
  void favoriteChanged();
  void destinationChanged();

 private:
  ServerContactDetailInputs inputs_;
  bool favorite_;
  KeyedListModel number_model_{QStringLiteral("number"), {"caption", "number"}};
};

}  // namespace quillon::ui
