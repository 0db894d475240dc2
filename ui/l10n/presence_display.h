#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/domain/date_time.h"
#include "ui/domain/ui_snapshot.h"
#include "ui/l10n/app_localizations.h"

namespace quillon::ui {

// Hosted presence text as one of "available", "online", "away", "idle",
// "busy", "on_the_phone", "dnd", "ringing", "dialing", or the text itself
// trimmed, lower case, "-" as "_".
std::string normalise_availability(std::string_view availability);

// The English label of a member's presence (pass it through tr), with the
// extension in front when it has one: "201  •  Busy".
std::string presence_label(const TeamMember& member);

// Icon names of the presence badge.
inline constexpr char kPresenceOfflineIcon[] = "presence_offline";
inline constexpr char kPresenceAvailableIcon[] = "presence_available";
inline constexpr char kPresenceAwayIcon[] = "presence_away";
inline constexpr char kPresenceBusyIcon[] = "presence_busy";
inline constexpr char kPresencePhoneIcon[] = "presence_on_the_phone";
inline constexpr char kPresenceDndIcon[] = "presence_dnd";
const char* presence_badge_icon(std::string_view availability, bool connected);

// The time of day for a date of today, else the date; both in local time.
// Empty without a date.
std::string short_date(const std::optional<DateTime>& date, const AppLocalizations& l10n, const DateTime& now,
                       bool twenty_four_hour);

}  // namespace quillon::ui
