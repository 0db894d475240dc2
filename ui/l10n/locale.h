#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillon::ui {

// A language, an optional script and an optional region.
struct Locale {
  std::string language;
  std::string script;
  std::string region;

  // Joined by "-", as "zh-TW" or "sr-Latn".
  std::string tag() const;
  friend bool operator==(const Locale&, const Locale&) = default;
};

// "sr" is Serbian in Latin script; otherwise "_" or "-" separated parts: the
// language, the first 4-character part as script, the first 2-character part
// after the language as region.
Locale locale_from_tag(std::string_view tag);

// Deprecated codes replaced by their preferred values ("iw" -> "he", "BU" ->
// "MM"), from ICU's alias data.
std::string canonical_language(std::string_view language);
std::string canonical_region(std::string_view region);

struct LanguageRow {
  const char* name;  // the stored preference name
  const char* tag;
};
// The 40 languages, in order.
const std::vector<LanguageRow>& language_table();
// Their locales, in the same order.
const std::vector<Locale>& supported_locales();

// One supported locale for a list of wanted ones; English when none matches.
Locale resolve_locale(const std::vector<Locale>& wanted);

// A stored language value as a name of the table, or "System".
std::string language_preference(std::string_view stored);
// The tag of a table name; empty for "System" and unknown names.
std::string tag_of_language(std::string_view name);

}  // namespace quillon::ui
