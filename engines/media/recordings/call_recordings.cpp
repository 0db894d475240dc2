#include "engines/media/recordings/call_recordings.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace quillon::media {
namespace {

constexpr size_t kHeaderBytes = 44;
constexpr uint64_t kTotalLimit = 4294967259ull;
constexpr size_t kBlockBytes = 65536;
// Seconds from 1 January 1601 to 1 January 1970.
constexpr uint64_t kEpochOffsetSeconds = 11644473600ull;

namespace fs = std::filesystem;

bool regular_file(const std::string& path, uint64_t* size = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
  return true;
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Opens a regular file for reading; -1 for anything else (a FIFO would block).
int open_regular(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool read_all(int fd, uint8_t* out, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::read(fd, out + done, length - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool write_all(int fd, const uint8_t* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, data + done, length - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

struct Segment {
  std::string path;
  uint8_t header[kHeaderBytes];
  uint64_t data_bytes = 0;
};

bool read_segment(const std::string& path, Segment& out) {
  const int fd = open_regular(path);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && read_all(fd, out.header, kHeaderBytes);
  ::close(fd);
  if (!ok) return false;
  const uint8_t* h = out.header;
  if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVEfmt ", 8) != 0 || le32(h + 16) != 16 ||
      le16(h + 20) != 1 || le16(h + 22) != 2 || le16(h + 32) != 4 || le16(h + 34) != 16 ||
      std::memcmp(h + 36, "data", 4) != 0) {
    return false;
  }
  out.data_bytes = le32(h + 40);
  out.path = path;
  return out.data_bytes % 4 == 0 && static_cast<uint64_t>(st.st_size) == out.data_bytes + kHeaderBytes;
}

void fnv1a(uint64_t& hash, const std::string& text) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
}

// Path, size and last-write time (nanoseconds since 1601) of a segment.
std::string identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return path + ":-1:0";
  const uint64_t ns = (static_cast<uint64_t>(st.st_mtim.tv_sec) + kEpochOffsetSeconds) * 1000000000ull +
                      static_cast<uint64_t>(st.st_mtim.tv_nsec);
  return path + ":" + std::to_string(static_cast<int64_t>(st.st_size)) + ":" +
         std::to_string(static_cast<int64_t>(ns));
}

bool copy_data(int out, const std::string& path) {
  const int in = open_regular(path);
  if (in < 0) return false;
  bool ok = ::lseek(in, static_cast<off_t>(kHeaderBytes), SEEK_SET) == static_cast<off_t>(kHeaderBytes);
  std::vector<uint8_t> block(kBlockBytes);
  while (ok) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = write_all(out, block.data(), static_cast<size_t>(n));
  }
  ::close(in);
  return ok;
}

// Runs one query of text rows with the id bound; what it read when it fails.
std::vector<std::string> query_paths(sqlite3* db, const char* sql, int64_t id) {
  std::vector<std::string> rows;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return rows;
  }
  sqlite3_bind_int64(statement, 1, id);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    rows.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
  }
  sqlite3_finalize(statement);
  return rows;
}

void add_paths(const std::vector<std::string>& rows, const std::string& folder, std::vector<std::string>& list) {
  for (const std::string& row : rows) {
    if (row.empty()) continue;
    std::string path = row;
    if (!regular_file(path) && !folder.empty()) path = (fs::path(folder) / fs::path(row).filename()).string();
    uint64_t size = 0;
    if (!regular_file(path, &size) || size <= kHeaderBytes) continue;
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
  }
}

}  // namespace

std::string call_recordings_folder(sqlite3* db) {
  const char* main_file = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
  if (main_file == nullptr || main_file[0] == '\0') return "";
  return (fs::path(main_file).parent_path() / "recordings").string();
}

std::string combine_call_recordings(const std::vector<std::string>& segments, const std::string& output_folder) {
  if (segments.empty()) return "";
  if (segments.size() == 1) return segments[0];
  if (output_folder.empty()) return "";
  static std::mutex combine_mutex;
  std::lock_guard<std::mutex> lock(combine_mutex);
  std::vector<Segment> parts(segments.size());
  uint64_t hash = 14695981039346656037ull;
  uint64_t total = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (!read_segment(segments[i], parts[i])) return "";
    if (std::memcmp(parts[i].header + 20, parts[0].header + 20, 16) != 0) return "";
    fnv1a(hash, identity(segments[i]));
    total += parts[i].data_bytes;
    if (total > kTotalLimit) return "";
  }
  std::error_code ec;
  if (!fs::is_directory(output_folder, ec)) return "";
  const std::string combined = (fs::path(output_folder) / ("combined-" + std::to_string(hash) + ".wav")).string();
  uint64_t existing = 0;
  if (regular_file(combined, &existing) && existing == total + kHeaderBytes) return combined;
  const std::string temporary = combined + ".tmp";
  const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return "";
  uint8_t header[kHeaderBytes];
  std::memcpy(header, parts[0].header, kHeaderBytes);
  put_le32(header + 4, static_cast<uint32_t>(total + 36));
  put_le32(header + 40, static_cast<uint32_t>(total));
  bool ok = write_all(out, header, kHeaderBytes);
  for (size_t i = 0; ok && i < parts.size(); ++i) ok = copy_data(out, parts[i].path);
  if (::close(out) != 0) ok = false;
  if (ok && ::rename(temporary.c_str(), combined.c_str()) == 0) return combined;
  ::unlink(temporary.c_str());
  return "";
}

std::vector<std::string> list_call_recordings(sqlite3* db, int64_t call_summary_id) {
  if (db == nullptr) return {};
  return call_recordings_from_rows(
      call_recordings_folder(db),
      query_paths(db, "SELECT Path FROM CallRecordings WHERE CallSummaryId=? ORDER BY Id", call_summary_id),
      query_paths(db, "SELECT recordFileName FROM CallDetail WHERE CallSummaryId=? AND recordFile=1 ORDER BY Id",
                  call_summary_id));
}

std::vector<std::string> call_recordings_from_rows(const std::string& folder, const std::vector<std::string>& recorded,
                                                   const std::vector<std::string>& imported) {
  std::vector<std::string> list;
  add_paths(recorded, folder, list);
  if (list.size() >= 2) {
    const std::string combined = combine_call_recordings(list, folder);
    if (!combined.empty()) list = {combined};
  }
  add_paths(imported, folder, list);
  return list;
}

}  // namespace quillon::media
