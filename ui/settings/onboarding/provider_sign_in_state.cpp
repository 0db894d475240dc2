/*
 * Holds the state behind the provider sign-in page and its SIP login step and passes the work to
 * the provisioning service. A sign-in, a setup link and a link typed in the dialog share one path,
 * which stays busy until the service answers and then shows a failure, opens the SIP login step or
 * completes the page. That step reports back through two callbacks, one for success and one for
 * going back. Handlers of the page's signals may destroy it, so code that goes on after completing
 * checks a guard, and late replies are dropped once the page is disposed.
 */
#include "ui/settings/onboarding/provider_sign_in_state.h"

#include <algorithm>

#include "ui/platform/user_facing_error.h"
#include "ui/settings/provisioning_service.h"

namespace quillon::ui {
namespace {

// The form's own height, which the offset centres.
constexpr double kFormHeight = 411;

std::string trimmed(const QString& text) { return text.trimmed().toStdString(); }

// Only errors with this code carry a message of the service that is shown to the user as it is.
bool is_provisioning_error(const AppError& error) {
  return error.kind == AppError::Kind::kOther && error.code == "provisioning";
}

}  // namespace

double onboardingFormTopOffset(double available_height, double reserved) {
  // For a height of 611 with 80 reserved, (611 - 411 - 80) / 2 + 16 gives 76. A negative remainder
  // counts as zero, so the offset never falls below 16.
  return std::max(16.0, std::max(0.0, (available_height - kFormHeight - reserved) / 2) + 16);
}

std::string provisioningFailureText(const AppError& error) {
  return is_provisioning_error(error) ? error.message : userFacingError(error);
}

ProviderSignInState::ProviderSignInState(ProvisioningService& provisioning, Inputs inputs, QObject* parent)
    : QObject(parent), provisioning_(provisioning), inputs_(std::move(inputs)) {
  // Set here and not in start(), so that a page opened by a link does not show its form first.
  starting_ = !inputs_.setup_link.empty();
}

ProviderSignInState::~ProviderSignInState() { dispose(); }

void ProviderSignInState::start() {
  // Runs once, so a second call can neither repeat the link nor reopen the dialog.
  if (disposed_ || started_) return;
  started_ = true;
  if (inputs_.add_account_mode && inputs_.open_link_dialog) return openLinkDialog();
  if (inputs_.setup_link.empty()) {
    provisioning_.restoreProviderSetup([guard = QPointer(this)](Result<bool> restored) {
      // A failed restore leaves the form.
      if (!guard || guard->disposed_ || !restored.ok() || !restored.value()) return;
      guard->setSipLogin(true);
    });
    return;
  }
  const std::string link = inputs_.setup_link;
  run([this, link](auto done) { provisioning_.provisionWithQrCode(link, std::move(done)); });
}

void ProviderSignInState::continueSignIn(const QString& provider_id, const QString& password) {
  // An open dialog blocks this too, because closing it with a link starts a run of its own.
  if (disposed_ || busy_ || link_dialog_open_) return;
  // The service validates; the password goes as typed.
  run([this, id = trimmed(provider_id), pw = password.toStdString()](auto done) {
    provisioning_.signInProvider(id, pw, std::move(done));
  });
}

void ProviderSignInState::openLinkDialog() {
  if (disposed_ || busy_ || link_dialog_open_) return;
  link_dialog_open_ = true;
  emit changed();
}

void ProviderSignInState::closeLinkDialog(const QString& text) {
  if (disposed_ || !link_dialog_open_) return;
  // Closed before run(), so the dialog is gone by the time the page turns busy.
  link_dialog_open_ = false;
  emit changed();
  const std::string value = trimmed(text);
  if (!value.empty()) {
    run([this, value](auto done) { provisioning_.provisionWithQrCode(value, std::move(done)); });
  } else if (inputs_.add_account_mode) {
    // Without add-account mode an empty answer just returns to the form.
    emit closeRequested(false);
  }
}

// The action receives the callback that ends the run and must call it, or the page stays busy.
// Callers check busy_ themselves; nothing here stops a second run.
void ProviderSignInState::run(const std::function<void(std::function<void(Status)>)>& action) {
  busy_ = true;
  emit changed();
  action([guard = QPointer(this)](Status status) {
    if (!guard || guard->disposed_) return;
    if (!status.ok()) return guard->showFailure(status.error());
    // Success with a setup still pending means that the provider wants the SIP login first, so the
    // page is not complete yet.
    if (guard->provisioning_.pendingSetup()) {
      guard->busy_ = false;
      guard->starting_ = false;
      guard->setSipLogin(true);
      return;
    }
    guard->complete();
    // Checked again because a handler of the signals sent by complete() may have deleted or
    // disposed the page.
    if (guard && !guard->disposed_) {
      guard->busy_ = false;
      emit guard->changed();
    }
  });
}

void ProviderSignInState::showFailure(const AppError& error) {
  starting_ = false;
  failure_ = provisioningFailureText(error);
  // Busy until the failure page is closed.
  emit changed();
}

void ProviderSignInState::cancel() {
  if (disposed_ || busy_ || link_dialog_open_ || !inputs_.pushed) return;
  // False tells the opener of an add-account page that nothing was added; otherwise there is no
  // result.
  emit closeRequested(inputs_.add_account_mode ? QVariant(false) : QVariant());
}

void ProviderSignInState::dismissFailure() {
  if (disposed_ || failure_.empty()) return;
  failure_.clear();
  busy_ = false;
  emit changed();
  // A link that failed returns the user to where it arrived.
  if (!inputs_.setup_link.empty() && !inputs_.add_account_mode && inputs_.pushed) emit closeRequested(QVariant());
}

void ProviderSignInState::complete() {
  if (disposed_) return;
  QPointer guard(this);
  if (!inputs_.add_account_mode) emit provisioned();
  // The guard is tested first, since a handler of provisioned() may have deleted this object and
  // inputs_ with it.
  if (guard && inputs_.add_account_mode && !disposed_) emit closeRequested(true);
}

// The form comes back only after the service has dropped the pending setup.
void ProviderSignInState::backFromSipLogin() {
  provisioning_.cancelProviderSetup([guard = QPointer(this)] {
    if (guard && !guard->disposed_) guard->setSipLogin(false);
  });
}

void ProviderSignInState::setSipLogin(bool on) {
  if (on == (sip_login_ != nullptr)) {
    // Nothing to switch, but run() may have just cleared busy_ and starting_ without a signal of
    // its own, so the view is told here.
    emit changed();
    return;
  }
  if (on) {
    sip_login_ = new ProviderSipLoginState(
        provisioning_,
        [guard = QPointer(this)] {
          if (guard) guard->complete();
        },
        [guard = QPointer(this)] {
          if (guard) guard->backFromSipLogin();
        },
        this);
  } else {
    sip_login_->dispose();
    // Deletion is deferred because the call can come from the login state's own back(), which
    // would still be running.
    sip_login_->deleteLater();
    sip_login_ = nullptr;
  }
  emit changed();
}

void ProviderSignInState::dispose() {
  disposed_ = true;
  // The login step shares the page's end, so its pending save is ignored as well.
  if (sip_login_) sip_login_->dispose();
}

// Fields and logo are read once from the service, so the pending setup must exist before this
// object is built.
ProviderSipLoginState::ProviderSipLoginState(ProvisioningService& provisioning, std::function<void()> completed,
                                             std::function<void()> back, QObject* parent)
    : QObject(parent),
      provisioning_(provisioning),
      completed_(std::move(completed)),
      back_(std::move(back)),
      login_fields_(provisioning.providerLoginFields()),
      logo_url_(QString::fromStdString(provisioning.providerLogoUrl())) {}

void ProviderSipLoginState::save(const QString& username, const QString& password, const QString& auth_username,
                                 const QString& domain) {
  if (disposed_ || saving_) return;
  // A password of blanks counts as given.
  if (username.trimmed().isEmpty() || password.isEmpty()) {
    error_ = "Enter your SIP username and password.";
    emit changed();
    return;
  }
  saving_ = true;
  error_.clear();
  emit changed();
  // The service takes the authentication name first and the user name last, unlike save(). All
  // four are strings, so a mix-up would still compile.
  provisioning_.completeProviderSetup(
      auth_username.toStdString(), password.toStdString(), domain.toStdString(), username.toStdString(),
      [guard = QPointer(this)](Status status) {
        if (!guard || guard->disposed_) return;
        if (status.ok()) {
          guard->saving_ = false;
          emit guard->changed();
          // Not awaited: it navigates away.
          if (guard->completed_) guard->completed_();
          return;
        }
        guard->error_ = is_provisioning_error(status.error()) ? status.error().message
                                                                : "Unable to save this SIP account. Please try again.";
        guard->saving_ = false;
        emit guard->changed();
      });
}

void ProviderSipLoginState::back() {
  // Going back during a save would cancel the setup that is being completed.
  if (disposed_ || saving_) return;
  if (back_) back_();
}

}  // namespace quillon::ui
