/*
 * Turns a team member's availability into a label and a badge icon, and a date into its shortest
 * useful text. Label and icon both start from normalise_availability, so spelling variants are
 * folded in one place. Each then has its own list of words, so a new state has to be added to
 * both.
 */
#include "ui/l10n/presence_display.h"

#include <ctime>

#include "ui/domain/contact_identity.h"

namespace quillon::ui {
namespace {

std::tm local_day(const DateTime& when) {
  // Integer division rounds towards zero, so a negative time with a remainder needs one second
  // less: -1500 ms gives -1 - 1 = -2.
  const std::time_t seconds = static_cast<std::time_t>(when.ms_since_epoch / 1000 - (when.ms_since_epoch % 1000 < 0));
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

}  // namespace

std::string normalise_availability(std::string_view availability) {
  std::string word = ascii_lower(trim_view(availability));
  // Comes before the comparisons, so "On-Call" arrives there as "on_call".
  for (char& c : word)
    if (c == '-') c = '_';
  if (word == "oncall" || word == "on_call" || word == "onthephone") return "on_the_phone";
  if (word == "do_not_disturb" || word == "donotdisturb") return "dnd";
  return word;
}

std::string presence_label(const TeamMember& member) {
  std::string label;
  if (!member.connected) {
    label = "Offline";
  } else {
    const std::string word = normalise_availability(member.availability);
    if (word == "available" || word == "online") {
      label = "Available";
    } else if (word == "away" || word == "idle") {
      label = "Away";
    } else if (word == "busy") {
      label = "Busy";
    } else if (word == "on_the_phone") {
      label = "On the phone";
    } else if (word == "dnd") {
      label = "Do not disturb";
    } else if (word == "ringing") {
      label = "Ringing";
    } else if (word == "dialing") {
      label = "Dialling";
    } else if (member.availability.empty()) {
      label = "Online";
    } else {
      // Shows the member's text as given, not the normalised word, so "Lunch" keeps its capital.
      label = member.availability;
    }
  }
  return member.extension.empty() ? label : member.extension + "  \u2022  " + label;
}

const char* presence_badge_icon(std::string_view availability, bool connected) {
  // A missing connection outranks the availability, as it does in presence_label.
  if (!connected) return kPresenceOfflineIcon;
  const std::string word = normalise_availability(availability);
  if (word == "available" || word == "online") return kPresenceAvailableIcon;
  if (word == "away" || word == "idle") return kPresenceAwayIcon;
  if (word == "busy") return kPresenceBusyIcon;
  if (word == "on_the_phone") return kPresencePhoneIcon;
  if (word == "dnd") return kPresenceDndIcon;
  return kPresenceOfflineIcon;
}

std::string short_date(const std::optional<DateTime>& date, const AppLocalizations& l10n, const DateTime& now,
                       bool twenty_four_hour) {
  if (!date) return {};
  // Both in local time: a UTC time just past midnight belongs to the local day.
  const std::tm d = local_day(*date), n = local_day(now);
  // All three fields must agree; the day of the month alone would take 1 February for 1 March.
  if (d.tm_year == n.tm_year && d.tm_mon == n.tm_mon && d.tm_mday == n.tm_mday)
    return l10n.time(*date, twenty_four_hour);
  return l10n.date(*date);
}

}  // namespace quillon::ui
