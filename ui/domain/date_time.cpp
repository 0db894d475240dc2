/*
 * Reads an ISO 8601 text from left to right (date, optional time, optional offset) and turns it
 * into milliseconds since 1970. The index `at` carries the position from one part to the next, and
 * text left over at the end makes the whole parse fail. With "Z" or an offset the instant comes
 * from plain calendar arithmetic; without one it depends on the time zone of the machine, through
 * mktime.
 */
#include "ui/domain/date_time.h"

#include <ctime>

namespace quillon::ui {
namespace {

// Reads exactly `count` decimal digits and writes `out` only on success, so a failed read leaves
// the caller's default in place.
bool digits(std::string_view text, size_t at, size_t count, int& out) {
  if (at + count > text.size()) return false;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, which puts the leap day at the end
  // of the shifted year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March. For 1970-01-01, y is 1969, yoe 369, doy 306 and doe
  // 135080; with era 4 the sum is 719468, so the result is 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int days_in_month(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

int64_t local_to_epoch_seconds(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

}  // namespace

std::optional<DateTime> parse_iso_date_time(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  if (!digits(text, 0, 4, y) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
      !digits(text, 8, 2, d))
    return std::nullopt;
  // The month is checked first because days_in_month indexes its table with it.
  if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo)) return std::nullopt;
  size_t at = 10;
  if (at < text.size() && (text[at] == 'T' || text[at] == 't' || text[at] == ' ')) {
    if (!digits(text, at + 1, 2, h) || at + 3 >= text.size() || text[at + 3] != ':' || !digits(text, at + 4, 2, mi))
      return std::nullopt;
    at += 6;
    if (at < text.size() && text[at] == ':') {
      if (!digits(text, at + 1, 2, s)) return std::nullopt;
      at += 3;
      if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        size_t n = 0;
        int scale = 100;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
          // The first three digits count: ".5" gives 500 ms, ".1239" gives 123 ms. Further digits
          // are consumed but dropped.
          if (n < 3) ms += (text[at] - '0') * scale, scale /= 10;
          ++at, ++n;
        }
        if (n == 0) return std::nullopt;
      }
    }
    // 24:00:00 is accepted as midnight at the end of the day; any later time in hour 24 is
    // refused.
    if (h > 24 || mi > 59 || s > 59 || (h == 24 && (mi != 0 || s != 0 || ms != 0))) return std::nullopt;
  }
  bool utc = false;
  int offset_minutes = 0;
  if (at < text.size()) {
    const char c = text[at];
    if ((c == 'Z' || c == 'z') && at + 1 == text.size()) {
      utc = true;
    } else if (c == '+' || c == '-') {
      int oh = 0, om = 0;
      size_t p = at + 1;
      if (!digits(text, p, 2, oh)) return std::nullopt;
      p += 2;
      if (p < text.size() && text[p] == ':') ++p;
      if (p < text.size()) {
        if (!digits(text, p, 2, om)) return std::nullopt;
        p += 2;
      }
      if (p != text.size() || oh > 23 || om > 59) return std::nullopt;
      utc = true;
      // Minutes ahead of UTC, subtracted below: 10:00+02:00 gives 120 and becomes 08:00 UTC.
      offset_minutes = (c == '+' ? 1 : -1) * (oh * 60 + om);
    } else {
      return std::nullopt;
    }
  }
  int64_t seconds = 0;
  if (utc) {
    seconds = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s -
              static_cast<int64_t>(offset_minutes) * 60;
  } else {
    seconds = local_to_epoch_seconds(y, mo, d, h, mi, s);
  }
  return DateTime{seconds * 1000 + ms, utc};
}

DateTime local_epoch() { return DateTime{local_to_epoch_seconds(1970, 1, 1, 0, 0, 0) * 1000, false}; }

}  // namespace quillon::ui
