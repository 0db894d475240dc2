#pragma once

// The settings page of one SIP account: its provisioned values read-only,
// its live registration state, and switching it on or off or deleting it.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/app/navigator.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/domain/ui_snapshot.h"
#include "ui/platform/sip_account_registration.h"
#include "ui/platform/snapshot_repository.h"
#include "uikit/channel.h"

namespace quillon::ui {

// What the registration pill of an account shows: an English label and a
// SIP status code only with a failure that has one.
struct RegistrationStatusText {
  std::string label;
  std::optional<int64_t> code;
};
// enabled: the on/off state the page shows for the account.
RegistrationStatusText registration_status_text(const std::optional<SipAccountRegistration>& registration,
                                                const SessionProfile& account, bool enabled);

// The domain as shown: with the port added when it has none of its own,
// an IPv6 literal bracketed first.
std::string domain_with_port(const SessionProfile& account);

// An account as a page argument and back.
QVariantMap profile_to_map(const SessionProfile& account);
SessionProfile profile_from_map(const QVariantMap& map);

// Pushes a page above the caller; done gets its result.
using PagePusher = std::function<void(const QString& route, const QVariantMap& properties,
                                      std::function<void(QVariant)> done)>;

struct SipAccountDetailsInputs {
  NativeUiSnapshotRepository* accounts = nullptr;  // reader and writer
  uikit::UiChannel* channel = nullptr;             // registration reads
  SnackBarMessenger* messenger = nullptr;
  Navigator* dialogs = nullptr;  // the delete confirmation
  PagePusher push;
  std::chrono::milliseconds poll{1000};
};

class SipAccountDetailsState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool showEnabledSwitch READ show_enabled_switch NOTIFY changed)
  Q_PROPERTY(bool accountEnabled READ account_enabled NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool deleting READ deleting NOTIFY changed)
  Q_PROPERTY(QString statusLabel READ status_label NOTIFY changed)
  Q_PROPERTY(int statusCode READ status_code NOTIFY changed)
  Q_PROPERTY(QString accountName READ account_name NOTIFY changed)
  Q_PROPERTY(QString username READ username NOTIFY changed)
  Q_PROPERTY(QString domain READ domain NOTIFY changed)
  Q_PROPERTY(QString transport READ transport NOTIFY changed)

 public:
  SipAccountDetailsState(SipAccountDetailsInputs inputs, SessionProfile account, QObject* parent = nullptr);
  ~SipAccountDetailsState() override;

  // After the page is shown: the poll, the update subscription, the first read.
  Q_INVOKABLE void start();
  Q_INVOKABLE void dispose();

  QString title() const;
  bool show_enabled_switch() const { return no_hosted_profile_; }
  bool account_enabled() const { return enabled_; }
  // Deleting, loading or changing the on/off state: the controls wait.
  bool busy() const { return deleting_ || loading_ || changing_enabled_; }
  bool deleting() const { return deleting_; }
  RegistrationStatusText status() const;
  QString status_label() const { return QString::fromStdString(status().label); }
  int status_code() const { return static_cast<int>(status().code.value_or(0)); }
  QString account_name() const { return QString::fromStdString(account_name_); }
  QString username() const { return QString::fromStdString(username_); }
  QString domain() const { return QString::fromStdString(domain_); }
  QString transport() const { return QString::fromStdString(transport_); }
  const SessionProfile& latest_profile() const { return latest_; }
  const std::optional<SipAccountRegistration>& registration() const { return registration_; }

  Q_INVOKABLE void setEnabled(bool enabled);
  Q_INVOKABLE void remove();
  Q_INVOKABLE void save();
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void openAdvanced();

  void refreshProfile();
  void refreshRegistration();

 signals:
  void changed();
  // The page closes itself with this result (true after a delete).
  void closeRequested(QVariant result);

 private:
  bool shown() const { return started_ && !disposed_; }

  SipAccountDetailsInputs inputs_;
  const SessionProfile account_;  // as the page was opened with
  SessionProfile latest_;
  std::string title_name_;
  std::string account_name_, username_, domain_, transport_;
  bool enabled_ = true;
  std::optional<SipAccountRegistration> registration_;
  bool registration_running_ = false;
  bool loading_ = false;
  int refresh_generation_ = 0;
  bool no_hosted_profile_ = false;
  bool changing_enabled_ = false;
  bool deleting_ = false;
  bool started_ = false;
  bool disposed_ = false;
  QTimer timer_;
};

}  // namespace quillon::ui
