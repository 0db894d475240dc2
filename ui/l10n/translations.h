#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillon::ui {

// One translation table: language tag -> resource key -> text, in file order.
class TranslationTable {
 public:
  struct Language {
    std::vector<std::pair<std::string, std::string>> entries;
    std::unordered_map<std::string, std::string> index;
  };

  // Reads a JSON object of objects of strings. False with `error` when the
  // text is not of that shape.
  bool parse(std::string_view json, std::string& error);
  bool load_file(const std::string& path, std::string& error);
  void add(const std::string& tag, const std::string& key, const std::string& text);

  const Language* language(const std::string& tag) const;
  const std::vector<std::string>& tags() const { return order_; }

 private:
  std::vector<std::string> order_;
  std::unordered_map<std::string, Language> languages_;
};

// Trimmed, lower case, "…" as "...", white-space runs as one space.
std::string normalize_text(std::string_view text);

// The key of a newer text: "Veltro." and the first 16 hexadecimal digits of
// the SHA-256 digest of its normalised English text.
std::string newer_text_key(std::string_view english);

// The two tables and the index from normalised English text to resource key.
class Translations {
 public:
  Translations(TranslationTable primary, TranslationTable secondary);

  const TranslationTable& primary() const { return primary_; }
  const TranslationTable& secondary() const { return secondary_; }
  // The key of an English text, if it has one.
  const std::string* source_key(std::string_view english) const;
  // "Veltro." keys of the primary "en" table whose text does not hash to them.
  const std::vector<std::string>& rejected_keys() const { return rejected_; }

  // Text of a key for a list of candidate tags: the primary table, then the
  // secondary; the first non-empty text wins.
  std::optional<std::string> lookup(const std::vector<std::string>& tags, const std::string& key) const;

  // The contact field name of a CSV column header ("email"), or none.
  std::optional<std::string> csv_field(std::string_view header) const;

 private:
  TranslationTable primary_;
  TranslationTable secondary_;
  std::unordered_map<std::string, std::string> source_keys_;
  std::vector<std::string> rejected_;
};

// The process's tables. Until installed: empty tables (every text English).
const Translations& translations();
void install_translations(std::shared_ptr<const Translations> tables);
// Reads "primary.json" and "secondary.json" of a folder (either may be
// missing) and installs them. False with `error` for a file that is present
// but malformed; the rest is installed anyway.
bool install_translations_from(const std::string& folder, std::string& error);

}  // namespace quillon::ui
