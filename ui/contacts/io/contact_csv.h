#pragma once

// Contact CSV files: the export's writer and the import's reader. The reader
// takes the export's files back and CSV files of other programs (UTF-8 or
// UTF-16; comma, semicolon or tab; headings in any language of the app).
// Text is handled as UTF-16 code units, as the files count them.

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/domain/ui_snapshot.h"

namespace quillon::ui {

// The largest contact file the reader takes: 20 MiB.
inline constexpr size_t kContactCsvMaxBytes = 20971520;

// One contact read for import.
struct ImportedContact {
  ContactDraft draft;  // id 0, names and details
  // The primary phone detail's value, or empty; the draft carries it only as
  // that detail's primary flag.
  std::string number;
  // The first group name; without one, empty when the file has a group
  // column and "CSV" when it has none.
  std::string group_name;
  std::vector<std::string> other_group_names;

  // group_name when not empty, then the other names that are not empty,
  // without repeats.
  std::vector<std::string> group_names() const;
};

// The bytes of the export file: UTF-8 with a byte order mark, every field
// quoted, CR LF after every row.
std::string encodeContactCsv(const std::vector<ContactSummary>& contacts, const std::vector<GroupSummary>& groups);

struct ContactCsvResult {
  std::vector<ImportedContact> contacts;  // never empty when ok
  std::string error;                      // the sentence shown for a refused file
  bool ok() const { return error.empty(); }
};

// The contacts of a picked file in row order, or the first reason it was refused.
ContactCsvResult parseContactCsv(std::string_view bytes);

namespace contact_csv {

// The rows of decoded text split at `separator`; error set on bad quotes.
struct Rows {
  std::vector<std::vector<QString>> rows;
  std::string error;
};
Rows csv_rows(const QString& text, QChar separator);

// The field of a heading: "first", "last", "name", "group", "primary",
// "literal:<label>", "detail:<label>", or none for a column to ignore.
std::optional<std::string> field(const QString& heading);

}  // namespace contact_csv

}  // namespace quillon::ui
