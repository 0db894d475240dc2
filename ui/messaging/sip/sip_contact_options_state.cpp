/*
 * Works out a contact's Favorite and BLF switches from the shared SIP snapshot and sends changes
 * back as commands. Each snapshot is kept along with the row whose id matches the contact, and the
 * getters read from these two. A change goes from set, through a number choice when Favorite is
 * turned on, to send, and ends in finish, which clears the busy flag.
 */
#include "ui/messaging/sip/sip_contact_options_state.h"

#include <QPointer>

namespace quillon::ui {
namespace {

using nlohmann::json;

bool equals_one(const json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_number() && *it == 1;
}

}  // namespace

SipContactOptionsState::SipContactOptionsState(uikit::UiChannel& channel, ContactPageHost host, bool offer_favorite,
                                               ContactSummary contact, QObject* parent)
    : QObject(parent), service_(channel), host_(std::move(host)), offer_favorite_(offer_favorite), contact_(std::move(contact)) {
  subscription_ = service_.listen([this](const json& snapshot) {
    snapshot_ = snapshot.is_object() ? snapshot : json::object();
    // Reset first, so a disabled snapshot or one without this contact leaves no entry and hides
    // both switches.
    entry_ = json();
    if (snapshot_.value("enabled", json()) == true) {
      for (const json& c : SipSimpleService::rows(snapshot_.value("contacts", json()))) {
        // The type check comes before get, which throws on a value of the wrong type.
        if (c.contains("id") && c["id"].is_number_integer() && c["id"].get<int64_t>() == contact_.id) {
          entry_ = c;
          break;
        }
      }
    }
    emit changed();
  });
}

const json* SipContactOptionsState::entry() const { return entry_.is_object() ? &entry_ : nullptr; }

bool SipContactOptionsState::favoriteVisible() const {
  const json* e = entry();
  if (!e || !offer_favorite_ || equals_one(*e, "presence")) return false;
  const auto jid = e->find("xmppJid");
  return jid == e->end() || !jid->is_string() || jid->get<std::string>().empty();
}

bool SipContactOptionsState::favoriteOn() const { return entry() && equals_one(*entry(), "favorite"); }

bool SipContactOptionsState::blfVisible() const {
  const json* e = entry();
  return e && snapshot_.value("blfEnabled", json()) == true && equals_one(*e, "favorite") && !equals_one(*e, "presence");
}

bool SipContactOptionsState::blfOn() const { return entry() && equals_one(*entry(), "blf"); }

void SipContactOptionsState::set(const QString& feature, bool enabled) {
  // One change at a time: a call made while another is running is dropped.
  if (busy_) return;
  busy_ = true;
  emit changed();
  const std::string name = feature.toStdString();
  if (name == "favorite" && enabled) {
    // The answer may come after this object is gone, hence the guarded pointer. Without a number
    // no command is sent, and busy is still cleared.
    chooseContactFavoriteNumber(host_, contact_, [guard = QPointer(this)](std::optional<ContactDetail> number) {
      if (!guard) return;
      if (!number) return guard->finish(std::nullopt);
      guard->send("favorite", true, number->value);
    });
    return;
  }
  send(name, enabled, std::nullopt);
}

void SipContactOptionsState::send(const std::string& feature, bool enabled, std::optional<std::string> number) {
  json command = {{"op", "contact"}, {"contactId", contact_.id}, {"feature", feature}, {"enabled", enabled}};
  if (number) command["favoriteNumber"] = *number;
  service_.command(command, [guard = QPointer(this)](Result<json> r) {
    if (!guard) return;
    if (!r.ok()) {
      // A platform error with a text is shown as it came; other failures get the general message.
      const AppError& e = r.error();
      return guard->finish(e.kind == AppError::Kind::kPlatform && !e.message.empty() ? e.message : kSipActionFailed);
    }
    // The switches move when the refreshed snapshot arrives.
    guard->service_.refresh();
    guard->finish(std::nullopt);
  });
}

void SipContactOptionsState::finish(std::optional<std::string> error) {
  // An empty std::function throws when called, so the host's callback is tested first.
  if (error && host_.show_message) host_.show_message(QString::fromStdString(*error));
  busy_ = false;
  emit changed();
}

}  // namespace quillon::ui
