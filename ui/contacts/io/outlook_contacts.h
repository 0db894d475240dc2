#pragma once

// Outlook contacts through the companion program `Corvane`, which lies beside
// the program and prints the contacts folder as one JSON object: running it,
// and turning its document into contacts to import.

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/contacts/io/contact_csv.h"

namespace quillon::ui {

inline constexpr char kOutlookSourcePrefix[] = "outlook-contacts:";
inline constexpr char kOutlookGroupName[] = "Outlook Contacts";
inline constexpr int kImportIdentifierMaxLength = 4096;  // prefix included, in UTF-16 code units

inline constexpr char kOutlookTimedOut[] = "Outlook did not respond. Close any Outlook dialogs and try again.";
inline constexpr char kOutlookReadFailed[] = "Outlook read failed";
inline constexpr char kOutlookInvalidResponse[] = "Invalid Outlook response";

// What a read gives: the companion's top-level object, or why it failed. A
// format error's message is for the user; any other failure is not.
struct CorvaneRead {
  std::optional<nlohmann::ordered_json> object;
  bool format_error = false;
  std::string message;
  bool ok() const { return object.has_value(); }
};

struct CorvaneOptions {
  QString program;  // empty: corvane_path()
  std::chrono::milliseconds timeout{30000};
  qint64 max_bytes = static_cast<qint64>(kContactCsvMaxBytes);
};

// "Corvane" in the folder of the running executable.
QString corvane_path();

// Runs the companion with no arguments and no shell, its standard error
// thrown away, and calls done once on this thread's event loop. The
// companion never outlives the read.
void readCorvane(std::function<void(CorvaneRead)> done, CorvaneOptions options = {});

struct MacContactsImportData {
  std::string status;
  std::vector<ImportedContact> contacts;  // each with its import identifier and the one group
};

struct MacContactsParse {
  std::optional<MacContactsImportData> data;
  std::string error;  // a format error's sentence
};

// The contacts of a document whose status is "granted"; one bad element
// refuses the whole document.
MacContactsParse parseMacContactsForImport(const nlohmann::ordered_json& object, const std::string& source_prefix,
                                           const std::string& group_name);

}  // namespace quillon::ui
