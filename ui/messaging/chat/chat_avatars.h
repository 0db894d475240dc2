#pragma once

// What a hosted group's avatar shows: the group's initials, one member, or
// up to three members overlapped.

#include <string>
#include <vector>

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

}  // namespace quillon::ui
