#include "engine/core/app_log.h"

#include "sip/transport/log_redaction.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

namespace quillon::engine {
namespace {

namespace fs = std::filesystem;

bool equals_ignore_case(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool read_file(const std::string& path, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

sip::Message redact_for_log(const sip::Message& message) {
  sip::Message copy = message;
  if (copy.is_request && copy.method == "MESSAGE") {
    static const std::string kRedacted = "[message body redacted]";
    copy.body.assign(kRedacted.begin(), kRedacted.end());
  } else if (!copy.body.empty()) {
    // SDP keys and ICE passwords would let the log and a capture decrypt a call.
    const std::string body = sip::redact_sdp_secrets(
        std::string_view(reinterpret_cast<const char*>(copy.body.data()), copy.body.size()));
    copy.body.assign(body.begin(), body.end());
  }
  for (sip::Header& h : copy.headers) {
    if (equals_ignore_case(h.name, "authorization") || equals_ignore_case(h.name, "proxy-authorization") ||
        equals_ignore_case(h.name, "x-push-token") || equals_ignore_case(h.name, "x-push-resume-token")) {
      h.value = "[redacted]";
    }
  }
  return copy;
}

void AppLog::open(const std::string& database_path) {
  if (database_path.empty()) return;
  path_ = (fs::path(database_path).parent_path() / "logs" / "sip.log").string();
  load_enabled_setting(database_path);
  write("APP", "App engine initialized");
}

void AppLog::load_enabled_setting(const std::string& database_path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database_path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) ==
      SQLITE_OK) {
    sqlite3_busy_timeout(db, 3000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT siplog FROM Preferences ORDER BY Id LIMIT 1", -1, &stmt, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      enabled.store(sqlite3_column_int64(stmt, 0) != 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
}

void AppLog::write(const std::string& tag, const std::string& text) {
  if (!enabled.load() || path_.empty()) return;
  std::lock_guard lock(mutex_);
  if (!enabled.load()) return;
  const fs::path folder = fs::path(path_).parent_path();
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) return;
    ::chmod(folder.c_str(), 0700);
  }
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > kRotateAbove) {
    const std::string previous = previous_path();
    ::unlink(previous.c_str());
    if (::rename(path_.c_str(), previous.c_str()) != 0) return;
  }
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  write_all(fd, utc_stamp() + " " + tag + "\n" + text + "\n\n");
  ::close(fd);
}

void AppLog::log_sip_message(bool outgoing, const sip::Message& message) {
  if (!enabled.load()) return;
  const sip::Message copy = engine::redact_for_log(message);
  std::string text;
  std::string error;
  if (!copy.serialize(text, error)) return;
  write(outgoing ? "SIP TX" : "SIP RX", text);
}

std::string AppLog::read_tail_locked(size_t maximum, uint64_t size) {
  if (maximum == 0 || size == 0) return {};
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const uint64_t count = std::min<uint64_t>(maximum, size);
  std::string text(count, '\0');
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, text.data() + done, count - done, static_cast<off_t>(size - count + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(done);
  if (count < size && !text.empty()) {
    const size_t lf = text.find('\n');
    if (lf != std::string::npos && lf + 1 < text.size()) {
      text.erase(0, lf + 1);
    } else {
      size_t skip = 0;
      while (skip < text.size() && (static_cast<unsigned char>(text[skip]) & 0xC0) == 0x80) ++skip;
      text.erase(0, skip);
    }
  }
  return text;
}

bool AppLog::tail(size_t maximum, uint64_t& size, std::string& text) {
  text.clear();
  size = 0;
  std::lock_guard lock(mutex_);
  struct stat st {};
  if (path_.empty() || ::stat(path_.c_str(), &st) != 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  text = read_tail_locked(maximum, size);
  return true;
}

bool AppLog::clear(std::string& error) {
  std::lock_guard lock(mutex_);
  if (path_.empty()) {
    error = "The SIP log is not ready.";
    return false;
  }
  for (const std::string& p : {path_, previous_path()}) {
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) {
      error = "Unable to clear the SIP log: " + std::string(std::strerror(errno));
      return false;
    }
  }
  return true;
}

bool AppLog::export_to(const std::string& target, std::string& error) {
  std::string joined;
  {
    std::lock_guard lock(mutex_);
    if (path_.empty()) {
      error = "The SIP log is not ready.";
      return false;
    }
    std::string previous;
    std::string current;
    read_file(previous_path(), previous);
    read_file(path_, current);
    joined = previous + current;
  }
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && write_all(fd, joined);
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) {
    error = "Unable to export the SIP log.";
    return false;
  }
  return true;
}

void AppLog::remove_folder() {
  enabled.store(false);
  std::lock_guard lock(mutex_);
  if (path_.empty()) return;
  const fs::path folder = fs::path(path_).parent_path();
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!ec || ec == std::errc::no_such_file_or_directory) return;
    if (ec != std::errc::directory_not_empty && ec != std::errc::permission_denied) return;
    std::this_thread::yield();
  }
}

}  // namespace quillon::engine
