#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ui/domain/date_time.h"
#include "ui/l10n/locale.h"

namespace quillon::ui {

// Named placeholder values: {"arg0": "5"} fills "{arg0}".
using TrArgs = std::map<std::string, std::string, std::less<>>;

// Texts, times and dates in one of the 40 supported languages.
class AppLocalizations {
 public:
  explicit AppLocalizations(Locale locale = {"en", "", ""});

  const Locale& locale() const { return locale_; }

  // The translation of an English text, placeholders filled; the text as
  // given when it has no key or the language is English.
  std::string text(std::string_view english, const TrArgs& args = {}) const;
  // The text of a resource key in this language, else English, else the key.
  std::string resource(const std::string& key) const;
  // A time of day ("Hm" or the locale's "jm") and a numeric date ("yMd"),
  // both in the local time zone.
  std::string time(const DateTime& when, bool twenty_four_hour) const;
  std::string date(const DateTime& when) const;
  // The locale's medium date ("yMMMd").
  std::string medium_date(const DateTime& when) const { return format(when, "yMMMd"); }

  static Locale resolve(const std::vector<Locale>& wanted) { return resolve_locale(wanted); }
  // The contact field name of a translated CSV header, or none.
  static std::optional<std::string> csv_field(std::string_view header);

 private:
  std::string format(const DateTime& when, const char* skeleton) const;

  Locale locale_;
};

// Fills "{name}" placeholders; unknown names stay as written.
std::string fill_placeholders(std::string_view text, const TrArgs& args);

// The localisations of the UI (English until set). The language controller
// sets them from its selection, or from the platform's locale when it has
// none. GUI thread only.
const AppLocalizations& current_localizations();
void set_current_locale(const std::optional<Locale>& selected);

// The text to show for an English text of the code. Inside a QObject member
// call it as ui::tr (QObject has a tr of its own).
std::string tr(std::string_view english, const TrArgs& args = {});

// The platform's locale and whether it uses a 24-hour clock.
Locale platform_locale();
bool platform_uses_24_hour_clock();

}  // namespace quillon::ui
