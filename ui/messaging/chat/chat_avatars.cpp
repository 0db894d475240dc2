/*
 * Decides which members a group avatar shows and at what size, and converts members to and from
 * the maps QML uses. The QML entry point rebuilds minimal records, applies the same layout rule as
 * C++ callers, and then picks the matching original maps.
 */
#include "ui/messaging/chat/chat_avatars.h"

namespace quillon::ui {

GroupAvatarLayout group_avatar_layout(const std::vector<TeamMember>& candidates, const std::string& own_extension_id,
                                      double diameter) {
  GroupAvatarLayout out;
  // A request for 50 gives 44, so the radius becomes 22 for one avatar or 12.32 for overlapped
  // ones.
  const bool shrunk = diameter == 50;  // list rows ask for 50 and are drawn at 44
  out.diameter = shrunk ? 44 : diameter;
  for (const auto& m : candidates) {
    // The user's own entry is skipped before counting, so a group of the user and one other person
    // shows a single avatar.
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

QVariantMap chat_member_look(const TeamMember& member) {
  return {{"extensionId", QString::fromStdString(member.extension_id)},
          {"name", QString::fromStdString(chat_member_name(member))},
          {"image", QString::fromStdString(member.avatar_url)},
          {"number", QString::fromStdString(member.extension)},
          {"availability", QString::fromStdString(member.availability)},
          {"connected", member.connected}};
}

QVariantMap ChatAvatarRules::group(const QVariantList& members, const QString& ownExtensionId, double diameter) const {
  // Back to records, so that the one rule above decides.
  std::vector<TeamMember> candidates;
  std::vector<QVariantMap> looks;
  for (const QVariant& item : members) {
    const QVariantMap look = item.toMap();
    TeamMember m;
    // The layout rule reads only the identifier, so the other fields stay empty.
    m.extension_id = look.value("extensionId").toString().toStdString();
    candidates.push_back(std::move(m));
    looks.push_back(look);
  }
  const GroupAvatarLayout layout = group_avatar_layout(candidates, ownExtensionId.toStdString(), diameter);
  QVariantList shown;
  size_t next = 0;
  // The chosen members keep the candidates' order, so one forward pass pairs them with their maps.
  // Moving past each match keeps repeated identifiers apart.
  for (const TeamMember& m : layout.members) {
    while (next < looks.size() && candidates[next].extension_id != m.extension_id) ++next;
    if (next < looks.size()) shown.push_back(looks[next++]);
  }
  // Indexed by the enum's value, so the order must follow `GroupAvatarLayout::Kind`.
  static const char* const kKinds[] = {"group", "single", "overlapped"};
  return {{"kind", QString::fromLatin1(kKinds[static_cast<int>(layout.kind)])},
          {"diameter", layout.diameter},
          {"radius", layout.radius},
          {"initialsSize", layout.initials_size},
          {"members", shown}};
}

}  // namespace quillon::ui
