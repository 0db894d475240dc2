#pragma once

// Deletes what the UI keeps on disk, for an app reset.

#include <functional>
#include <string>

#include "ui/platform/app_error.h"

namespace quillon::ui {

inline constexpr char kFavoritesPreferenceKey[] = "contacts.favorites.v1";
inline constexpr char kPendingProviderSetupKey[] = "quillon.pendingProviderSetup";

struct LocalCacheFolders {
  std::string application_support;
  std::string application_cache;
};

// The folders of this user (QStandardPaths: app local data and cache).
LocalCacheFolders default_local_cache_folders();

// Removes the two preference keys (a failure there is the caller's), then
// the message cache, outbox, media and voicemail audio entries, each on its
// own: a failure on one is ignored. A symbolic link is removed as a link;
// nothing is followed through it.
Status clearResetLocalCaches(const LocalCacheFolders& folders,
                             const std::function<Status(const std::string& key)>& remove_preference);

}  // namespace quillon::ui
