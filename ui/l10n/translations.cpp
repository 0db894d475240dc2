/*
 * Loads translation tables from JSON and finds a translation in two steps: the English text is
 * normalised and mapped to a key, then the key is looked up by language. The Translations
 * constructor builds that map from the primary table's "en" entries, so tables must be filled
 * before they are passed in. The same normalize_text fills the map, queries it and feeds the hash
 * of newer_text_key, so changing its rules also changes which "Veltro." keys are accepted. One set
 * of tables is installed for the process and replaced as a whole.
 */
#include "ui/l10n/translations.h"

#include <QCryptographicHash>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace quillon::ui {
namespace {

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::shared_ptr<const Translations>& installed() {
  // Starts with empty tables, so translations() has something to refer to before any are
  // installed.
  static std::shared_ptr<const Translations> tables =
      std::make_shared<const Translations>(TranslationTable{}, TranslationTable{});
  return tables;
}

// With position 0, rfind can match at the start only and doesn't search the rest.
bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

bool TranslationTable::parse(std::string_view json, std::string& error) {
  // The false turns exceptions off: malformed JSON gives a discarded value, which fails the object
  // test below. ordered_json keeps the order of the file, which matters where the first or last of
  // several equal texts wins.
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(json, nullptr, false);
  if (!doc.is_object()) {
    error = "The translation table is not a JSON object.";
    return false;
  }
  for (auto lang = doc.begin(); lang != doc.end(); ++lang) {
    if (!lang.value().is_object()) {
      error = "The translations of \"" + lang.key() + "\" are not a JSON object.";
      return false;
    }
    for (auto entry = lang.value().begin(); entry != lang.value().end(); ++entry) {
      if (!entry.value().is_string()) {
        error = "The translation \"" + entry.key() + "\" of \"" + lang.key() + "\" is not a string.";
        // Entries added before the bad one stay in the table, so after a failure the caller has to
        // discard it.
        return false;
      }
      add(lang.key(), entry.key(), entry.value().get<std::string>());
    }
  }
  return true;
}

bool TranslationTable::load_file(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "Unable to read " + path + ".";
    return false;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  return parse(buffer.str(), error);
}

void TranslationTable::add(const std::string& tag, const std::string& key, const std::string& text) {
  auto [it, added] = languages_.try_emplace(tag);
  if (added) order_.push_back(tag);
  Language& language = it->second;
  // index serves lookups by key and entries keeps the order, so both must hold the same text. A
  // repeated key keeps its first position and takes the last text.
  if (language.index.insert_or_assign(key, text).second) {
    language.entries.emplace_back(key, text);
  } else {
    for (auto& entry : language.entries)
      if (entry.first == key) entry.second = text;
  }
}

const TranslationTable::Language* TranslationTable::language(const std::string& tag) const {
  auto it = languages_.find(tag);
  return it == languages_.end() ? nullptr : &it->second;
}

std::string normalize_text(std::string_view text) {
  // ASCII text skips ICU. Both branches have to agree on case and spacing, or the same words could
  // get different keys.
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (!ascii) {
    // Unicode case and white space; the ellipsis becomes three full stops.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Root rules give the same result under every system language; Turkish rules would turn "I"
    // into a dotless "ı".
    u.toLower(icu::Locale::getRoot());
    icu::UnicodeString out;
    bool pending_space = false;
    for (int32_t i = 0; i < u.length();) {
      const UChar32 c = u.char32At(i);
      // Steps over a whole code point, which takes two units for a surrogate pair.
      i += U16_LENGTH(c);
      if (u_isUWhiteSpace(c)) {
        // The space is only noted here and written before the next visible character. This drops
        // it at both ends and shortens inner runs: "  a   b " becomes "a b".
        pending_space = !out.isEmpty();
        continue;
      }
      if (pending_space) out.append(static_cast<UChar>(' '));
      pending_space = false;
      if (c == 0x2026) {
        out.append(icu::UnicodeString("..."));
      } else {
        out.append(c);
      }
    }
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
  }
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (is_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
  }
  return out;
}

std::string newer_text_key(std::string_view english) {
  const std::string normal = normalize_text(english);
  const QByteArray digest = QCryptographicHash::hash(QByteArray(normal.data(), static_cast<qsizetype>(normal.size())),
                                                     QCryptographicHash::Sha256)
                                .toHex();
  // Keeps 16 of the 64 hex digits, the first 8 bytes of the SHA-256.
  return "Veltro." + std::string(digest.constData(), 16);
}

Translations::Translations(TranslationTable primary, TranslationTable secondary)
    : primary_(std::move(primary)), secondary_(std::move(secondary)) {
  // Reads the member, as the parameter has been moved from by now.
  const TranslationTable::Language* en = primary_.language("en");
  if (en) {
    for (const auto& [key, text] : en->entries)
      if (starts_with(key, "AppResources.") || starts_with(key, "ErrorMessages.")) source_keys_[normalize_text(text)] = key;
  }
  // Set after the loop, so these three texts get these keys whatever the entries above say; a
  // "Veltro." entry below can still replace them.
  source_keys_[normalize_text("Calling…")] = "AppResources.Calling";
  source_keys_[normalize_text("Ringing…")] = "AppResources.Ringing";
  source_keys_[normalize_text("Connecting")] = "AppResources.Connecting";
  if (en) {
    for (const auto& [key, text] : en->entries) {
      if (!starts_with(key, "Veltro.")) continue;
      // If the English text was changed without its key, the hash no longer fits and the key is
      // rejected, so translations of the old wording aren't shown for the new one.
      if (newer_text_key(text) == key) {
        source_keys_[normalize_text(text)] = key;
      } else {
        rejected_.push_back(key);
      }
    }
  }
}

// The result points into this object's map, so it must not be used after these tables are gone.
const std::string* Translations::source_key(std::string_view english) const {
  auto it = source_keys_.find(normalize_text(english));
  return it == source_keys_.end() ? nullptr : &it->second;
}

std::optional<std::string> Translations::lookup(const std::vector<std::string>& tags, const std::string& key) const {
  // The order of tags outranks the order of tables: a secondary text for the first tag beats a
  // primary text for the second.
  for (const std::string& tag : tags) {
    for (const TranslationTable* table : {&primary_, &secondary_}) {
      const TranslationTable::Language* language = table->language(tag);
      if (!language) continue;
      auto it = language->index.find(key);
      // An empty text counts as missing and the search goes on, so a gap in "zh-TW" can be filled
      // from "zh".
      if (it != language->index.end() && !it->second.empty()) return it->second;
    }
  }
  return std::nullopt;
}

std::optional<std::string> Translations::csv_field(std::string_view header) const {
  std::string text(header);
  // A UTF-8 byte order mark, three bytes long, would stick to the first header of a file and spoil
  // the match.
  const size_t bom = text.find("\xEF\xBB\xBF");
  if (bom != std::string::npos) text.erase(bom, 3);
  const std::string wanted = normalize_text(text);
  for (const std::string& tag : primary_.tags()) {
    // The first match ends the search, so tags() decides between languages that share a word. 11
    // is the length of "csvheaders.": "csvheaders.email" gives "email".
    for (const auto& [key, value] : primary_.language(tag)->entries)
      if (starts_with(key, "csvheaders.") && normalize_text(value) == wanted) return key.substr(11);
  }
  return std::nullopt;
}

const Translations& translations() { return *installed(); }

// The previous tables are destroyed here unless someone else still shares them, so references from
// translations() must not be kept across this call.
void install_translations(std::shared_ptr<const Translations> tables) { installed() = std::move(tables); }

bool install_translations_from(const std::string& folder, std::string& error) {
  TranslationTable tables[2];
  const char* names[] = {"/primary.json", "/secondary.json"};
  bool ok = true;
  for (int i = 0; i < 2; ++i) {
    const std::string path = folder + names[i];
    // A file that can't be opened is skipped and doesn't count as a failure.
    if (!std::ifstream(path).good()) continue;
    std::string why;
    if (!tables[i].load_file(path, why)) {
      ok = false;
      error = why;
      // Drops whatever parse added before it failed.
      tables[i] = TranslationTable{};
    }
  }
  // Installs even after a failure, so one broken file doesn't cost the texts of the other.
  install_translations(std::make_shared<const Translations>(std::move(tables[0]), std::move(tables[1])));
  return ok;
}

}  // namespace quillon::ui
