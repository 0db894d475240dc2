/*
 * Works out whom a room's picture shows and at what size, and hands that to QML as plain maps.
 * XmppRoomAvatarRules::look turns the QML lists into strings and json rows, lets
 * xmpp_room_avatar_look choose the nicknames, then looks up a roster row for each to get its
 * photo. Nothing is stored between calls.
 */
#include "ui/xmpp/xmpp_room_avatar.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QQmlEngine>

#include <algorithm>

#include "ui/xmpp/xmpp_service.h"

namespace quillon::ui {
namespace {

// A text of blanks alone gives an empty one. For "  Ann " first is 2 and the last match 4, so 4 -
// 2 + 1 = 3 characters are kept.
std::string trimmed(const std::string& t) {
  const auto first = t.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  return t.substr(first, t.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// Goes through QString so that letters beyond ASCII in the UTF-8 text are lowered too.
std::string lowered(std::string t) {
  return QString::fromStdString(t).toLower().toStdString();
}

}  // namespace

XmppRoomAvatarLook xmpp_room_avatar_look(const std::vector<std::string>& participants, const std::string& own_nick,
                                         double size) {
  XmppRoomAvatarLook look;
  const bool list_size = size == 50;
  look.diameter = list_size ? 44 : size;
  const std::string own = lowered(trimmed(own_nick));
  for (const std::string& entry : participants) {
    if (look.others.size() == 3) break;
    const std::string nick = trimmed(entry);
    if (nick.empty() || lowered(nick) == own) continue;
    // Repeats are compared with their case, unlike the own nickname: "Bob", "bob", "Bob" keeps the
    // first two.
    if (std::find(look.others.begin(), look.others.end(), nick) != look.others.end()) continue;
    look.others.push_back(nick);
  }
  // A single person, or another size than 50, leaves initials_size at 0.
  if (list_size && look.others.size() >= 2) look.initials_size = 12.8;
  return look;
}

QString xmpp_photo_url(const std::optional<std::string>& bytes) {
  if (!bytes) return {};
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray::fromStdString(*bytes).toBase64());
}

QVariantMap XmppRoomAvatarRules::look(const QVariantList& participants, const QString& ownNick,
                                      const QVariantList& roster, double size) const {
  std::vector<std::string> names;
  for (const QVariant& p : participants) {
    if (p.typeId() == QMetaType::QString) names.push_back(p.toString().toStdString());
  }
  std::vector<nlohmann::json> rows;
  for (const QVariant& r : roster) {
    const QByteArray text = QJsonDocument::fromVariant(r).toJson(QJsonDocument::Compact);
    // Parsing with exceptions off turns bad text into a discarded value, which is_object() then
    // rejects.
    auto row = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (row.is_object()) rows.push_back(std::move(row));
  }
  const XmppRoomAvatarLook l = xmpp_room_avatar_look(names, ownNick.toStdString(), size);
  QVariantList people;
  for (const std::string& nick : l.others) {
    const auto buddy = XmppService::roomBuddy(nick, rows);
    people.push_back(QVariantMap{{"name", QString::fromStdString(nick)},
                                 {"image", buddy ? xmpp_photo_url(XmppService::buddyImage(*buddy)) : QString()}});
  }
  return {{"diameter", l.diameter}, {"initialsSize", l.initials_size}, {"people", people}};
}

void register_xmpp_qml_types() {
  qmlRegisterSingletonType<XmppRoomAvatarRules>("Quillon.Xmpp", 1, 0, "XmppRoomAvatarRules",
                                                [](QQmlEngine*, QJSEngine*) -> QObject* {
                                                  // The QML engine takes ownership of the returned
                                                  // object, so nothing here deletes it.
                                                  return new XmppRoomAvatarRules;
                                                });
}

}  // namespace quillon::ui
