/*
 * Backs the screen that picks whom to message, either by SMS or as an IM buddy. load gathers
 * buddies, the selected SMS line, directory contacts and device contacts, and puts them in the
 * members together at the end. User actions change the members and call publish, which rebuilds
 * the tab, line and row models and signals changed values. Rows carry a key that the choose
 * methods look up in freshly built lists. A choice leaves through the chosen signal: at once for a
 * buddy, but for SMS only after the line has been checked again.
 */
#include "ui/messaging/sip/message_recipient_screen_state.h"

#include <QPointer>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string_view>

#include "ui/messaging/sip/sip_variant.h"
#include "ui/messaging/sip_simple_service.h"
#include "ui/platform/channel_call.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

// [+] digit, then digits, blanks, "()", "-" or ".". Checked by hand: std::regex
// recurses per character and a long contact number would overflow the stack.
bool phone_number(const std::string& value) {
  const size_t first = !value.empty() && value[0] == '+' ? 1 : 0;
  // The character after an optional '+' must be a digit: "+1 (555) 010-0199" passes, while "(555)
  // 010-0199", "+" and an empty text do not.
  if (first >= value.size() || !std::isdigit(static_cast<unsigned char>(value[first]))) return false;
  for (size_t i = first + 1; i < value.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(value[i])) && std::string_view(" ()-.").find(value[i]) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::string value_text(const uikit::Value& map, const char* key) {
  const uikit::Value* v = map.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}
// Accepts both integer widths of a channel value; an absent key or another type gives nothing.
std::optional<int64_t> value_integer(const uikit::Value& map, const char* key) {
  const uikit::Value* v = map.find(key);
  if (v && v->is_int32()) return v->as_int32();
  if (v && v->is_int64()) return v->as_int64();
  return std::nullopt;
}

// One contact of the device's address book as the SMS tab offers it.
ContactSummary device_contact(const uikit::Value& entry) {
  ContactSummary c;
  // An integer id goes into id and a text id into identifier, so only one of them is filled from
  // an entry.
  if (const auto id = value_integer(entry, "id")) {
    c.id = *id;
  } else {
    c.identifier = value_text(entry, "id");
  }
  c.first_name = value_text(entry, "firstName");
  c.last_name = value_text(entry, "lastName");
  c.number = value_text(entry, "number");
  if (const uikit::Value* details = entry.find("details"); details && details->is_list()) {
    for (const uikit::Value& d : details->as_list()) {
      if (!d.is_map()) continue;
      ContactDetail detail;
      if (const auto label = value_integer(d, "label")) detail.label = *label;
      detail.value = value_text(d, "value");
      // A missing type counts as 0, the one type that candidates() offers for SMS.
      detail.type = value_integer(d, "type").value_or(0);
      c.details.push_back(std::move(detail));
    }
  }
  return c;
}

std::string trim(const std::string& t) {
  const auto b = t.find_first_not_of(" \t\r\n");
  // Once a non-blank character is found, the second search must find one too. For "  ab " the
  // start is 2 and the end 3, so the length is 2.
  return b == std::string::npos ? std::string() : t.substr(b, t.find_last_not_of(" \t\r\n") - b + 1);
}

std::string lower(std::string t) {
  // The unsigned char parameter matters: tolower is undefined for negative values, which UTF-8
  // bytes can be as plain char.
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  return t;
}

std::string digits(std::string number) {
  // A leading '+' stays: "+1 (555) 010-0199" becomes "+15550100199".
  std::erase_if(number, [](char c) { return c == ' ' || c == '(' || c == ')' || c == '-' || c == '.'; });
  return number;
}

std::string text(const json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A candidate is one name with one number; a buddy one address of one account.
QString row_key(const std::string& first, const std::string& second) {
  // The line break keeps pairs apart that would otherwise join to the same text, such as "ab" with
  // "c" and "a" with "bc".
  return QString::fromStdString(first + '\n' + second);
}

}  // namespace

MessageRecipientScreenState::MessageRecipientScreenState(uikit::UiChannel& channel, NativeUiSnapshotRepository& repository,
                                                         QString kind, int buddy_limit_ms, QObject* parent)
    : QObject(parent), channel_(channel), repository_(repository), kind_(kind.toStdString()), buddy_limit_ms_(buddy_limit_ms),
      tab_(kind_) {
  // Fills the models from the initial members before load() asks for anything.
  publish();
  load();
}

std::vector<json> MessageRecipientScreenState::smsLines() const {
  std::vector<json> out;
  for (const json& a : SipSimpleService::rows(buddy_data_.sip.value("accounts", json()))) {
    // Only a JSON true counts; an absent member reads as null and leaves the account out.
    if (a.value("smsEnabled", json()) == true) out.push_back(a);
  }
  return out;
}

QStringList MessageRecipientScreenState::tabs() const {
  if (kind_ == "IM") {
    // Enabled SIP or a single configured XMPP account is enough for the IM tab. With neither, the
    // list is empty and the finish step of load() clears the tab.
    bool any = buddy_data_.sip_enabled();
    for (const json& a : buddy_data_.xmpp_accounts()) any = any || XmppService::configuredAccount(a);
    return any ? QStringList{"IM"} : QStringList{};
  }
  return smsLines().empty() ? QStringList{} : QStringList{"SMS"};
}

QVariantList MessageRecipientScreenState::lines() const {
  QVariantList out;
  for (const json& a : smsLines()) {
    out.append(QVariantMap{{"profileId", json_to_qvariant(a.value("profileId", json()))},
                           {"label", QString::fromStdString(SipSimpleService::accountLabel(a))}});
  }
  return out;
}

QVariant MessageRecipientScreenState::selectedLine() const {
  // Without a line this is an invalid QVariant, which selectedLineIndex() turns into -1 and
  // selectedLineLabel() into an empty text.
  return line_ ? json_to_qvariant(line_->value("profileId", json())) : QVariant();
}

int MessageRecipientScreenState::selectedLineIndex() const {
  const QVariant line = selectedLine();
  return line.isValid() ? line_model_.indexOfKey(line) : -1;
}

QString MessageRecipientScreenState::selectedLineLabel() const {
  const int index = selectedLineIndex();
  return index < 0 ? QString() : line_model_.at(index).value(QStringLiteral("label")).toString();
}

bool MessageRecipientScreenState::askContacts() const {
  // An empty status does not ask. It stays empty when the platform has no handler for device
  // contacts.
  return tab_ == "SMS" && (permission_ == "denied" || permission_ == "notDetermined" || permission_ == "restricted");
}

std::vector<MessageRecipientScreenState::Candidate> MessageRecipientScreenState::candidates() const {
  std::vector<Candidate> out;
  std::set<std::string> seen;
  for (const ContactSummary& c : contacts_) {
    std::vector<ContactDetail> details = c.details;
    // The contact's single number is used only when it has no details at all, not when its details
    // are unsuitable.
    if (details.empty() && !c.number.empty()) {
      ContactDetail d;
      d.value = c.number;
      details.push_back(d);
    }
    for (const ContactDetail& d : details) {
      if (d.type != 0) continue;
      const std::string value = trim(d.value);
      if (!phone_number(value)) continue;
      const std::string name = c.name();
      // setQuery has already trimmed and lower-cased the query, so only this side is converted
      // here. An empty query is found at position 0 and keeps every candidate.
      if (lower(name + " " + value).find(query_) == std::string::npos) continue;
      // Duplicates are matched by name and trimmed text, not by digits: "555-0100" and "5550100"
      // under one name stay as two rows.
      if (!seen.insert(name + "|" + value).second) continue;
      out.push_back({name, value});
    }
  }
  // The stable sort keeps loading order among equal names, so directory contacts stay ahead of
  // device contacts.
  std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return lower(a.name) < lower(b.name); });
  return out;
}

std::vector<json> MessageRecipientScreenState::buddies() const {
  std::vector<json> out;
  for (const json& b : buddy_data_.buddies()) {
    // Name and address are searched as one text, so a query may match either or run across the
    // blank between them.
    if (lower(text(b, "name") + " " + text(b, "address")).find(query_) != std::string::npos) out.push_back(b);
  }
  return out;
}

QVariantList MessageRecipientScreenState::rows() const {
  QVariantList out;
  if (tab_ == "SMS") {
    for (const auto& c : candidates()) {
      out.append(QVariantMap{{"key", row_key(c.name, c.number)},
                             {"name", QString::fromStdString(c.name)},
                             {"number", QString::fromStdString(c.number)}});
    }
    return out;
  }
  for (const json& b : buddies()) {
    const std::string name = text(b, "name");
    out.append(QVariantMap{{"key", row_key(text(b, "account"), text(b, "address"))},
                           {"name", QString::fromStdString(name)},
                           {"address", QString::fromStdString(text(b, "address"))},
                           {"photo", QString::fromStdString(XmppService::buddyImageUrl(b))},
                           {"title", QString::fromStdString(name.empty() ? text(b, "address") : name)}});
  }
  return out;
}

void MessageRecipientScreenState::publish() {
  QVariantList tab_rows;
  for (const QString& t : tabs()) tab_rows.append(QVariantMap{{"id", t}});
  tab_model_.setRows(tab_rows);
  // The line model must be set before the texts below are compared, because the selected index and
  // label are read from it. The other way round they would describe the previous lines.
  line_model_.setRows(lines());
  row_model_.setRows(rows());
  if (flags_.update({loading(), busy(), askContacts()})) emit flagsChanged();
  if (texts_.update({tab(), selectedLine(), selectedLineIndex(), selectedLineLabel(), numberError(), error()}))
    emit textsChanged();
}

// Runs one request after another: buddies, then the selected line for SMS, then the directory,
// then device contacts. Each step adds to the shared Pass, and only finish copies it into the
// members, so a failure midway keeps the data of the previous load and changes just the loading
// flag and the error.
void MessageRecipientScreenState::load() {
  struct Pass {
    ByoBuddyData data;
    std::optional<json> line;
    std::vector<ContactSummary> contacts;
    std::string status;
  };
  auto pass = std::make_shared<Pass>();
  // Replies may come after the screen has gone. The QPointer is null by then, and the steps return
  // without touching the object.
  auto guard = QPointer(this);
  auto failed = [guard] {
    if (!guard) return;
    guard->loading_ = false;
    guard->error_ = "Unable to load contacts";
    guard->publish();
  };
  auto finish = [guard, pass] {
    if (!guard) return;
    MessageRecipientScreenState& s = *guard;
    s.buddy_data_ = pass->data;
    s.line_ = pass->line;
    s.contacts_ = pass->contacts;
    s.permission_ = pass->status;
    s.loading_ = false;
    if (s.kind_ == "SMS" && !s.line_) s.error_ = "Choose a line to send SMS.";
    const QStringList available = s.tabs();
    // The current tab is kept if it is still offered, otherwise the first one is taken. An SMS
    // screen without SMS lines ends with an empty tab.
    if (!available.contains(QString::fromStdString(s.tab_))) s.tab_ = available.isEmpty() ? "" : available.front().toStdString();
    s.publish();
  };
  auto devices = [guard, pass, failed, finish] {
    if (!guard) return;
    call_method(guard->channel_, "deviceContacts", uikit::Value(), [guard, pass, failed, finish](Result<uikit::Value> r) {
      if (!r.ok()) {
        // A platform without this handler is no failure: the load finishes with the directory
        // contacts and an empty status.
        if (r.error().kind == AppError::Kind::kMissingHandler) return finish();
        // A platform error is taken as a refusal, so the directory contacts still show and
        // askContacts() turns true on the SMS tab. Other errors fail the load.
        if (r.error().kind == AppError::Kind::kPlatform) {
          pass->status = "denied";
          return finish();
        }
        return failed();
      }
      // The reply map: {"status", "contacts": [...]}.
      const auto* map = r.value().get_if<uikit::ValueMap>();
      if (map) {
        if (const auto* status = map->find("status"); status && status->is_string()) pass->status = status->as_string();
        if (const auto* list = map->find("contacts"); list && list->is_list()) {
          for (const uikit::Value& entry : list->as_list()) {
            if (entry.is_map()) pass->contacts.push_back(device_contact(entry));
          }
        }
      }
      finish();
    });
  };
  auto directory = [guard, pass, failed, devices] {
    if (!guard) return;
    guard->repository_.directory_snapshot([guard, pass, failed, devices](const Outcome<UiSnapshot>& snapshot) {
      if (!guard) return;
      if (!snapshot.ok()) return failed();
      // Needs the buddy data already in the pass, which is why the directory step runs after the
      // buddy step.
      const auto ids = pass->data.buddy_contact_ids();
      for (const ContactSummary& c : snapshot.value().contacts) {
        // Buddies are skipped whether the contact says so itself or the buddy data lists its id.
        if (c.is_buddy() || std::find(ids.begin(), ids.end(), c.id) != ids.end()) continue;
        pass->contacts.push_back(c);
      }
      devices();
    });
  };
  SipSimpleService sip(channel_);
  XmppService xmpp(channel_);
  ByoBuddyData::load(sip, xmpp, buddy_limit_ms_, [guard, pass, failed, directory](ByoBuddyData data) {
    if (!guard) return;
    pass->data = std::move(data);
    // Other kinds send through no SMS line, so they go straight to the directory and line_ stays
    // empty.
    if (guard->kind_ != "SMS") return directory();
    SipSimpleService(guard->channel_).selectedSmsAccount([guard, pass, failed, directory](Result<std::optional<json>> line) {
      if (!guard) return;
      if (!line.ok()) return failed();
      pass->line = line.value();
      directory();
    });
  });
}

void MessageRecipientScreenState::selectTab(const QString& tab) {
  tab_ = tab.toStdString();
  publish();
}

void MessageRecipientScreenState::selectLine(qint64 profile_id) {
  for (const json& a : smsLines()) {
    // An id that matches no enabled line leaves the current line and error as they are.
    if (a.value("profileId", json()) == profile_id) {
      line_ = a;
      error_.clear();
      break;
    }
  }
  publish();
}

void MessageRecipientScreenState::setQuery(const QString& text) {
  // Normalized once here, because candidates() and buddies() compare it with lower-cased text.
  query_ = lower(trim(text.toStdString()));
  publish();
}

void MessageRecipientScreenState::submitNumber(const QString& typed) {
  // Typed numbers are ignored while loading, during another send check, or without a line.
  if (loading_ || busy_ || !line_) return;
  const std::string value = trim(typed.toStdString());
  if (!phone_number(value)) {
    number_error_ = "Enter a phone number";
    publish();
    return;
  }
  // A typed number has no name, so its bare form serves as both: "555-0100" is passed on as
  // "5550100" twice.
  sms(digits(value), digits(value));
}

void MessageRecipientScreenState::chooseSms(const QString& key) {
  if (busy_ || !line_) return;
  for (const Candidate& c : candidates()) {
    // The key is matched against the candidates under the current query, so a key from a row that
    // is no longer listed does nothing.
    if (row_key(c.name, c.number) == key) return sms(c.number, c.name);
  }
}

void MessageRecipientScreenState::sms(const std::string& number, const std::string& name) {
  if (busy_) return;
  // Blocks further SMS choices until the reply arrives; the reply clears it on success and failure
  // alike.
  busy_ = true;
  publish();
  // Copied before the request, so a change of line during the wait does not alter which profile is
  // checked.
  const json selected = line_ ? line_->value("profileId", json()) : json();
  // The line is read again: one removed meanwhile is never returned.
  SipSimpleService(channel_).command({{"op", "messagingAccounts"}}, [guard = QPointer(this), selected, number, name](Result<json> r) {
    if (!guard) return;
    MessageRecipientScreenState& s = *guard;
    s.busy_ = false;
    if (!r.ok()) {
      const AppError& e = r.error();
      // The platform's own message is shown when it has one; every other failure gets the general
      // text.
      s.error_ = e.kind == AppError::Kind::kPlatform && !e.message.empty() ? e.message : kSipActionFailed;
      return s.publish();
    }
    for (const json& a : SipSimpleService::rows(r.value().value("accounts", json()))) {
      // The null test is needed because an account without a profileId also reads as null and
      // would equal an empty selection. The line must also still have SMS enabled.
      if (!selected.is_null() && a.value("profileId", json()) == selected && a.value("smsEnabled", json()) == true) {
        // The cleared busy flag is published before chosen goes out, and nothing here touches the
        // state after the signal.
        s.publish();
        return emit s.chosen({{"address", QString::fromStdString(digits(number))},
                              {"name", QString::fromStdString(name)},
                              {"profileId", json_to_qvariant(a["profileId"])},
                              {"xmpp", false},
                              {"lineLabel", QString::fromStdString(SipSimpleService::accountLabel(a))}});
      }
    }
    // With the line forgotten, submitNumber and chooseSms do nothing until selectLine or a new
    // load sets one.
    s.line_.reset();
    s.error_ = "The selected SMS line is no longer available.";
    s.publish();
  });
}

void MessageRecipientScreenState::chooseBuddy(const QString& key) {
  const auto list = buddies();
  const auto it = std::find_if(list.begin(), list.end(),
                               [&](const json& b) { return row_key(text(b, "account"), text(b, "address")) == key; });
  if (it == list.end()) return;
  const json& b = *it;
  // A buddy's own profileId wins, and the one in the SIP data is used if it is absent or null.
  // contains() must come first, since operator[] on a const object requires the key to exist.
  const json profile = b.contains("profileId") && !b["profileId"].is_null() ? b["profileId"] : buddy_data_.sip.value("profileId", json());
  emit chosen({{"address", QString::fromStdString(text(b, "address"))},
               {"name", QString::fromStdString(text(b, "name"))},
               {"profileId", json_to_qvariant(profile)},
               {"xmpp", text(b, "account").rfind("xmpp:", 0) == 0},
               {"lineLabel", QVariant()}});
}

void MessageRecipientScreenState::allowContacts() {
  uikit::ValueMap args;
  args.set("permission", uikit::Value(std::string("contacts")));
  args.set("openSettingsIfDenied", uikit::Value(true));
  call_method(channel_, "requestPermission", uikit::Value(args), [guard = QPointer(this)](Result<uikit::Value> r) {
    // Any successful reply reloads, whether or not access was granted, and the status from the new
    // load decides if askContacts() still holds. A failed request changes nothing.
    if (guard && r.ok()) guard->load();
  });
}

}  // namespace quillon::ui
