/*
 * Holds the form for adding or editing one XMPP account: it fills the fields from a row or from
 * defaults, checks them, and sends the save or delete command. Every change but typed text goes
 * through publish(), which refreshes the field models and then emits the signals. While saving_ is
 * set, edits, a second command and leaving are refused; a failed reply clears it, a successful one
 * asks to close. For an account with an id, a timer started by start() keeps the connection state
 * current.
 */
#include "ui/xmpp/xmpp_account_screen_state.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <charconv>
#include <cstdio>

#include "ui/l10n/app_localizations.h"

namespace quillon::ui {

namespace {

using Json = nlohmann::json;

// One row of the form; the key names both the member of the account row and the entry in fields_
// and errors_.
struct FieldSpec {
  const char* key;
  const char* label;
  const char* kind;
  bool advanced;
};

// The order here is the order on the screen, within the basic and the advanced group.
constexpr FieldSpec kFields[] = {
    {"name", "Account name", "text", false},       {"jid", "Username or JID", "text", false},
    {"password", "Password", "secret", false},     {"domain", "Domain", "text", false},
    {"server", "Server", "text", true},            {"port", "Port", "number", true},
    {"resource", "Resource", "text", true},        {"displayName", "Display name", "text", true},
    {"priority", "Priority", "number", true},
};

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// A member as the text of its field: texts as they are, numbers in decimal.
std::optional<std::string> member_text(const Json& row, const char* key) {
  // Null counts as missing, so the caller's default applies; an empty text is a value and stays
  // empty.
  const auto it = row.find(key);
  if (it == row.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
  if (it->is_boolean()) return it->get<bool>() ? "1" : "0";
  return it->dump();
}

// Missing members count as on; 0 and false switch off.
bool not_zero(const Json& row, const char* key) {
  // The text "0" is neither number nor boolean and therefore counts as on.
  const auto it = row.find(key);
  return it == row.end() || !(*it == Json(0) || *it == Json(false));
}

// The whole text must be a number: " 5222 " gives 5222, while "52x", "+" and an empty text give
// nothing.
std::optional<long> whole_number(const std::string& text) {
  const std::string t = trimmed(text);
  if (t.empty()) return std::nullopt;
  long value = 0;
  // std::from_chars takes no leading plus, so it is skipped by hand.
  const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(begin, t.data() + t.size(), value);
  // A rest after the digits, an overflow or a lone plus all count as no number.
  if (ec != std::errc() || end != t.data() + t.size() || begin == t.data() + t.size()) return std::nullopt;
  return value;
}

}  // namespace

// Turns a map from the QML side into a JSON row. Values of other types, such as lists or invalid
// ones, are left out, so the row reads as if the member were missing.
nlohmann::json xmpp_row_from_map(const QVariantMap& map) {
  Json row = Json::object();
  for (auto it = map.begin(); it != map.end(); ++it) {
    const QVariant& v = it.value();
    const std::string key = it.key().toStdString();
    switch (v.typeId()) {
      case QMetaType::Bool: row[key] = v.toBool(); break;
      case QMetaType::Int:
      case QMetaType::LongLong:
      case QMetaType::UInt:
      case QMetaType::ULongLong: row[key] = v.toLongLong(); break;
      case QMetaType::Double: {
        const double d = v.toDouble();
        // A whole number may arrive as a double. 4.0 becomes the integer 4; as a double it would
        // fail the integer test on "id" and the account would be taken for a new one.
        if (d == static_cast<double>(static_cast<int64_t>(d))) row[key] = static_cast<int64_t>(d);
        else row[key] = d;
        break;
      }
      case QMetaType::QString: row[key] = v.toString().toStdString(); break;
      default: break;
    }
  }
  return row;
}

// No row means a new account, which starts enabled. The defaults also fill members that an
// existing row lacks: a row without a port shows 5222.
XmppAccountScreenState::XmppAccountScreenState(XmppAccountScreenInputs inputs, std::optional<nlohmann::json> row,
                                               std::string default_domain, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), service_(*inputs_.channel), row_(std::move(row)) {
  const Json empty = Json::object();
  const Json& r = row_ && row_->is_object() ? *row_ : empty;
  const std::map<std::string, std::string> defaults = {{"domain", default_domain}, {"port", "5222"}, {"priority", "5"}};
  for (const auto& spec : kFields) {
    const auto fallback = defaults.find(spec.key);
    fields_[spec.key] = member_text(r, spec.key).value_or(fallback != defaults.end() ? fallback->second : "");
  }
  fields_["password"].clear();  // never carried by the row
  // Without an integer id the account has no status to ask for, and a save sends id 0.
  if (const auto it = r.find("id"); it != r.end() && it->is_number_integer()) id_ = it->get<int64_t>();
  has_password_ = r.contains("hasPassword") && r["hasPassword"] == Json(1);
  enabled_ = !row_ || not_zero(r, "enabled");
  saved_enabled_ = enabled_;
  tls_ = not_zero(r, "useTLS");
  verify_ = not_zero(r, "verifyCert");
  push_ = not_zero(r, "pushEnabled");
  if (const auto it = r.find("state"); it != r.end() && it->is_string()) connection_state_ = it->get<std::string>();
  timer_.setInterval(inputs_.poll);
  connect(&timer_, &QTimer::timeout, this, &XmppAccountScreenState::refreshStatus);
  connect(this, &XmppAccountScreenState::changed, this, &XmppAccountScreenState::trace);
  publish();
}

// Writes the form's state to stdout when the environment variable is set. The password appears
// only as "set" or empty, never as its text.
void XmppAccountScreenState::trace() {
  static const bool on = qEnvironmentVariableIsSet("QV_PAGE_TRACE");
  if (!on || !shown()) return;
  std::string text = "QV_XMPP_ACCOUNT id=" + (id_ ? std::to_string(*id_) : std::string("new")) +
                     " state=" + connection_state_ + " saving=" + (saving_ ? "1" : "0") +
                     " advanced=" + (advanced_ ? "1" : "0") + " error=" + error_;
  for (const auto& spec : kFields) {
    const std::string value = field(spec.key);
    text += std::string(" ") + spec.key + "=" + (std::string(spec.key) == "password" ? (value.empty() ? "" : "set") : value);
  }
  text += "\n";
  // publish() can run without a change that shows here; a line equal to the last one is not
  // repeated.
  if (text == traced_) return;
  traced_ = text;
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// Works once, and not after dispose(). The first status request is made directly, because the
// timer would bring it only after a full interval.
void XmppAccountScreenState::start() {
  if (started_ || disposed_) return;
  started_ = true;
  trace();
  // An account not yet saved has no connection state, so it is not polled.
  if (!id_) return;
  refreshStatus();
  timer_.start();
}

void XmppAccountScreenState::dispose() {
  disposed_ = true;
  timer_.stop();
}

QVariantList XmppAccountScreenState::fields() const {
  QVariantList out;
  for (const auto& spec : kFields) {
    const bool secret_help = std::string(spec.key) == "password" && has_password_;
    out.push_back(QVariantMap{
        {"key", QString::fromLatin1(spec.key)},
        {"label", QString::fromStdString(ui::tr(spec.label))},
        {"text", QString::fromStdString(field(spec.key))},
        {"error", QString::fromStdString(field_error(spec.key))},
        {"kind", QString::fromLatin1(spec.kind)},
        {"advanced", spec.advanced},
        {"help", secret_help ? QString::fromStdString(ui::tr("Leave blank to keep the saved password")) : QString()},
    });
  }
  return out;
}

// Brings models and signals in line with the members, so call it after changing them. The narrower
// signals go out only when their group reports a change, while changed() goes out each time. The
// models are set first, so a listener finds the new rows.
void XmppAccountScreenState::publish() {
  QVariantList basic, advanced;
  for (const QVariant& row : fields()) (row.toMap().value("advanced").toBool() ? advanced : basic).push_back(row);
  field_model_.setRows(basic);
  advanced_field_model_.setRows(advanced);
  if (flags_.update({enabled_, tls_, verify_, saving_, advanced_})) emit flagsChanged();
  if (texts_.update({error_text()})) emit textsChanged();
  if (status_.update({connection_state()})) emit statusChanged();
  emit changed();
}

std::string XmppAccountScreenState::field(const std::string& key) const {
  const auto it = fields_.find(key);
  return it == fields_.end() ? std::string() : it->second;
}

std::string XmppAccountScreenState::field_error(const std::string& key) const {
  const auto it = errors_.find(key);
  return it == errors_.end() ? std::string() : it->second;
}

// Does not publish: the field models keep their rows while the user types, and the next publish()
// carries the new text. Unknown keys are ignored, so fields_ never grows beyond the table.
void XmppAccountScreenState::setField(const QString& key, const QString& text) {
  const std::string k = key.toStdString();
  if (!fields_.count(k) || saving_) return;
  fields_[k] = text.toStdString();
  trace();
}

void XmppAccountScreenState::setAccountEnabled(bool on) {
  if (saving_ || enabled_ == on) return;
  enabled_ = on;
  publish();
}

void XmppAccountScreenState::setUseTls(bool on) {
  if (saving_ || tls_ == on) return;
  tls_ = on;
  publish();
}

void XmppAccountScreenState::setVerifyCert(bool on) {
  if (saving_ || verify_ == on) return;
  verify_ = on;
  publish();
}

// Allowed during a save too, as it only changes what is shown and not what is sent.
void XmppAccountScreenState::toggleAdvanced() {
  advanced_ = !advanced_;
  publish();
}

// Rebuilds errors_ from scratch, so a corrected field loses its message at the next save. Port
// "70000" is above 65535 and fails; so does an empty port, which is no number.
bool XmppAccountScreenState::check() {
  errors_.clear();
  auto required = [&](const char* key, const char* label) {
    if (trimmed(field(key)).empty()) errors_[key] = ui::tr("Enter {arg0}", {{"arg0", label}});
  };
  auto ranged = [&](const char* key, const char* label, long low, long high) {
    const auto n = whole_number(field(key));
    if (!n || *n < low || *n > high) errors_[key] = ui::tr("Enter a valid {arg0}", {{"arg0", label}});
  };
  required("jid", "Username or JID");
  // A saved password may be left blank to keep it; a new account has none to keep.
  if (!has_password_) required("password", "Password");
  ranged("port", "Port", 1, 65535);
  ranged("priority", "Priority", -128, 127);
  return errors_.empty();
}

void XmppAccountScreenState::save() {
  if (!shown() || saving_) return;
  const bool ok = check();
  if (!ok) {
    publish();
    return;
  }
  // Set before the command goes out, so a second save() returns early and the fields stay as sent.
  saving_ = true;
  error_.clear();
  publish();
  XmppAccountFields f;
  // 0 stands for an account that has no id yet.
  f.id = id_.value_or(0);
  f.name = trimmed(field("name"));
  f.jid = trimmed(field("jid"));
  f.password = field("password");  // as typed: blanks may belong to it
  f.domain = trimmed(field("domain"));
  f.server = trimmed(field("server"));
  f.port = trimmed(field("port"));
  f.resource = trimmed(field("resource"));
  f.displayName = trimmed(field("displayName"));
  f.priority = trimmed(field("priority"));
  f.enabled = enabled_;
  f.useTLS = tls_;
  f.verifyCert = verify_;
  // The form has no switch for this; the value read from the row is sent back, so saving does not
  // alter it.
  f.pushEnabled = push_;
  // The reply may come after this object is gone. The guard is tested before any member is
  // touched.
  service_.command(xmpp_commands::save(f), [this, guard = QPointer(this)](Result<Json> reply) {
    if (!guard || !shown()) return;
    if (reply.ok()) {
      // saving_ stays set, so nothing can be edited or sent again while the screen closes.
      emit closeRequested(true);
      return;
    }
    failed(reply.error());
  });
}

void XmppAccountScreenState::remove() {
  // A new account has no row and so nothing to delete.
  if (!shown() || saving_ || !row_) return;
  inputs_.dialogs->confirmDestructive(
      "Delete XMPP account?", "Saved conversations will be retained.", "Cancel", "Delete",
      [this, guard = QPointer(this)](bool yes) {
        // Everything is checked again, because the screen may have closed or a save may have
        // started while the dialog was open.
        if (!yes || !guard || !shown() || saving_) return;
        saving_ = true;
        error_.clear();
        publish();
        service_.command(xmpp_commands::deleteAccount(id_.value_or(0)), [this, guard](Result<Json> reply) {
          if (!guard || !shown()) return;
          if (reply.ok()) {
            emit closeRequested(true);
            return;
          }
          failed(reply.error());
        });
      });
}

void XmppAccountScreenState::failed(const AppError& error) {
  // Frees the form for another try; the typed fields are kept.
  saving_ = false;
  error_ = XmppService::errorText(error);
  publish();
}

void XmppAccountScreenState::back() {
  // An empty result tells the opener that nothing was changed, where a save or delete gives true.
  if (shown() && !saving_) emit closeRequested(QVariant());
}

// Asks for the snapshot and picks this account's state from it. refreshing_ keeps one request in
// flight, so a slow reply makes later polls skip instead of piling up.
void XmppAccountScreenState::refreshStatus() {
  if (!shown() || !id_ || refreshing_) return;
  refreshing_ = true;
  service_.snapshot([this, guard = QPointer(this)](Result<Json> reply) {
    if (!guard) return;
    // Cleared before any other return, or one reply ending early would stop all later polls.
    refreshing_ = false;
    // Stays "Unknown" when the request fails, the account is not listed, or its state is not a
    // text.
    std::string state = "Unknown";
    if (reply.ok()) {
      for (const auto& account : XmppService::rows(reply.value().value("accounts", Json()))) {
        const auto id = account.find("id");
        if (id == account.end() || !id->is_number_integer() || id->get<int64_t>() != *id_) continue;
        if (const auto s = account.find("state"); s != account.end() && s->is_string()) state = s->get<std::string>();
        break;
      }
    }
    // An unchanged state publishes nothing, so a quiet poll does not reset the field models.
    if (!shown() || state == connection_state_) return;
    connection_state_ = state;
    publish();
  });
}

}  // namespace quillon::ui
