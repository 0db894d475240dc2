#pragma once

// The onboarding pages' state: provider sign-in (by provider ID, setup link
// or QR content), the SIP login a provider may still ask for, and the
// failure page shown over them. The pages run before any shell exists, so
// they reach the page that holds them only through signals.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <string>

#include "ui/platform/app_error.h"

namespace quillon::ui {

class ProvisioningService;

// The top margin of an onboarding form of 411 points (plus what is reserved
// above it, such as a logo), centred in the available height.
double onboardingFormTopOffset(double available_height, double reserved);

// A provisioning failure as the sentence to show: the service's own
// messages unchanged, anything else through userFacingError.
std::string provisioningFailureText(const AppError& error);

class ProviderSipLoginState : public QObject {
  Q_OBJECT
  Q_PROPERTY(int loginFields READ login_fields CONSTANT)
  Q_PROPERTY(bool needsAuthUsername READ needs_auth_username CONSTANT)
  Q_PROPERTY(bool needsDomain READ needs_domain CONSTANT)
  Q_PROPERTY(QString logoUrl READ logo_url CONSTANT)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)

 public:
  ProviderSipLoginState(ProvisioningService& provisioning, std::function<void()> completed, std::function<void()> back,
                        QObject* parent = nullptr);

  int login_fields() const { return login_fields_; }
  bool needs_auth_username() const { return login_fields_ == 1 || login_fields_ == 3; }
  bool needs_domain() const { return login_fields_ == 2 || login_fields_ == 3; }
  QString logo_url() const { return logo_url_; }
  bool saving() const { return saving_; }
  QString error() const { return QString::fromStdString(error_); }

  Q_INVOKABLE void save(const QString& username, const QString& password, const QString& auth_username,
                        const QString& domain);
  Q_INVOKABLE void back();
  void dispose() { disposed_ = true; }

 signals:
  void changed();

 private:
  ProvisioningService& provisioning_;
  std::function<void()> completed_;
  std::function<void()> back_;
  int login_fields_ = 0;
  QString logo_url_;
  bool saving_ = false;
  bool disposed_ = false;
  std::string error_;
};

class ProviderSignInState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool addAccountMode READ add_account_mode CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool starting READ starting NOTIFY changed)
  Q_PROPERTY(bool linkDialogOpen READ link_dialog_open NOTIFY changed)
  Q_PROPERTY(bool needsSipLogin READ needs_sip_login NOTIFY changed)
  Q_PROPERTY(quillon::ui::ProviderSipLoginState* sipLogin READ sip_login NOTIFY changed)
  Q_PROPERTY(QString failureMessage READ failure_message NOTIFY changed)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(bool pushed READ pushed CONSTANT)

 public:
  struct Inputs {
    std::string setup_link;  // applied at start when not empty
    bool add_account_mode = false;
    bool open_link_dialog = false;  // add-account mode only
    bool pushed = false;            // on top of another page, which it may return to
  };

  ProviderSignInState(ProvisioningService& provisioning, Inputs inputs, QObject* parent = nullptr);
  ~ProviderSignInState() override;

  bool add_account_mode() const { return inputs_.add_account_mode; }
  bool busy() const { return busy_; }
  bool pushed() const { return inputs_.pushed; }
  bool starting() const { return starting_; }
  bool link_dialog_open() const { return link_dialog_open_; }
  bool needs_sip_login() const { return sip_login_ != nullptr; }
  ProviderSipLoginState* sip_login() const { return sip_login_; }
  ProviderSipLoginState* sip_login_state() const { return sip_login_; }
  QString failure_message() const { return QString::fromStdString(failure_); }
  QString title() const { return inputs_.add_account_mode ? QStringLiteral("Add account") : QStringLiteral("Sign in"); }

  // After the page's first frame.
  Q_INVOKABLE void start();
  // The form's Continue (button or Enter in the password field).
  Q_INVOKABLE void continueSignIn(const QString& provider_id, const QString& password);
  Q_INVOKABLE void openLinkDialog();
  // The link dialog's answer; an empty text is Cancel.
  Q_INVOKABLE void closeLinkDialog(const QString& text);
  // The back arrow of a pushed page: closes it (add-account mode: with
  // false), unless an action runs.
  Q_INVOKABLE void cancel();
  // "Try again" on the failure page.
  Q_INVOKABLE void dismissFailure();
  // The page went away: no later answer changes or announces anything.
  Q_INVOKABLE void dispose();
  Q_INVOKABLE double formTopOffset(double available_height, double reserved) const {
    return onboardingFormTopOffset(available_height, reserved);
  }

  // The SIP login's success and Back.
  void complete();
  void backFromSipLogin();

 signals:
  void changed();
  // The application is provisioned (first run and link cases).
  void provisioned();
  // The page closes itself with this result (add-account mode: true or
  // false; a failed link: none).
  void closeRequested(QVariant result);

 private:
  void run(const std::function<void(std::function<void(Status)>)>& action);
  void showFailure(const AppError& error);
  void setSipLogin(bool on);

  ProvisioningService& provisioning_;
  Inputs inputs_;
  bool busy_ = false;
  bool starting_ = false;
  bool link_dialog_open_ = false;
  bool disposed_ = false;
  bool started_ = false;
  std::string failure_;
  ProviderSipLoginState* sip_login_ = nullptr;
};

}  // namespace quillon::ui
