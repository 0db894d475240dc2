#include "sip/transport/sip_timing_log.h"

#include "platform/known_folders.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>

namespace quillon::sip {
namespace {

constexpr uint64_t kRotateAbove = 2097152;
constexpr uint64_t kSlowMs = 500;

std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}

// The open log file, guarded by log_mutex(). Reopened when the folder
// changes or the file on disk is no longer the one held open (removed or
// replaced).
struct OpenLog {
  FILE* file = nullptr;
  std::filesystem::path path;
  dev_t device = 0;
  ino_t inode = 0;

  void close() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
  }
  bool open(const std::filesystem::path& p, const char* mode) {
    close();
    file = std::fopen(p.c_str(), mode);
    if (file == nullptr) return false;
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0) {
      close();
      return false;
    }
    path = p;
    device = st.st_dev;
    inode = st.st_ino;
    std::fseek(file, 0, SEEK_END);
    return true;
  }
  bool current(const std::filesystem::path& p) const {
    struct stat st {};
    return file != nullptr && path == p && ::stat(p.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
  }
};

OpenLog& open_log() {
  static OpenLog log;
  return log;
}

}  // namespace

std::filesystem::path sip_timing_log_folder() {
  std::string base = platform::local_app_data_folder();
  if (base.empty()) return {};
  return std::filesystem::path(base) / "quillon";
}

uint64_t tick_ms() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void sip_timing_log(const char* format, ...) {
  std::lock_guard<std::mutex> lock(log_mutex());
  std::filesystem::path folder = sip_timing_log_folder();
  if (folder.empty()) return;
  const std::filesystem::path path = folder / "windows-sip-timing.log";
  OpenLog& log = open_log();
  if (!log.current(path)) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!log.open(path, "ab")) return;
  }
  const long size = std::ftell(log.file);
  if (size > 0 && static_cast<uint64_t>(size) > kRotateAbove) {
    log.close();
    std::error_code ec;
    std::filesystem::rename(path, folder / "windows-sip-timing.previous.log", ec);
    if (!log.open(path, "wb")) return;
  }
  FILE* f = log.file;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  std::fprintf(f, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ tick_ms=%llu pid=%lu tid=%lu ",
               static_cast<unsigned>(utc.tm_year + 1900), static_cast<unsigned>(utc.tm_mon + 1),
               static_cast<unsigned>(utc.tm_mday), static_cast<unsigned>(utc.tm_hour),
               static_cast<unsigned>(utc.tm_min), static_cast<unsigned>(utc.tm_sec),
               static_cast<unsigned>(now.tv_nsec / 1000000), static_cast<unsigned long long>(tick_ms()),
               static_cast<unsigned long>(::getpid()), static_cast<unsigned long>(::syscall(SYS_gettid)));
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fputc('\n', f);
  std::fflush(f);
}

SipPhaseTimer::SipPhaseTimer(const char* name_in, int32_t media_in, bool only_if_slow_in)
    : name(name_in), media(media_in), only_if_slow(only_if_slow_in), start_ms(tick_ms()) {
  if (!only_if_slow) sip_timing_log("phase-begin name=%s media=%d", name, media);
}

SipPhaseTimer::~SipPhaseTimer() {
  uint64_t elapsed = tick_ms() - start_ms;
  if (!only_if_slow || elapsed >= kSlowMs) {
    sip_timing_log("phase-end name=%s media=%d elapsed_ms=%llu", name, media,
                   static_cast<unsigned long long>(elapsed));
  }
}

}  // namespace quillon::sip
