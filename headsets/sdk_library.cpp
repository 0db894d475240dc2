/*
 * Opens a vendor library after resolving its path and checking the folder and the file behind it.
 * The checks and the load all use the resolved path, so symbolic links are followed before
 * anything is examined. Failures return null and leave a full sentence in the error text.
 */
#include "headsets/sdk_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace headsets {
namespace {

std::string sentence(const char* head, const std::string& path, const char* tail) {
  std::string text(head);
  text.append(path);
  text.append(tail);
  return text;
}

// Checks one path for kind, owner and write permission in turn, and the first failed check sets
// the error. A mode of 0755 passes the last check, while 0775 fails it for the group bit.
bool trusted(const std::string& path, bool folder, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = sentence("The headset SDK path ", path, " cannot be read.");
    return false;
  }
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
    error = sentence("The headset SDK path ", path, folder ? " is not a folder." : " is not a regular file.");
    return false;
  }
  if (st.st_uid != 0 && st.st_uid != geteuid()) {
    error = sentence("The headset SDK path ", path, " belongs to another user.");
    return false;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    error = sentence("The headset SDK path ", path, " is writable by others.");
    return false;
  }
  return true;
}

}  // namespace

void* open_sdk_library(const std::string& sdk_folder, const std::string& file_name, std::string& error) {
  std::string joined = sdk_folder;
  joined.append("/").append(file_name);
  // realpath allocates the result with malloc, so it is released with free.
  std::unique_ptr<char, decltype(&free)> resolved(realpath(joined.c_str(), nullptr), &free);
  if (!resolved) {
    error = sentence("The headset SDK library ", file_name, " was not found.");
    return nullptr;
  }
  std::string file = resolved.get();
  size_t slash = file.rfind('/');
  // For a file directly in the root, such as /a.so, the text before the slash is empty, so the
  // folder is set to / itself.
  std::string folder = slash == 0 ? std::string(1, '/') : file.substr(0, slash);
  if (!trusted(folder, true, error) || !trusted(file, false, error)) return nullptr;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* reason = dlerror();
    error = sentence("The headset SDK library ", file, " cannot be loaded: ");
    error.append(reason ? reason : "unknown error").append(".");
  }
  return handle;
}

void close_sdk_library(void* handle) {
  if (handle) dlclose(handle);
}

void* sdk_symbol(void* handle, const char* name) { return handle ? dlsym(handle, name) : nullptr; }

}  // namespace headsets
