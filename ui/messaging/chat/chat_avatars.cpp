#include "ui/messaging/chat/chat_avatars.h"

namespace quillon::ui {

GroupAvatarLayout group_avatar_layout(const std::vector<TeamMember>& candidates, const std::string& own_extension_id,
                                      double diameter) {
  GroupAvatarLayout out;
  const bool shrunk = diameter == 50;  // list rows ask for 50 and are drawn at 44
  out.diameter = shrunk ? 44 : diameter;
  for (const auto& m : candidates) {
    if (m.extension_id == own_extension_id) continue;
    out.members.push_back(m);
    if (out.members.size() == 3) break;
  }
  if (out.members.size() <= 1) {
    out.kind = out.members.empty() ? GroupAvatarLayout::Kind::kGroupInitials : GroupAvatarLayout::Kind::kSingle;
    out.radius = out.diameter / 2;
    return out;
  }
  out.kind = GroupAvatarLayout::Kind::kOverlapped;
  out.radius = 0.28 * out.diameter;
  out.initials_size = shrunk ? 12.8 : 0;
  return out;
}

std::string chat_member_name(const TeamMember& member) {
  return member.display_name.empty() ? member.extension : member.display_name;
}

}  // namespace quillon::ui
