#include "storage/member_tokens.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <openssl/crypto.h>

#include "platform/data_protection.h"
#include "platform/known_folders.h"
#include "platform/safe_file.h"

namespace quillon::storage {
namespace {

const char kDescription[] = "Brevant member token";
const char kPrefix[] = "hosted-member-token_";

std::string tokens_folder(const std::string& base) { return base.empty() ? "" : base + "/quillon/tokens"; }

std::string legacy_token_path(const std::string& profile_key) {
  const std::string folder = tokens_folder(platform::roaming_app_data_folder());
  return folder.empty() ? "" : folder + "/" + member_token_key(profile_key) + ".tok";
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

enum class FolderState { kMissing, kFolder, kInvalid, kError };

FolderState folder_state(const std::string& folder) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? FolderState::kMissing : FolderState::kError;
  }
  // A link could point the deletion at files elsewhere.
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return FolderState::kInvalid;
  return FolderState::kFolder;
}

// Deletes the token files of one folder whose names carry the prefix and
// `extension`. False with `error` set on the first failure.
bool delete_token_files(const std::string& folder, const std::string& extension, std::string& error) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    error = "Unable to read saved credentials. Please try again.";
    return false;
  }
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() >= 20 && name.compare(0, sizeof kPrefix - 1, kPrefix) == 0 && ends_with(name, extension)) {
      names.push_back(name);
    }
    errno = 0;
  }
  const int read_error = errno;
  closedir(dir);
  if (read_error != 0) {
    error = "Unable to read saved credentials. Please try again.";
    return false;
  }
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode) || unlink(path.c_str()) != 0) {
      error = "Unable to clear saved credentials. Please try again.";
      return false;
    }
  }
  return true;
}

}  // namespace

std::string member_token_key(const std::string& profile_key) {
  std::string stem = std::string("hosted-member-token:") + profile_key;
  for (char& c : stem) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!keep) c = '_';
  }
  return stem;
}

std::string member_token_path(const std::string& profile_key) {
  if (profile_key.empty()) return "";
  const std::string folder = tokens_folder(platform::local_app_data_folder());
  return folder.empty() ? "" : folder + "/" + member_token_key(profile_key) + ".dpapi";
}

bool save_member_token(const std::string& profile_key, const std::string& token) {
  const std::string path = member_token_path(profile_key);
  if (path.empty() || token.empty()) return false;
  std::string blob;
  if (!platform::protect_data(token, kDescription, "", blob)) return false;
  std::string error;
  const std::string folder = path.substr(0, path.find_last_of('/'));
  if (!platform::make_folders(folder, 0700, error)) return false;
  return platform::replace_file(path, blob, 0600, "bvt", error);
}

std::string load_member_token(const std::string& profile_key) {
  if (profile_key.empty()) return "";
  const std::string path = member_token_path(profile_key);
  struct stat st {};
  if (!path.empty() && stat(path.c_str(), &st) == 0) {
    std::string blob, token;
    if (!platform::read_file(path, blob) || blob.empty()) return "";
    if (!platform::unprotect_data(blob, kDescription, "", token)) return "";
    return token;
  }
  const std::string legacy = legacy_token_path(profile_key);
  if (legacy.empty() || stat(legacy.c_str(), &st) != 0) return "";
  std::string text;
  if (!platform::read_file(legacy, text)) return "";
  if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  const char* blanks = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(blanks);
  std::string token = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(blanks) - first + 1);
  OPENSSL_cleanse(text.data(), text.size());
  // Once the token sits in a protected file the plain copy has no use left.
  if (!token.empty() && save_member_token(profile_key, token)) unlink(legacy.c_str());
  return token;
}

bool wipe_account_storage(const std::function<int()>& reset_app, const std::string& storage_root,
                          std::string& error) {
  if (!reset_app || storage_root.empty() || storage_root[0] != '/') {
    error = "Account storage is not ready.";
    return false;
  }
  if (reset_app() != 0) {
    error = "Unable to clear account storage. Please try again.";
    return false;
  }
  struct Folder {
    std::string path;
    const char* extension;
  } folders[] = {
      {storage_root + "/tokens", ".dpapi"},
      {tokens_folder(platform::roaming_app_data_folder()), ".tok"},
  };
  for (const Folder& folder : folders) {
    if (folder.path.empty()) continue;
    switch (folder_state(folder.path)) {
      case FolderState::kMissing:
        continue;
      case FolderState::kError:
        error = "Unable to access saved credentials. Please try again.";
        return false;
      case FolderState::kInvalid:
        error = "The saved credentials folder is invalid.";
        return false;
      case FolderState::kFolder:
        if (!delete_token_files(folder.path, folder.extension, error)) return false;
    }
  }
  return true;
}

}  // namespace quillon::storage
