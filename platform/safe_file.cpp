#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillon::platform {
namespace {

std::string parent_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string system_text(const char* what, int code) { return std::string(what) + ": " + std::strerror(code); }

}  // namespace

bool replace_file(const std::string& path, const std::string& bytes, mode_t mode, const std::string& temp_prefix,
                  std::string& error) {
  const std::string folder = parent_of(path);
  std::string temp = folder + "/" + temp_prefix + "XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = system_text("Unable to create a temporary file", errno);
    return false;
  }
  auto fail = [&](const char* what, int code) {
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    error = system_text(what, code);
    return false;
  };
  if (fchmod(fd, mode) != 0) return fail("Unable to set the file mode", errno);
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("Unable to write the file", errno);
    }
    written += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) return fail("Unable to flush the file", errno);
  const int closed = close(fd);
  fd = -1;
  if (closed != 0) return fail("Unable to close the file", errno);
  if (rename(temp.c_str(), path.c_str()) != 0) return fail("Unable to replace the file", errno);
  // The rename itself reaches the disk only with the folder flushed.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

bool read_file(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string out;
  char buffer[8192];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  bytes.swap(out);
  return true;
}

bool make_folders(const std::string& path, mode_t mode, std::string& error) {
  if (path.empty()) {
    error = "A folder path is required.";
    return false;
  }
  size_t pos = 0;
  while (true) {
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    if (!part.empty() && mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
      error = system_text("Unable to create the folder", errno);
      return false;
    }
    if (pos == std::string::npos) break;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "Unable to create the folder: not a folder";
    return false;
  }
  return true;
}

}  // namespace quillon::platform
