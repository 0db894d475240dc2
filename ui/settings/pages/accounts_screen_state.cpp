/*
 * Keeps the accounts page's lists current and carries out what the user starts there. Snapshot
 * updates, a timer and finished actions start asynchronous reads; their answers replace the stored
 * snapshot, registration or XMPP data, and publish() then derives the rows and tells the view.
 * Answers check a QPointer first, since the page may be destroyed before they come, and change
 * nothing shown unless shown() holds. Generation counters drop overtaken reads, and running flags
 * keep polls and user actions from overlapping. start() has to run before any of the actions work,
 * and nothing restarts the page after dispose().
 */
#include "ui/settings/pages/accounts_screen_state.h"

#include <QDebug>
#include <QJSEngine>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "ui/domain/contact_identity.h"
#include "ui/l10n/app_localizations.h"
#include "ui/settings/onboarding/provider_sign_in_state.h"
#include "ui/settings/pages/settings_page_url.h"

namespace quillon::ui {
namespace {

// A missing key and a value that is not a string both give an empty text, so callers need no check
// of their own.
std::string text_of(const nlohmann::json& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A row id as a key part: integers as digits, texts as they are.
std::string id_text(const nlohmann::json& row) {
  const auto it = row.find("id");
  if (it == row.end()) return {};
  // The number 12 and the text "12" give the same id, and so the same row key, "xmpp-account-12".
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  return it->is_string() ? it->get<std::string>() : std::string();
}

// Nested arrays and objects travel as their JSON text: a list of 1 and 2 becomes the string
// "[1,2]".
QVariant json_to_variant(const nlohmann::json& value) {
  return QVariant::fromValue(QString::fromStdString(value.dump()));
}

QVariantMap row_to_map(const nlohmann::json& row) {
  QVariantMap map;
  for (auto it = row.begin(); it != row.end(); ++it) {
    const QString key = QString::fromStdString(it.key());
    const auto& v = it.value();
    // Integers are tested before numbers in general, because is_number() holds for them too and 5
    // would become a double. A null leaves its key out of the map.
    if (v.is_boolean()) map.insert(key, v.get<bool>());
    else if (v.is_number_integer()) map.insert(key, QVariant::fromValue<qint64>(v.get<int64_t>()));
    else if (v.is_number()) map.insert(key, v.get<double>());
    else if (v.is_string()) map.insert(key, QString::fromStdString(v.get<std::string>()));
    else if (!v.is_null()) map.insert(key, json_to_variant(v));
  }
  return map;
}

// The type is checked first because toBool() also converts other types: the number 1 would count
// as true. A page closed without a result counts as false.
bool is_true(const QVariant& result) { return result.typeId() == QMetaType::Bool && result.toBool(); }

// Whole-program tests read each new account row from standard output.
bool trace_rows() {
  // The environment is read once, at the first call; setting the variable later has no effect.
  static const bool on = qEnvironmentVariableIsSet("QV_ACCOUNTS_TRACE");
  return on;
}

}  // namespace

// inputs_ is declared before xmpp_service_, so it is already filled when the service takes its
// channel from it. The channel must not be null, as it is dereferenced here.
AccountsScreenState::AccountsScreenState(AccountsInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), xmpp_service_(*inputs_.channel) {
  timer_.setInterval(inputs_.poll);
  if (trace_rows()) {
    connect(this, &AccountsScreenState::changed, this, [this] {
      const QVariantList rows = account_rows();
      QVariantList shown = rows;
      // The dial-out id is compared along with the rows, so a new choice is printed even when no
      // row differs. Signals that change neither print nothing.
      shown.push_back(dial_out_value());
      if (shown == traced_rows_) return;
      traced_rows_ = shown;
      for (const QVariant& r : rows) {
        const QVariantMap row = r.toMap();
        std::printf("QV_ACCOUNTS id=%d status=%s code=%d dialout=%d\n", row.value("id").toInt(),
                    qPrintable(row.value("statusLabel").toString()), row.value("statusCode").toInt(), dial_out_value());
      }
      std::fflush(stdout);
    });
  }
  connect(&timer_, &QTimer::timeout, this, [this] {
    // Nobody waits on a tick, so its failure goes to the debug output.
    refreshRegistration([](const std::string& error) {
      qDebug().noquote() << "Accounts: registration refresh failed:" << QString::fromStdString(error);
    });
    // Registration is polled even under another page; refreshXmpp() itself skips the tick while
    // the page is covered.
    refreshXmpp();
  });
}

// The page's own dispose() lets go of the app's objects. A state it never
// disposed goes with the QML engine at exit, after them: it only stops what
// it runs itself.
AccountsScreenState::~AccountsScreenState() {
  disposed_ = true;
  timer_.stop();
}

void AccountsScreenState::start() {
  // A page disposed before its first start stays stopped, and a second call cannot connect the
  // signal twice.
  if (started_ || disposed_) return;
  started_ = true;
  refreshRegistration();
  timer_.start();
  // Connected before the first read, so an update that comes while that read runs starts another
  // one, whose higher generation wins.
  connect(inputs_.accounts, &NativeUiSnapshotRepository::snapshotUpdated, this, [this] {
    if (shown()) readSnapshot();
  });
  readSnapshot();
  loadXmpp([this, guard = QPointer(this), generation = ++xmpp_generation_](Result<nlohmann::json> r) {
    if (guard && generation == xmpp_generation_) replaceXmpp(std::move(r));
  });
}

void AccountsScreenState::dispose() {
  if (disposed_) return;
  // From here shown() is false, which is what makes answers still on their way leave the page as
  // it is.
  disposed_ = true;
  timer_.stop();
  if (inputs_.accounts) disconnect(inputs_.accounts, nullptr, this, nullptr);
}

void AccountsScreenState::setCovered(bool covered) {
  if (covered == covered_) return;
  // covered() also counts the pages this one opened, so clearing the flag under an open account
  // page leaves it true. Uncovering reads nothing at once; the next tick does.
  covered_ = covered;
  publish();
}

// Every change of state ends here. The dial-out items must be set before dial_out_ is updated,
// because dial_out_index() looks the chosen id up in that model and would otherwise give a place
// among the old items.
void AccountsScreenState::publish() {
  account_model_.setRows(account_rows());
  dial_out_model_.setRows(dial_out_items());
  xmpp_model_.setRows(xmpp_rows());
  if (flags_.update({loaded(), changing_account(), adding(), add_sheet_open(), add_sheet_xmpp(), covered()}))
    emit flagsChanged();
  if (dial_out_.update({dial_out_value(), dial_out_index(), dial_out_key(), dial_out_helper()})) emit dialOutChanged();
  emit changed();
}

void AccountsScreenState::readSnapshot() {
  // Each read takes the next number, and only the answer that still holds the newest one is used,
  // so a slow older read cannot bring back an old list.
  const int generation = ++snapshot_generation_;
  inputs_.accounts->metadata_snapshot([this, guard = QPointer(this), generation](const Outcome<UiSnapshot>& result) {
    // The list shown stays until a newer one arrives.
    if (!guard || !shown() || generation != snapshot_generation_ || !result.ok()) return;
    snapshot_ = result.value();
    publish();
  });
}

QVariantList AccountsScreenState::account_rows() const {
  QVariantList rows;
  if (!snapshot_) return rows;
  for (const SessionProfile& a : snapshot_->accounts) {
    const RegistrationStatusText status = registration_status_text(registration_, a, a.enabled);
    rows.push_back(QVariantMap{
        {"key", QStringLiteral("sip-account-%1").arg(a.id)},
        {"id", static_cast<int>(a.id)},
        {"title", QString::fromStdString(hosted_account_title(*snapshot_, a))},
        {"subtitle", QString::fromStdString(ui::tr("{arg0} · {arg1}", {{"arg0", a.username}, {"arg1", a.domain}}))},
        {"statusLabel", QString::fromStdString(status.label)},
        {"statusCode", static_cast<int>(status.code.value_or(0))},
    });
  }
  return rows;
}

// The marked account comes first, then a sole account, else none. With accounts 3 and 7, neither
// marked, nothing is chosen: dial_out_value() gives 0 and dial_out_index() -1.
std::optional<int64_t> AccountsScreenState::chosen_id() const {
  if (!snapshot_) return std::nullopt;
  const auto& accounts = snapshot_->accounts;
  const auto active = std::find_if(accounts.begin(), accounts.end(), [](const SessionProfile& a) { return a.active; });
  if (active != accounts.end()) return active->id;
  // One account is the dial-out account whether or not it is marked.
  if (accounts.size() == 1) return accounts.front().id;
  return std::nullopt;
}

QVariantList AccountsScreenState::dial_out_items() const {
  QVariantList items;
  if (!snapshot_) return items;
  for (const SessionProfile& a : snapshot_->accounts) {
    std::string text = hosted_account_title(*snapshot_, a);
    if (!a.enabled) text += " (" + ui::tr("Disabled") + ")";
    items.push_back(QVariantMap{{"id", static_cast<int>(a.id)}, {"text", QString::fromStdString(text)},
                                {"enabled", a.enabled}});
  }
  return items;
}

int AccountsScreenState::dial_out_value() const { return static_cast<int>(chosen_id().value_or(0)); }

int AccountsScreenState::dial_out_index() const {
  const std::optional<int64_t> id = chosen_id();
  return id ? dial_out_model_.indexOfKey(QString::number(*id)) : -1;
}

// The key changes when a change of account starts and again when it ends, even if the choice stays
// the same: "dial-out-7-false", "dial-out-7-true", then "dial-out-7-false" after a refused change.
QString AccountsScreenState::dial_out_key() const {
  return QStringLiteral("dial-out-%1-%2")
      .arg(dial_out_value())
      .arg(changing_account_ ? QStringLiteral("true") : QStringLiteral("false"));
}

QString AccountsScreenState::dial_out_helper() const {
  return changing_account_ ? QString::fromStdString(ui::tr("Changing account…")) : QString();
}

QVariantList AccountsScreenState::xmpp_rows() const {
  QVariantList rows;
  const auto accounts = xmpp_.is_object() ? xmpp_.find("accounts") : xmpp_.end();
  if (accounts == xmpp_.end()) return rows;
  for (const nlohmann::json& row : XmppService::rows(*accounts)) {
    const std::string name = text_of(row, "name");
    const std::string jid = text_of(row, "jid");
    const std::string state = text_of(row, "state");
    // The first of name and JID that is not blank becomes the title, else "XMPP". Trimming is only
    // for the test; the title keeps its spaces.
    const std::string title = !trimmed(name).empty() ? name : !trimmed(jid).empty() ? jid : "XMPP";
    const auto enabled = row.find("enabled");
    // Only a numeric 0 marks the row as off; a missing value or one that is not a number counts as
    // on.
    const bool on = enabled == row.end() || !enabled->is_number() || enabled->get<double>() != 0;
    rows.push_back(QVariantMap{
        {"key", QString::fromStdString("xmpp-account-" + id_text(row))},
        {"id", QString::fromStdString(id_text(row))},
        {"title", QString::fromStdString(title)},
        {"subtitle", QString::fromStdString(ui::tr("{arg0} · {arg1}", {{"arg0", jid}, {"arg1", state}}))},
        {"state", QString::fromStdString(state)},
        {"enabled", on},
    });
  }
  return rows;
}

void AccountsScreenState::refreshRegistration(std::function<void(const std::string&)> failed) {
  // One read at a time: a call made while one runs is dropped together with its failure handler.
  if (registration_running_) return;
  registration_running_ = true;
  SipAccountRegistration::load(*inputs_.channel, [this, guard = QPointer(this), failed = std::move(failed)](
                                                     std::optional<SipAccountRegistration> result) {
    if (!guard) return;
    try {
      // An equal answer is not published, so a quiet tick leaves the view alone. An empty answer
      // does replace a known registration.
      if (shown() && !(result == registration_)) {
        registration_ = std::move(result);
        publish();
      }
      registration_running_ = false;
    } catch (const std::exception& e) {
      // The flag is cleared on this path too; left set, it would make every later refresh return
      // at once.
      registration_running_ = false;
      if (!failed) throw;
      failed(e.what());
    }
  });
}

void AccountsScreenState::refreshXmpp() {
  if (xmpp_running_ || covered()) return;
  xmpp_running_ = true;
  loadXmpp([this, guard = QPointer(this)](Result<nlohmann::json> result) {
    if (!guard) return;
    // Cleared before the checks below, so that a failed poll does not block the next one.
    xmpp_running_ = false;
    // A failed poll keeps what is shown; the next tick tries again.
    if (!shown() || !result.ok()) return;
    // Raising the generation drops a start or reload read that is still running, so its answer
    // cannot overwrite the rows of this poll.
    ++xmpp_generation_;
    xmpp_ = std::move(result.value());
    publish();
  });
}

void AccountsScreenState::loadXmpp(std::function<void(Result<nlohmann::json>)> done) {
  xmpp_service_.snapshot(std::move(done));
}

// Takes the answers of start() and reload(). Unlike a failed poll, a failure here clears the rows.
void AccountsScreenState::replaceXmpp(Result<nlohmann::json> result) {
  if (!shown()) return;
  // A snapshot that cannot be read leaves the section empty.
  xmpp_ = result.ok() ? std::move(result.value()) : nlohmann::json::object();
  publish();
}

// Only the XMPP rows are asked for here. The SIP rows follow through readSnapshot() when the
// repository signals an update.
void AccountsScreenState::reload() {
  if (!shown()) return;
  inputs_.accounts->invalidate();
  loadXmpp([this, guard = QPointer(this), generation = ++xmpp_generation_](Result<nlohmann::json> r) {
    if (guard && generation == xmpp_generation_) replaceXmpp(std::move(r));
  });
}

void AccountsScreenState::chooseDialOut(int id) {
  if (!shown() || changing_account_ || !snapshot_) return;
  // A sole account counts as chosen even when it is not marked, so picking it sends no request.
  if (chosen_id() == id) return;
  const auto& accounts = snapshot_->accounts;
  const auto it = std::find_if(accounts.begin(), accounts.end(), [id](const SessionProfile& a) { return a.id == id; });
  // A disabled account's item cannot be chosen.
  if (it == accounts.end() || !it->enabled) return;
  setActive(id);
}

void AccountsScreenState::setActive(int64_t id) {
  // Set and published before the request, so the page shows the change as running and
  // chooseDialOut() and openAccount() refuse until the answer clears it. The value shown stays
  // that of the last snapshot meanwhile.
  changing_account_ = true;
  publish();
  inputs_.accounts->set_active_account(id, [this, guard = QPointer(this)](const Outcome<Done>& result) {
    if (!guard) return;
    if (!result.ok() && shown()) {
      const UiError& error = result.error();
      // Only a platform error with a text is shown in its own words; other failures get the
      // general sentence.
      const bool coded = error.kind == UiError::Kind::kPlatform && !error.message.empty();
      reload();
      refreshRegistration();
      inputs_.messenger->show(
          QString::fromStdString(ui::tr(coded ? error.message : "Unable to change the dial-out account")));
    } else if (result.ok()) {
      reload();
      refreshRegistration();
    }
    if (!shown()) return;
    changing_account_ = false;
    publish();
  });
}

void AccountsScreenState::push(const QString& route, const QVariantMap& properties,
                               std::function<void(QVariant)> done) {
  // Counted rather than flagged, so covered() holds until the last opened page has closed. The
  // pusher has to answer once for each page, or the count would be off.
  ++open_pages_;
  inputs_.push(route, properties, [guard = QPointer(this), done = std::move(done)](QVariant result) {
    if (!guard) return;
    // Lowered before done runs, so whatever done publishes no longer counts the closed page.
    --guard->open_pages_;
    done(std::move(result));
  });
}

void AccountsScreenState::openAccount(int id) {
  if (!shown() || changing_account_ || !snapshot_) return;
  const auto& accounts = snapshot_->accounts;
  const auto it = std::find_if(accounts.begin(), accounts.end(), [id](const SessionProfile& a) { return a.id == id; });
  if (it == accounts.end()) return;
  push(QStringLiteral("/sip-account"),
       {{"qml", settings_page_url("SipAccountDetailsScreen")}, {"account", profile_to_map(*it)}},
       [this, guard = QPointer(this)](QVariant result) {
         // Only a delete closes the page with true; on/off changes arrive as snapshot updates.
         if (guard && shown() && is_true(result)) reload();
       });
}

void AccountsScreenState::openXmppAccount(const QString& id) {
  if (!shown()) return;
  const auto accounts = xmpp_.is_object() ? xmpp_.find("accounts") : xmpp_.end();
  if (accounts == xmpp_.end()) return;
  for (const nlohmann::json& row : XmppService::rows(*accounts)) {
    // Ids are compared as the texts xmpp_rows() gave out, so integer and text ids both find their
    // row.
    if (QString::fromStdString(id_text(row)) != id) continue;
    push(QStringLiteral("/xmpp-account"),
         {{"qml", settings_page_url("XmppAccountScreen")}, {"account", row_to_map(row)}, {"defaultDomain", QString()}},
         [this, guard = QPointer(this)](QVariant result) {
           if (guard && shown() && is_true(result)) reload();
         });
    return;
  }
}

void AccountsScreenState::add() {
  if (!shown() || adding_) return;
  // Stays set through the read, the sheet and the page opened from it, until finishAdd(); a second
  // press in between does nothing.
  adding_ = true;
  publish();
  loadXmpp([this, guard = QPointer(this)](Result<nlohmann::json> result) {
    if (!guard || !shown()) return;
    if (!result.ok()) {
      addFailed(result.error());
      return finishAdd();
    }
    sheet_snapshot_ = std::move(result.value());
    const auto enabled = sheet_snapshot_.is_object() ? sheet_snapshot_.find("xmppEnabled") : sheet_snapshot_.end();
    // The sheet offers XMPP only when the fresh snapshot holds a boolean true; a missing key or
    // another type counts as off.
    sheet_xmpp_ = enabled != sheet_snapshot_.end() && enabled->is_boolean() && enabled->get<bool>();
    sheet_open_ = true;
    publish();
  });
}

// Each way out after the sheet closes has to reach finishAdd(), at once or when the opened page
// closes; otherwise adding_ would stay set and add() would refuse from then on.
void AccountsScreenState::answerAddSheet(const QString& choice) {
  if (!shown() || !sheet_open_) return;
  sheet_open_ = false;
  publish();
  auto closed = [this, guard = QPointer(this)](QVariant result) {
    if (!guard || !shown()) return;
    if (is_true(result)) reload();
    finishAdd();
  };
  if (choice == QLatin1String("QR")) {
    // Kept in a member because the sign-in state made later holds only a reference to the service.
    // Each QR choice replaces the one before.
    add_provisioning_ = inputs_.add_provisioning ? inputs_.add_provisioning() : nullptr;
    if (!add_provisioning_) {
      addFailed(AppError::of(AppError::Kind::kOther, "Adding accounts is not available."));
      return finishAdd();
    }
    return push(QStringLiteral("/add-account"),
                {{"qml", QString::fromLatin1(kAddAccountSignInPage)},
                 {"provisioning", QVariant::fromValue<QObject*>(this)},
                 {"addAccountMode", true},
                 {"pushed", true}},
                closed);
  }
  if (choice == QLatin1String("XMPP") && sheet_xmpp_) {
    return push(QStringLiteral("/xmpp-account"),
                {{"qml", settings_page_url("XmppAccountScreen")},
                 {"account", QVariant()},
                 {"defaultDomain", QString::fromStdString(text_of(sheet_snapshot_, "domain"))}},
                closed);
  }
  // Reached by a dismissed sheet, an unknown answer, and "XMPP" when the sheet did not offer it.
  finishAdd();
}

QObject* AccountsScreenState::makeSignInState(const QString& setupLink, bool pushed) {
  // Null until a QR choice has obtained a service.
  if (!add_provisioning_) return nullptr;
  auto* state = new ProviderSignInState(*add_provisioning_, {.setup_link = setupLink.toStdString(),
                                                             .add_account_mode = true,
                                                             .open_link_dialog = true,
                                                             .pushed = pushed});
  // The state has no parent, so the QML engine may collect it once no script or property refers to
  // it. The service it refers to must live at least as long.
  QJSEngine::setObjectOwnership(state, QJSEngine::JavaScriptOwnership);
  return state;
}

void AccountsScreenState::addFailed(const AppError& error) {
  // The error's own text is shown only for a platform error that has one.
  const bool coded = error.kind == AppError::Kind::kPlatform && !error.message.empty();
  inputs_.messenger->show(QString::fromStdString(coded ? error.message : "Unable to complete the XMPP action."));
}

void AccountsScreenState::finishAdd() {
  if (!shown()) return;
  adding_ = false;
  publish();
}

}  // namespace quillon::ui
