#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::ui {

// An instant read from an ISO 8601 text. Texts without an offset are local
// times; `utc` remembers whether the text named UTC or an offset.
struct DateTime {
  int64_t ms_since_epoch = 0;
  bool utc = false;

  friend bool operator==(const DateTime& a, const DateTime& b) { return a.ms_since_epoch == b.ms_since_epoch; }
  friend auto operator<=>(const DateTime& a, const DateTime& b) { return a.ms_since_epoch <=> b.ms_since_epoch; }
};

// "2024-05-01", "2024-05-01T10:20", "2024-05-01 10:20:30.123", with "Z" or
// "+02:00"/"+0200"/"+02". None for anything else.
std::optional<DateTime> parse_iso_date_time(std::string_view text);

// 1 January 1970, 00:00 local time: where an unset date sorts.
DateTime local_epoch();

// The date, or the local epoch when unset.
inline DateTime or_local_epoch(const std::optional<DateTime>& date) { return date ? *date : local_epoch(); }

}  // namespace quillon::ui
