#pragma once

// What the hosted chat screens share: a team member as the views bind it,
// the icon of a last-message kind, and the thread's rows.

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <string>
#include <vector>

#include "ui/domain/ui_snapshot.h"
#include "ui/messaging/model/messaging_records.h"

namespace quillon::ui {

// "image", "video", "audio" and "file" have an icon; "text" none.
std::string hostedKindIcon(const std::string& kind);
// extensionId, extension, name (the extension when empty), availability,
// connected, avatarUrl and the "{arg0} · {arg1}" line's parts.
QVariantMap teamMemberMap(const TeamMember& member);
// "Offline" for a member who is not connected, else the availability.
std::string availabilityText(const TeamMember& member);

// The chat rows of a thread: a day separator before a message whose day
// differs from the previous one's (a missing time never counts as the same
// day), and in a group the sender above the first incoming message of each
// run of one sender label on one day.
QVariantList chatThreadRows(const std::vector<MessageEntry>& messages, bool group);
// The fields of those rows that a thread's bubble reads, each a role.
QStringList chatThreadFields();

// The one label of a bubble for assistive technology.
std::string messageAccessibleLabel(const MessageEntry& entry, const std::string& time);

}  // namespace quillon::ui
