#pragma once

// Who a room's picture shows: up to three other speakers, each with the
// picture of the roster row that their nickname names.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillon::ui {

struct XmppRoomAvatarLook {
  double diameter = 0;
  // The initials' font size in the overlapping form; 0 keeps the avatar's own.
  double initials_size = 0;
  std::vector<std::string> others;
};

// Blank entries and the own nickname (trimmed, any case) are skipped,
// repeats count once, and at most three are kept. A size of 50 is drawn at
// the desktop list's 44.
XmppRoomAvatarLook xmpp_room_avatar_look(const std::vector<std::string>& participants, const std::string& own_nick,
                                         double size);

// A data URL of a row's photo, or an empty text.
QString xmpp_photo_url(const std::optional<std::string>& bytes);

// The avatar's rule for QML (a singleton of the shell's module).
class XmppRoomAvatarRules : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // {diameter, initialsSize, people: [{name, image}]}.
  Q_INVOKABLE QVariantMap look(const QVariantList& participants, const QString& ownNick, const QVariantList& roster,
                               double size) const;
};

void register_xmpp_qml_types();

}  // namespace quillon::ui
