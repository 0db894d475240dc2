#pragma once

// The picker of the user's own availability on the hosted team: one tap
// sends it, and the dialog closes with the word once the portal took it.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <string>
#include <vector>

#include "ui/controls/keyed_list_model.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/platform/contacts_services.h"

namespace quillon::ui {

struct PresenceStatus {
  const char* value;  // the word sent
  const char* label;  // English; translated when shown
  const char* icon;
  const char* tone;   // a colour of the status palette, or empty
  const char* color;  // a fixed colour when there is no tone
};

// The statuses offered, in order.
const std::vector<PresenceStatus>& presence_statuses();

inline constexpr char kPresenceUpdateFailed[] = "Unable to update presence status";

class PresenceStatusScreenState : public QObject {
  Q_OBJECT
  // Keyed by the word sent.
  Q_PROPERTY(quillon::ui::KeyedListModel* statuses READ status_model CONSTANT)
  Q_PROPERTY(QString presence READ presence CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool dialogForm READ dialog_form CONSTANT)
  Q_PROPERTY(quillon::ui::SnackBarMessenger* messenger READ messenger CONSTANT)

 public:
  // availability: the member's word as the shell last loaded it.
  PresenceStatusScreenState(NativeHostedDirectoryRepository& directory, std::string availability, bool dialog_form,
                            QObject* parent = nullptr);

  // Each status with its translated label and whether it is the current one.
  QVariantList statuses() const;
  KeyedListModel* status_model() { return &status_model_; }
  QString presence() const { return QString::fromStdString(presence_); }
  bool busy() const { return busy_; }
  bool dialog_form() const { return dialog_form_; }
  bool shown() const { return shown_; }
  SnackBarMessenger* messenger() { return &messenger_; }

  // Sends the status; ignored while one is being sent.
  Q_INVOKABLE void select(const QString& value);
  // Closes without a result; a request already sent still completes.
  Q_INVOKABLE void close();

 signals:
  void changed();
  // The dialog closes: the word chosen, or an invalid value for none.
  void closeRequested(const QVariant& result);

 private:
  void finish(const QVariant& result);

  NativeHostedDirectoryRepository& directory_;
  const std::string presence_;
  const bool dialog_form_;
  bool busy_ = false;
  bool shown_ = true;
  SnackBarMessenger messenger_;
  KeyedListModel status_model_{QStringLiteral("value"), {"value", "label", "icon", "tone", "color", "current"}};
};

}  // namespace quillon::ui
