#include "storage/storage_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace quillon::storage {
namespace {

// Big enough that a full file system refuses it, as it refuses SQLite's
// next page.
constexpr size_t kProbeBytes = 8192;

std::string reason(const std::string& path, int error) { return path + ": " + std::strerror(error); }

}  // namespace

bool storage_writable(const std::string& database_path, std::string& error) {
  const std::filesystem::path database(database_path);
  const std::string folder = database.parent_path().string();
  const std::string probe = (database.parent_path() / (".write-probe-" + std::to_string(::getpid()))).string();
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = reason(folder, errno);
    return false;
  }
  const std::vector<char> bytes(kProbeBytes, 0);
  size_t written = 0;
  int failure = 0;
  while (written < bytes.size() && failure == 0) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      failure = errno;
    }
  }
  // The blocks of some file systems are taken only when the data is synced.
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  ::close(fd);
  ::unlink(probe.c_str());
  if (failure != 0) {
    error = reason(folder, failure);
    return false;
  }
  if (::access(database_path.c_str(), F_OK) == 0 && ::access(database_path.c_str(), W_OK) != 0) {
    error = reason(database_path, errno);
    return false;
  }
  return true;
}

}  // namespace quillon::storage
