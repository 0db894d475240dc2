/*
 * Turns SIP message and contact data into what the views show: dates, party labels, send status,
 * status badges and conversation tiles. The free functions work on JSON and plain values, and the
 * SipControlsQml methods wrap them by converting QML values on the way in and out. Missing or
 * wrongly typed fields mostly read as empty text or zero, so an incomplete row still gives a tile.
 * The last function registers the wrapper as a QML singleton.
 */
#include "ui/messaging/sip/sip_message_controls.h"

#include <QQmlEngine>

#include <algorithm>

#include "ui/domain/date_time.h"
#include "ui/l10n/app_localizations.h"
#include "ui/messaging/chat/chat_message_time.h"
#include "ui/messaging/model/sip_attachment_message.h"
#include "ui/messaging/sip/sip_variant.h"
#include "ui/messaging/sip_simple_service.h"

namespace quillon::ui {
namespace {

using nlohmann::json;

std::string lower(std::string t) {
  // Taken as unsigned char because tolower is undefined for negative values, which bytes of UTF-8
  // text can have as plain char.
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  return t;
}

std::string trim(const std::string& t) {
  // Blank text has no first character to keep and gives an empty string; otherwise the length runs
  // up to and including the last one that isn't blank.
  const auto b = t.find_first_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : t.substr(b, t.find_last_not_of(" \t\r\n") - b + 1);
}

std::string text(const json& o, const char* key) {
  const auto it = o.is_object() ? o.find(key) : o.end();
  return o.is_object() && it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A missing field and one that is not a number both read as 0, so callers can't tell them from a
// real zero.
int64_t number(const json& o, const char* key) {
  if (!o.is_object()) return 0;
  const auto it = o.find(key);
  return it != o.end() && it->is_number() ? it->get<int64_t>() : 0;
}

// Drops the scheme and unescapes "#": how a SIP address reads to a person.
std::string full_form(const std::string& address) {
  // Five characters are enough to recognise the longer scheme in any case: " SIPS:%23100@pbx"
  // becomes "#100@pbx".
  std::string t = trim(address);
  const std::string l = lower(t.substr(0, 5));
  if (l.rfind("sips:", 0) == 0) {
    t = t.substr(5);
  } else if (l.rfind("sip:", 0) == 0) {
    t = t.substr(4);
  }
  // Each pass shortens the text by two and "#" can't form a new match, so the loop ends.
  for (size_t at; (at = t.find("%23")) != std::string::npos;) t.replace(at, 3, "#");
  return t;
}

}  // namespace

std::optional<QDateTime> sipMessageDate(const json& value) {
  // Nothing for a value that is no string or doesn't parse. A parsed one is turned into local
  // time, which the day comparison relies on.
  if (!value.is_string()) return std::nullopt;
  const auto parsed = parse_iso_date_time(value.get<std::string>());
  if (!parsed) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(parsed->ms_since_epoch).toLocalTime();
}

bool sameCalendarDay(const QDateTime& a, const QDateTime& b) { return a.toLocalTime().date() == b.toLocalTime().date(); }

QString sipMessageDateText(const json& value, const QDateTime& now) {
  const auto when = sipMessageDate(value);
  if (!when) return {};
  // Today's messages show the time, others the day. An undated one gives empty text.
  return sameCalendarDay(*when, now) ? message_time(*when) : message_day(*when, now);
}

std::string sipMessageLabel(const std::string& address, const std::vector<json>& contacts) {
  const std::string full = full_form(address);
  // "sip:2001@pbx;x=y" becomes "2001" at the "@". The second cut serves addresses whose parameters
  // come without a host, such as "2001;x=y"; a separator that isn't found leaves the text whole.
  std::string short_form = full.substr(0, full.find('@'));
  short_form = short_form.substr(0, short_form.find(';'));
  for (const json& c : contacts) {
    // A messagePeer that is present replaces the address even when it is empty, and such a contact
    // is then skipped.
    const std::string peer = full_form(c.contains("messagePeer") ? text(c, "messagePeer") : text(c, "address"));
    const std::string name = trim(text(c, "name"));
    if (peer.empty() || name.empty()) continue;
    // A contact stored as "2001" matches that user at any host, while one stored with a host must
    // match the whole address. The first match in the list wins.
    if (peer == full || peer == short_form) return name;
  }
  return short_form;
}

SendStatusLook sipSendStatus(int status, const std::string& detail) {
  // Below 200 is pending, 200 to 299 is sent, and 300 or above has failed. The detail, where it is
  // a known one, takes precedence for the label.
  const bool failed = status >= 300;
  const bool pending = status < 200;
  SendStatusLook look;
  look.failed = failed;
  if (detail == "unknown") {
    look.label = tr("Delivery unconfirmed");
  } else if (detail == "delivered") {
    look.label = tr("Delivered");
  } else if (detail == "queued") {
    look.label = tr("Queued");
  } else if (failed) {
    look.label = tr("Failed ({arg0})", {{"arg0", std::to_string(status)}});
  } else if (pending) {
    look.label = tr("Sending");
  } else {
    look.label = tr("Sent");
  }
  // Chosen apart from the label: "queued" at status 100 reads Queued with the schedule icon, while
  // "unknown" at 200 gets the error icon although failed stays false.
  if (detail == "delivered") {
    look.icon = "done_all";
  } else if (failed || detail == "unknown") {
    look.icon = "error";
  } else if (pending) {
    look.icon = "schedule";
  } else {
    look.icon = "done";
  }
  return look;
}

StatusBadgeLook contactStatusBadge(const std::optional<std::string>& state, bool busy_lamp) {
  StatusBadgeLook look;
  // No state and a blank one are both shown as Unavailable.
  look.state = state ? trim(*state) : std::string();
  if (look.state.empty()) look.state = "Unavailable";
  const std::string l = lower(look.state);
  // Colours are looked up by the lower-case state, with idle sharing the colour of available.
  look.color_key = l == "idle" ? "available" : l;
  if (busy_lamp) {
    // The several spellings of do not disturb share one icon. A presence badge skips this block
    // and leaves the icon unset.
    if (l == "dnd" || l == "do not disturb" || l == "do_not_disturb" || l == "do-not-disturb") {
      look.icon = "do_not_disturb_on";
    } else if (l == "ringing") {
      look.icon = "ring_volume";
    } else {
      look.icon = "call";
    }
  }
  look.label = tr("{arg0}: {arg1}", {{"arg0", busy_lamp ? "BLF" : tr("Presence")}, {"arg1", tr(look.state)}});
  return look;
}

AvatarBadges sipContactBadges(const json& snapshot, int64_t contact_id) {
  AvatarBadges badges;
  // Compared with true itself, so a missing flag, a null or the number 1 counts as disabled.
  if (!snapshot.is_object() || snapshot.value("enabled", json()) != true) return badges;
  std::optional<json> contact;
  for (const json& c : SipSimpleService::rows(snapshot.value("contacts", json()))) {
    if (c.contains("id") && c["id"].is_number_integer() && c["id"].get<int64_t>() == contact_id) {
      contact = c;
      break;
    }
  }
  if (!contact) return badges;
  auto state = [&](const char* key) -> std::optional<std::string> {
    return contact->contains(key) && (*contact)[key].is_string() ? std::optional<std::string>(text(*contact, key)) : std::nullopt;
  };
  const bool presence = number(*contact, "presence") == 1;
  if (snapshot.value("presenceEnabled", json()) == true && presence) badges.presence = state("presenceState");
  // BLF is only for favourites without presence, so a contact never gets both badges.
  if (snapshot.value("blfEnabled", json()) == true && number(*contact, "blf") == 1 && number(*contact, "favorite") == 1 &&
      !presence) {
    badges.busy_lamp = state("blfState");
  }
  return badges;
}

QVariantMap sipConversationTile(const json& row, const QDateTime& now) {
  QVariantMap out;
  const int64_t unread = number(row, "unread");
  out["name"] = QString::fromStdString(text(row, "name"));
  out["uri"] = QString::fromStdString(text(row, "uri"));
  out["bold"] = unread != 0;
  // The bold flag takes any count but zero, while the number shown is never negative: -1 gives
  // bold with 0.
  out["unread"] = QVariant::fromValue<qint64>(std::max<int64_t>(0, unread));
  const std::string line = text(row, "lineLabel");
  // The line is named only when there are several to tell apart.
  out["lineLabel"] = number(row, "lineCount") > 1 && !line.empty() ? QString::fromStdString(line) : QString();
  const bool outgoing = number(row, "outgoing") == 1;
  out["outgoing"] = outgoing;
  // The status keys exist only for outgoing messages; a tile for an incoming one lacks them.
  if (outgoing) {
    const auto look = sipSendStatus(static_cast<int>(number(row, "status")), text(row, "detail"));
    out["statusLabel"] = QString::fromStdString(look.label);
    out["statusIcon"] = QString::fromStdString(look.icon);
    out["statusFailed"] = look.failed;
  }
  const std::string body = text(row, "text");
  // A row without a content type is read as plain text.
  const std::string type = row.contains("contentType") ? text(row, "contentType") : "text/plain";
  const auto attachment = SipAttachmentMessage::parse(body, type);
  std::string preview = body;
  QString icon;
  if (attachment) {
    preview = attachment->preview();
    // Only these fixed words are translated; other previews are passed on as they are.
    if (preview == "Unsupported attachment" || preview == "Photo" || preview == "Video") preview = tr(preview);
    // The first attachment decides the icon: a photo followed by a document shows the image icon.
    if (!attachment->invalid && !attachment->attachments.empty()) {
      const auto& first = attachment->attachments.front();
      icon = first.isImage() ? "image" : first.isVideo() ? "videocam" : "description";
    }
  }
  out["previewIcon"] = icon;
  out["preview"] = QString::fromStdString(preview);
  out["dateText"] = sipMessageDateText(row.value("date", json()), now);
  return out;
}

QVariantMap SipControlsQml::sendStatus(int status, const QString& detail) const {
  const auto look = sipSendStatus(status, detail.toStdString());
  return {{"label", QString::fromStdString(look.label)}, {"icon", QString::fromStdString(look.icon)}, {"failed", look.failed}};
}

QVariantMap SipControlsQml::statusBadge(const QVariant& state, bool busyLamp) const {
  // A null or undefined value from QML becomes no state at all, which reads as Unavailable.
  const auto look = contactStatusBadge(
      state.isNull() || !state.isValid() ? std::nullopt : std::optional<std::string>(state.toString().toStdString()), busyLamp);
  return {{"state", QString::fromStdString(look.state)},
          {"colorKey", QString::fromStdString(look.color_key)},
          {"icon", QString::fromStdString(look.icon)},
          {"label", QString::fromStdString(look.label)}};
}

QVariantMap SipControlsQml::avatarBadges(const QVariantMap& snapshot, qint64 contactId) const {
  const auto badges = sipContactBadges(qvariant_to_json(snapshot), contactId);
  QVariantMap out;
  // The two flags tell whether a badge shows. The state keys are added only along with their
  // badge, so a view should test the flag first.
  out["presence"] = bool(badges.presence);
  out["busyLamp"] = bool(badges.busy_lamp);
  auto state = [](const std::optional<std::string>& s) { return s ? QVariant(QString::fromStdString(*s)) : QVariant(); };
  if (badges.presence) out["presenceState"] = state(*badges.presence);
  if (badges.busy_lamp) out["busyLampState"] = state(*badges.busy_lamp);
  return out;
}

QVariantMap SipControlsQml::conversationTile(const QVariantMap& row) const {
  // The current time is taken on each call, so a tile's date text is right for the moment it was
  // made and doesn't change by itself at midnight.
  return sipConversationTile(qvariant_to_json(row), QDateTime::currentDateTime());
}

QString SipControlsQml::label(const QString& address, const QVariantList& contacts) const {
  std::vector<json> rows;
  for (const QVariant& c : contacts) rows.push_back(qvariant_to_json(c));
  return QString::fromStdString(sipMessageLabel(address.toStdString(), rows));
}

void register_sip_messaging_qml() {
  // A function-local static is initialised once, so repeated calls neither create nor register a
  // second instance.
  static SipControlsQml* controls = [] {
    auto* c = new SipControlsQml();  // lives as long as the process, like the engines using it
    // Keeps the QML engine from deleting an object that C++ owns.
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    qmlRegisterSingletonInstance("Quillon.Sip", 1, 0, "SipControls", c);
    return c;
  }();
  (void)controls;
}

}  // namespace quillon::ui
