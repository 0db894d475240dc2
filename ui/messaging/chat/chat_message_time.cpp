/*
 * Turns a moment into a day label or a time of day, both empty for an invalid date. Days are
 * compared as local calendar dates, not as elapsed hours.
 */
#include "ui/messaging/chat/chat_message_time.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include <memory>

#include "ui/l10n/app_localizations.h"

namespace quillon::ui {

QString message_day(const QDateTime& when, const QDateTime& now) {
  if (!when.isValid()) return {};
  const QDate day = when.toLocalTime().date(), today = now.toLocalTime().date();
  if (day == today) return QString::fromStdString(tr("Today"));
  // addDays crosses month and year ends: on 1 March 2026 it gives 28 February.
  if (day == today.addDays(-1)) return QString::fromStdString(tr("Yesterday"));
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(current_localizations().locale().tag(), status);
  if (U_FAILURE(status)) locale = icu::Locale::getEnglish();
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
  // Without an ICU formatter the label is still a date, such as 2026-03-08.
  if (!format) return day.toString(Qt::ISODate);
  icu::UnicodeString out;
  // UDate counts milliseconds since the epoch, as Qt does, so no scaling is needed.
  format->format(static_cast<UDate>(when.toMSecsSinceEpoch()), out);
  return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

QString message_time(const QDateTime& when) {
  if (!when.isValid()) return {};
  return QString::fromStdString(
      current_localizations().time(DateTime{when.toMSecsSinceEpoch(), false}, platform_uses_24_hour_clock()));
}

}  // namespace quillon::ui
