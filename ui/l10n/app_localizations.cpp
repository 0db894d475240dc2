#include "ui/l10n/app_localizations.h"

#include <QLocale>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <memory>

#include "ui/l10n/translations.h"

namespace quillon::ui {
namespace {

AppLocalizations& current() {
  static AppLocalizations l10n;
  return l10n;
}

}  // namespace

AppLocalizations::AppLocalizations(Locale locale) : locale_(std::move(locale)) {}

std::string fill_placeholders(std::string_view text, const TrArgs& args) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      size_t j = i + 1;
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
      if (j > i + 1 && j < text.size() && text[j] == '}') {
        auto it = args.find(text.substr(i + 1, j - i - 1));
        if (it != args.end()) {
          out += it->second;
          i = j + 1;
          continue;
        }
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

std::string AppLocalizations::text(std::string_view english, const TrArgs& args) const {
  const std::string* key = translations().source_key(english);
  if (key && canonical_language(locale_.language) != "en") return fill_placeholders(resource(*key), args);
  return fill_placeholders(english, args);
}

std::string AppLocalizations::resource(const std::string& key) const {
  std::optional<std::string> found = translations().lookup({locale_.tag(), canonical_language(locale_.language), "en"}, key);
  return found ? *found : key;
}

std::string AppLocalizations::format(const DateTime& when, const char* skeleton) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale l = icu::Locale::forLanguageTag(locale_.tag(), status);
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    l = icu::Locale(locale_.language.c_str());
  }
  std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(l, status));
  if (U_FAILURE(status)) return {};
  const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
  if (U_FAILURE(status)) return {};
  icu::SimpleDateFormat formatter(pattern, l, status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString out;
  formatter.format(static_cast<UDate>(when.ms_since_epoch), out);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

std::string AppLocalizations::time(const DateTime& when, bool twenty_four_hour) const {
  return format(when, twenty_four_hour ? "Hm" : "jm");
}

std::string AppLocalizations::date(const DateTime& when) const { return format(when, "yMd"); }

std::optional<std::string> AppLocalizations::csv_field(std::string_view header) {
  return translations().csv_field(header);
}

const AppLocalizations& current_localizations() { return current(); }

void set_current_locale(const std::optional<Locale>& selected) {
  std::vector<Locale> wanted;
  if (selected) wanted.push_back(*selected);
  wanted.push_back(platform_locale());
  current() = AppLocalizations(resolve_locale(wanted));
}

std::string tr(std::string_view english, const TrArgs& args) { return current().text(english, args); }

Locale platform_locale() {
  const QLocale system = QLocale::system();
  return locale_from_tag(system.name().toStdString());
}

bool platform_uses_24_hour_clock() {
  return QLocale::system().timeFormat(QLocale::ShortFormat).contains(QLatin1Char('H'));
}

}  // namespace quillon::ui
