#pragma once

// The small rules of SIP and SMS conversations: address labels, send
// statuses, conversation tiles and presence badges.
// Texts come back translated.

#include <QDateTime>
#include <QObject>
#include <QVariantMap>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillon::ui {

// An ISO 8601 text in local time; none for anything else.
std::optional<QDateTime> sipMessageDate(const nlohmann::json& value);
// Same day in local time.
bool sameCalendarDay(const QDateTime& a, const QDateTime& b);
// A list row's time: the time of day for today, else the day; empty for an
// unreadable date.
QString sipMessageDateText(const nlohmann::json& value, const QDateTime& now);

// The contact's name whose peer matches the address, else its user part.
std::string sipMessageLabel(const std::string& address, const std::vector<nlohmann::json>& contacts = {});

struct SendStatusLook {
  std::string label;
  std::string icon;  // "done_all", "error", "schedule", "done"
  bool failed = false;
};
SendStatusLook sipSendStatus(int status, const std::string& detail);

struct StatusBadgeLook {
  std::string state;      // shown, untranslated
  std::string color_key;  // the presence colour's word
  std::string icon;       // busy lamp only: "do_not_disturb_on", "ring_volume", "call"
  std::string label;      // "Presence: Away", translated
};
StatusBadgeLook contactStatusBadge(const std::optional<std::string>& state, bool busy_lamp);

// Which badges a contact's avatar shows for one snapshot (none: hidden).
struct AvatarBadges {
  std::optional<std::optional<std::string>> presence;
  std::optional<std::optional<std::string>> busy_lamp;
};
AvatarBadges sipContactBadges(const nlohmann::json& snapshot, int64_t contact_id);

// What a conversation tile shows of its row.
QVariantMap sipConversationTile(const nlohmann::json& row, const QDateTime& now);

// The same rules for the views (Quillon.Sip's SipControls).
class SipControlsQml : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE QVariantMap sendStatus(int status, const QString& detail) const;
  Q_INVOKABLE QVariantMap statusBadge(const QVariant& state, bool busyLamp) const;
  Q_INVOKABLE QVariantMap avatarBadges(const QVariantMap& snapshot, qint64 contactId) const;
  Q_INVOKABLE QVariantMap conversationTile(const QVariantMap& row) const;
  Q_INVOKABLE QString label(const QString& address, const QVariantList& contacts = {}) const;
};

void register_sip_messaging_qml();

}  // namespace quillon::ui
