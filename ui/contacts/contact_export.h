#pragma once

// Saving the contacts as a CSV file where the user chooses.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/domain/ui_snapshot.h"
#include "ui/platform/async.h"

namespace quillon::ui {

struct FileDialogRequest {
  std::string title;
  std::string suggested_name;
  std::vector<std::string> extensions;  // empty: any file
};
// The platform's save-file dialog: the chosen path, or none when cancelled.
using SaveFileDialog = std::function<void(const FileDialogRequest&, std::function<void(std::optional<std::string>)>)>;

// True when the file was written, false when the user cancelled; a failed
// write reaches the caller.
void saveContactCsv(const std::vector<ContactSummary>& contacts, const std::vector<GroupSummary>& groups,
                    const std::string& title, const SaveFileDialog& dialog, Callback<bool> done);

}  // namespace quillon::ui
