#pragma once

// What a hosted group's avatar shows: the group's initials, one member, or
// up to three members overlapped.

#include <string>
#include <vector>

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include "ui/domain/ui_snapshot.h"

namespace quillon::ui {

struct GroupAvatarLayout {
  enum class Kind { kGroupInitials, kSingle, kOverlapped };
  Kind kind = Kind::kGroupInitials;
  double diameter = 0;
  double radius = 0;            // of each avatar
  double initials_size = 0;     // 0 keeps the avatar's own
  std::vector<TeamMember> members;
};

GroupAvatarLayout group_avatar_layout(const std::vector<TeamMember>& candidates, const std::string& own_extension_id,
                                      double diameter);

// A member's avatar name: the display name, else the extension number.
std::string chat_member_name(const TeamMember& member);

// A member as the avatar views take it: extensionId, name, image, number,
// availability and connected.
QVariantMap chat_member_look(const TeamMember& member);

// The group avatar's rules for its view, which calls them as it would a shell:
// group() gives kind ("group", "single" or "overlapped"), diameter, radius,
// initialsSize and the shown members.
class ChatAvatarRules : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE QVariantMap group(const QVariantList& members, const QString& ownExtensionId, double diameter) const;
};

}  // namespace quillon::ui
