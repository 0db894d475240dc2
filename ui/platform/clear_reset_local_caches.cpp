/*
 * Clears the UI's stored state in two stages: preference keys through the caller's function, then
 * fixed names under the two cache folders. The first stage can stop the reset with an error; the
 * second is best effort and does not change the result.
 */
#include "ui/platform/clear_reset_local_caches.h"

#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace quillon::ui {
namespace {

void remove_entry(const std::filesystem::path& path) {
  std::error_code ignored;
  // symlink_status describes the link itself, so a link to a folder takes the plain remove branch,
  // and a dangling link still counts as existing.
  const auto status = std::filesystem::symlink_status(path, ignored);
  if (ignored || !std::filesystem::exists(status)) return;
  if (std::filesystem::is_directory(status)) {
    // remove_all removes links inside as links, without entering them.
    std::filesystem::remove_all(path, ignored);
  } else {
    std::filesystem::remove(path, ignored);
  }
}

}  // namespace

LocalCacheFolders default_local_cache_folders() {
  return {QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).toStdString(),
          QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString()};
}

Status clearResetLocalCaches(const LocalCacheFolders& folders,
                             const std::function<Status(const std::string& key)>& remove_preference) {
  for (const char* key : {kFavoritesPreferenceKey, kPendingProviderSetupKey}) {
    // Returning here leaves the remaining key and all the files untouched.
    if (Status removed = remove_preference(key); !removed.ok()) return removed;
  }
  const std::pair<const std::string*, const char*> entries[] = {
      {&folders.application_support, "hosted-message-cache"},
      {&folders.application_support, "hosted-message-outbox.json"},
      {&folders.application_support, "hosted-message-outbox.json.tmp"},
      {&folders.application_cache, "message-media"},
      {&folders.application_cache, "voicemail-audio"},
  };
  for (const auto& [base, name] : entries) {
    // With an empty base the name alone would be a relative path, resolved against the working
    // directory.
    if (!base->empty()) remove_entry(std::filesystem::path(*base) / name);
  }
  return Ok{};
}

}  // namespace quillon::ui
