/*
 * Matches wanted locales and stored language values against one fixed table. The supported locales
 * are built from the table's tags, and resolve_locale picks among them after the codes on both
 * sides have passed through ICU. language_preference works back from a stored value, through
 * resolve_locale, to a table name. The Chinese results are written out in resolve_locale, so they
 * have to stay equal to the "zh-CN" and "zh-TW" rows.
 */
#include "ui/l10n/locale.h"

#include <unicode/locid.h>

#include <map>
#include <mutex>

namespace quillon::ui {
namespace {

// The names are compared exactly with stored preferences, so after a rename, values stored under
// the old name would fall back to English.
const std::vector<LanguageRow> kLanguages = {
    {"English", "en"},           {"Arabic", "ar"},
    {"Bengali", "bn"},           {"BrazilianPortuguese", "pt-BR"},
    {"Bulgarian", "bg"},         {"ChineseSimplified", "zh-CN"},
    {"ChineseTraditional", "zh-TW"}, {"Croatian", "hr"},
    {"Czech", "cs"},             {"Danish", "da"},
    {"Dutch", "nl"},             {"Estonian", "et"},
    {"Filipino", "fil"},         {"Finnish", "fi"},
    {"French", "fr"},            {"German", "de"},
    {"Greek", "el"},             {"Hindi", "hi"},
    {"Hungarian", "hu"},         {"Indonesian", "id"},
    {"Italian", "it"},           {"Japanese", "ja"},
    {"Korean", "ko"},            {"Malay", "ms-MY"},
    {"Norwegian", "nb"},         {"Persian", "fa"},
    {"Polish", "pl"},            {"PortuguesePortugal", "pt"},
    {"Romanian", "ro"},          {"Russian", "ru"},
    {"Serbian", "sr"},           {"Slovak", "sk"},
    {"Slovenian", "sl"},         {"Spanish", "es"},
    {"Swedish", "sv"},           {"Thai", "th"},
    {"Turkish", "tr-TR"},        {"Ukrainian", "uk"},
    {"Urdu", "ur"},              {"Vietnamese", "vi"},
};

// An empty string passes, so the canonical functions test for that separately.
bool is_ascii_letters(std::string_view s) {
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// ICU's canonical form of "<language>_<region>", memoised.
icu::Locale canonical(const std::string& id) {
  static std::mutex mutex;
  static std::map<std::string, icu::Locale> cache;
  // The map is shared by all callers, so the lock covers search and insertion, and the locale is
  // returned as a copy.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(id);
  if (it != cache.end()) return it->second;
  icu::Locale l = icu::Locale::createCanonical(id.c_str());
  cache.emplace(id, l);
  return l;
}

// "^[a-z]{2,3}([_-][A-Za-z]{2,4}){0,2}$"
bool well_formed_tag(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] >= 'a' && s[i] <= 'z') ++i;
  if (i < 2 || i > 3) return false;
  int parts = 0;
  while (i < s.size()) {
    if (s[i] != '_' && s[i] != '-') return false;
    ++i;
    size_t start = i;
    while (i < s.size() && is_ascii_letters(s.substr(i, 1))) ++i;
    // A tag that ends in a separator, like "de-", gives a length of 0 and is refused here.
    if (i - start < 2 || i - start > 4) return false;
    if (++parts > 2) return false;
  }
  return true;
}

}  // namespace

std::string Locale::tag() const {
  std::string out = language;
  if (!script.empty()) out += "-" + script;
  if (!region.empty()) out += "-" + region;
  return out;
}

Locale locale_from_tag(std::string_view tag) {
  // Gives the table's "sr" row its script, so the tag() of that locale is "sr-Latn".
  if (tag == "sr") return {"sr", "Latn", ""};
  std::string text(tag);
  for (char& c : text)
    if (c == '_') c = '-';
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t dash = text.find('-', start);
    // An empty tag still yields one empty part, so parts[0] below exists.
    parts.push_back(text.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  Locale out;
  out.language = parts[0];
  for (size_t i = 0; i < parts.size(); ++i)
    if (parts[i].size() == 4 && out.script.empty()) {
      out.script = parts[i];
      break;
    }
  // Starts after the language; from 0, "de" would become its own region.
  for (size_t i = 1; i < parts.size(); ++i)
    if (parts[i].size() == 2) {
      out.region = parts[i];
      break;
    }
  return out;
}

std::string canonical_language(std::string_view language) {
  if (language.empty() || !is_ascii_letters(language)) return std::string(language);
  return canonical(lower(language)).getLanguage();
}

std::string canonical_region(std::string_view region) {
  if (region.empty() || !is_ascii_letters(region)) return std::string(region);
  std::string upper(region);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // "und" stands for an undetermined language and merely carries the region through ICU: "bu" goes
  // in as "und_BU" and comes out as "MM".
  return canonical("und_" + upper).getCountry();
}

const std::vector<LanguageRow>& language_table() { return kLanguages; }

const std::vector<Locale>& supported_locales() {
  static const std::vector<Locale> locales = [] {
    std::vector<Locale> out;
    for (const LanguageRow& row : kLanguages) out.push_back(locale_from_tag(row.tag));
    return out;
  }();
  return locales;
}

Locale resolve_locale(const std::vector<Locale>& wanted) {
  // The order of the wanted list is its priority: the first entry with a candidate decides, even
  // if a later one would match its region exactly.
  for (const Locale& want : wanted) {
    std::string language = canonical_language(want.language);
    // The table lists these two languages as "nb" and "fil".
    if (language == "no") language = "nb";
    if (language == "tl") language = "fil";
    const std::string region = canonical_region(want.region);
    // The script outranks the region: "zh-Hans-TW" gives "zh-CN". Without a script, "zh-HK" gives
    // "zh-TW" and plain "zh" gives "zh-CN".
    if (language == "zh") {
      if (want.script == "Hant") return {"zh", "", "TW"};
      if (want.script == "Hans") return {"zh", "", "CN"};
      if (region == "TW" || region == "HK" || region == "MO") return {"zh", "", "TW"};
      return {"zh", "", "CN"};
    }
    std::vector<const Locale*> candidates;
    for (const Locale& supported : supported_locales())
      if (canonical_language(supported.language) == language) candidates.push_back(&supported);
    if (candidates.empty()) continue;
    // An equal region wins, then a row without a region, then the first row. "pt-BR" has its own
    // row, "pt-AO" falls to "pt", and "ms" takes "ms-MY", its only row.
    for (const Locale* c : candidates)
      if (canonical_region(c->region) == region) return *c;
    for (const Locale* c : candidates)
      if (c->region.empty()) return *c;
    return *candidates.front();
  }
  return {"en", "", ""};
}

std::string language_preference(std::string_view stored) {
  // Names go first because their capital letter would fail the tag pattern.
  for (const LanguageRow& row : kLanguages)
    if (stored == row.name) return row.name;
  if (stored.empty() || stored == "System") return "System";
  if (!well_formed_tag(stored)) return "English";
  const Locale resolved = resolve_locale({locale_from_tag(stored)});
  // Compares parsed locales, not tags: "sr" resolves to "sr-Latn", which equals no tag in the
  // table.
  for (const LanguageRow& row : kLanguages)
    if (locale_from_tag(row.tag) == resolved) return row.name;
  return "English";
}

std::string tag_of_language(std::string_view name) {
  for (const LanguageRow& row : kLanguages)
    if (name == row.name) return row.tag;
  return {};
}

}  // namespace quillon::ui
