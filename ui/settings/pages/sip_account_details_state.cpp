/*
 * Keeps the values shown for one SIP account current and carries out switching it on or off and
 * deleting it. Until start() has run, and again after dispose(), shown() is false and profile
 * reads, user actions and late results are dropped. Two reads feed the page: a registration load
 * repeated by the timer, and a snapshot read started by snapshotUpdated or by a finished on/off
 * change. Their replies check a QPointer before they touch the state, which may be gone by then.
 * loading_, changing_enabled_ and deleting_ make up busy(), which holds back switching, saving and
 * cancelling.
 */
#include "ui/settings/pages/sip_account_details_state.h"

#include <QPointer>
#include <QUrl>

#include "ui/domain/contact_identity.h"
#include "ui/l10n/app_localizations.h"
#include "ui/settings/pages/settings_page_url.h"

namespace quillon::ui {

// The on/off state is tested before the registration, so an account that failed with 401 reads
// "Disabled" without a code once it is off.
RegistrationStatusText registration_status_text(const std::optional<SipAccountRegistration>& registration,
                                                const SessionProfile& account, bool enabled) {
  if (!enabled) return {"Disabled", std::nullopt};
  if (!registration) return {"Status unavailable", std::nullopt};
  const RegistrationAccount who{account.id, enabled, account.active};
  return {registration->labelFor(who), registration->errorCodeFor(who)};
}

std::string domain_with_port(const SessionProfile& account) {
  const std::string domain = trimmed(account.domain);
  if (domain.empty() || account.sip_port <= 0) return domain;
  // The scheme is there only to let QUrl find a port: "pbx.example:5080" keeps its 5080 even if
  // sip_port is 5060. port() is -1 when the text has none.
  const QUrl url(QStringLiteral("sip://") + QString::fromStdString(domain), QUrl::StrictMode);
  if (url.isValid() && url.port() != -1) return domain;
  // Colons without a leading bracket mean an IPv6 literal, whose last group would run into the
  // port: fe80::1 with 5060 becomes [fe80::1]:5060.
  const bool bare_ipv6 = domain.find(':') != std::string::npos && domain.front() != '[';
  return (bare_ipv6 ? "[" + domain + "]" : domain) + ":" + std::to_string(account.sip_port);
}

QVariantMap profile_to_map(const SessionProfile& a) {
  return {{"id", QVariant::fromValue<qint64>(a.id)},
          {"name", QString::fromStdString(a.name)},
          {"username", QString::fromStdString(a.username)},
          {"domain", QString::fromStdString(a.domain)},
          {"transport", QString::fromStdString(a.transport)},
          {"sipPort", QVariant::fromValue<qint64>(a.sip_port)},
          {"enabled", a.enabled},
          {"active", a.active}};
}

// Missing keys give 0 or an empty string, except that enabled defaults to true and transport keeps
// what SessionProfile starts with.
SessionProfile profile_from_map(const QVariantMap& map) {
  SessionProfile a;
  a.id = map.value("id").toLongLong();
  a.name = map.value("name").toString().toStdString();
  a.username = map.value("username").toString().toStdString();
  a.domain = map.value("domain").toString().toStdString();
  if (map.contains("transport")) a.transport = map.value("transport").toString().toStdString();
  a.sip_port = map.value("sipPort").toLongLong();
  a.enabled = map.value("enabled", true).toBool();
  a.active = map.value("active").toBool();
  return a;
}

SipAccountDetailsState::SipAccountDetailsState(SipAccountDetailsInputs inputs, SessionProfile account,
                                               QObject* parent)
    : QObject(parent),
      inputs_(std::move(inputs)),
      account_(account),
      latest_(account),
      title_name_(account.name),
      account_name_(account.name),
      username_(account.username),
      domain_(domain_with_port(account)),
      transport_(account.transport.empty() ? "TLS" : account.transport),
      enabled_(account.enabled) {
  timer_.setInterval(inputs_.poll);
  connect(&timer_, &QTimer::timeout, this, &SipAccountDetailsState::refreshRegistration);
}

// The page's own dispose() lets go of the app's objects. A state it never
// disposed goes with the QML engine at exit, after them: it only stops what
// it runs itself.
SipAccountDetailsState::~SipAccountDetailsState() {
  disposed_ = true;
  timer_.stop();
}

// started_ is set first because refreshProfile() does nothing while shown() is false. Both reads
// run at once, so the page doesn't wait for the first timer tick.
void SipAccountDetailsState::start() {
  if (started_ || disposed_) return;
  started_ = true;
  refreshRegistration();
  timer_.start();
  inputs_.accounts->invalidate();
  connect(inputs_.accounts, &NativeUiSnapshotRepository::snapshotUpdated, this,
          &SipAccountDetailsState::refreshProfile);
  refreshProfile();
}

void SipAccountDetailsState::dispose() {
  if (disposed_) return;
  disposed_ = true;
  timer_.stop();
  if (inputs_.accounts) disconnect(inputs_.accounts, nullptr, this, nullptr);
}

QString SipAccountDetailsState::title() const {
  return QString::fromStdString(title_name_.empty() ? ui::tr("SIP login") : title_name_);
}

// The id and active flag come from the last snapshot read, but on/off is the page's own value,
// which a successful change updates before the reread.
RegistrationStatusText SipAccountDetailsState::status() const {
  return registration_status_text(registration_, latest_, enabled_);
}

void SipAccountDetailsState::refreshProfile() {
  if (!shown() || deleting_ || changing_enabled_) return;
  // Each read takes a new number, and a reply with an older one is dropped, so overlapping reads
  // can't put back older values or end loading_ early.
  const int generation = ++refresh_generation_;
  loading_ = true;
  emit changed();
  inputs_.accounts->metadata_snapshot([this, guard = QPointer(this), generation](const Outcome<UiSnapshot>& result) {
    if (!guard || !shown() || generation != refresh_generation_) return;
    if (result.ok()) {
      const UiSnapshot& snapshot = result.value();
      // Set even when the account is no longer in the snapshot; the other values then stay as last
      // read.
      no_hosted_profile_ = snapshot.hosted_profiles.empty();
      for (const SessionProfile& found : snapshot.accounts) {
        if (found.id != account_.id) continue;
        // A value moves on only where the page still shows the last one read.
        auto follow = [](std::string& field, const std::string& before, const std::string& now) {
          if (field == before && now != field) field = now;
        };
        follow(account_name_, latest_.name, found.name);
        follow(username_, latest_.username, found.username);
        // Compared in the displayed form, port included, because domain_ holds "pbx.example:5070"
        // and not the bare domain.
        follow(domain_, domain_with_port(latest_), domain_with_port(found));
        if (transport_ == latest_.transport) transport_ = found.transport;
        enabled_ = found.enabled;
        // Must come after the comparisons above, which need the previous snapshot's values.
        latest_ = found;
        title_name_ = hosted_account_title(snapshot, found);
        break;
      }
    }
    loading_ = false;
    emit changed();
  });
}

void SipAccountDetailsState::refreshRegistration() {
  // A load slower than the poll interval makes later ticks do nothing, so loads never overlap.
  if (registration_running_) return;
  registration_running_ = true;
  SipAccountRegistration::load(*inputs_.channel, [this, guard = QPointer(this)](
                                                     std::optional<SipAccountRegistration> result) {
    if (!guard) return;
    registration_running_ = false;
    // An unchanged result emits nothing, so a steady registration doesn't make the bindings
    // reevaluate on every poll.
    if (!shown() || result == registration_) return;
    registration_ = std::move(result);
    emit changed();
  });
}

void SipAccountDetailsState::setEnabled(bool enabled) {
  if (!shown() || busy()) return;
  changing_enabled_ = true;
  emit changed();
  inputs_.accounts->set_account_enabled(account_.id, enabled, [this, guard = QPointer(this), enabled](
                                                                  const Outcome<Done>& result) {
    if (!guard || !shown()) return;
    if (result.ok()) {
      enabled_ = enabled;
    } else {
      const UiError& error = result.error();
      // Only a platform error with a text of its own is shown as it came; the rest get the general
      // sentence.
      const bool coded = error.kind == UiError::Kind::kPlatform && !error.message.empty();
      inputs_.messenger->show(
          QString::fromStdString(ui::tr(coded ? error.message : "Unable to update this SIP account.")));
    }
    // Cleared before refreshProfile(), which returns at once while a change is running.
    changing_enabled_ = false;
    emit changed();
    // A failed change shows the stored state again.
    refreshProfile();
  });
}

void SipAccountDetailsState::remove() {
  if (!shown() || deleting_) return;
  inputs_.dialogs->confirmDestructive(
      "Delete account?", ui::tr("Remove {arg0} from this device?", {{"arg0", account_.name}}), "Cancel", "Delete",
      [this, guard = QPointer(this)](bool yes) {
        // Checked again because the answer comes later: the page may have closed, or another
        // confirmation may already have started the delete.
        if (!yes || !guard || !shown() || deleting_) return;
        deleting_ = true;
        emit changed();
        inputs_.accounts->delete_account(account_.id, [this, guard](const Outcome<Done>& result) {
          if (!guard || !shown()) return;
          if (result.ok()) {
            emit closeRequested(true);
            return;
          }
          deleting_ = false;
          emit changed();
          inputs_.messenger->show(QString::fromStdString(ui::tr("Unable to delete this SIP account.")));
        });
      });
}

// The invalid QVariant lets the opener tell this close from a delete, which passes true.
void SipAccountDetailsState::save() {
  // Nothing here can be edited, so nothing is written.
  if (shown() && !busy()) emit closeRequested(QVariant());
}

void SipAccountDetailsState::cancel() {
  if (shown() && !busy()) emit closeRequested(QVariant());
}

void SipAccountDetailsState::openAdvanced() {
  if (!shown() || !inputs_.push) return;
  inputs_.push(QStringLiteral("/advanced-sip"),
               {{"qml", settings_page_url("AdvancedSipScreen")}, {"accountId", QVariant::fromValue<qint64>(account_.id)}},
               [](QVariant) {});
}

}  // namespace quillon::ui
