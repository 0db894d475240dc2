#include "engines/media/zrtp/zid_cache_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "engines/media/zrtp/zrtp_crypto.h"
#include "platform/safe_file.h"

namespace quillon::media {

namespace {

constexpr uint8_t kVersion = 2;
constexpr uint8_t kFlagValid = 0x01;
constexpr uint8_t kFlagOwnZid = 0x20;
constexpr mode_t kMode = 0600;  // the file holds retained secrets

int64_t read_i64(const uint8_t* p) {
  int64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

void write_i64(uint8_t* p, int64_t v) { std::memcpy(p, &v, 8); }

bool not_expired(int64_t expiry) {
  if (expiry == -1) return true;
  return expiry != 0 && expiry >= static_cast<int64_t>(std::time(nullptr));
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return "";
  std::string folder = path.substr(0, slash);
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

// Creates `path` holding `bytes` only when it does not exist yet: the bytes go
// to a temporary file first, which is then linked under the final name.
// Returns 1 created, 0 the file exists by now, -1 another failure.
int create_exclusive(const std::string& path, const uint8_t* bytes, size_t size) {
  std::string folder = folder_of(path);
  std::string temp = (folder.empty() ? std::string(".") : folder) + "/.zid-new-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return -1;
  bool ok = fchmod(fd, kMode) == 0;
  size_t written = 0;
  while (ok && written < size) {
    const ssize_t n = write(fd, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else written += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  int result = -1;
  if (ok) {
    if (link(temp.c_str(), path.c_str()) == 0) result = 1;
    else if (errno == EEXIST) result = 0;
  }
  unlink(temp.c_str());
  if (result == 1 && !folder.empty()) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      ::close(dir);
    }
  }
  return result;
}

// Appends to a buffer holding retained secrets without leaving an unwiped
// copy behind when it has to grow.
void append_wiped(std::vector<uint8_t>& buffer, const uint8_t* data, size_t size) {
  if (buffer.size() + size > buffer.capacity()) {
    std::vector<uint8_t> grown;
    grown.reserve(std::max(buffer.capacity() * 2, buffer.size() + size));
    grown.assign(buffer.begin(), buffer.end());
    if (!buffer.empty()) wipe_bytes(buffer.data(), buffer.size());
    buffer.swap(grown);
  }
  buffer.insert(buffer.end(), data, data + size);
}

// Removes temporaries that a crash left beside the trust files: names of our
// own mkstemp patterns only, regular files only, and only when older than a
// minute so another process's write in flight is not disturbed.
void remove_stale_temporaries(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(fs::path(folder.empty() ? std::string(".") : folder), ec);
  if (ec) return;
  const auto limit = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    const bool ours = (name.size() == 11 && name.compare(0, 5, ".zid-") == 0 && name.find('-', 5) == std::string::npos) ||
                      (name.size() == 15 && name.compare(0, 9, ".zid-new-") == 0);
    if (!ours) continue;
    std::error_code entry_ec;
    if (!fs::is_regular_file(it->symlink_status(entry_ec)) || entry_ec) continue;
    const auto written = fs::last_write_time(it->path(), entry_ec);
    if (entry_ec || written > limit) continue;
    fs::remove(it->path(), entry_ec);
  }
}

}  // namespace

ZIDRecordFile::ZIDRecordFile() { bytes_[0] = kVersion; }

ZIDRecordFile::ZIDRecordFile(const uint8_t* bytes, int32_t offset) : offset_(offset) {
  std::memcpy(bytes_.data(), bytes, kZidRecordSize);
}

ZIDRecordFile::~ZIDRecordFile() { wipe_bytes(bytes_.data(), bytes_.size()); }

void ZIDRecordFile::set_zid(const uint8_t* zid) { std::memcpy(bytes_.data() + 4, zid, 12); }

bool ZIDRecordFile::is_rs1_not_expired() const { return not_expired(read_i64(bytes_.data() + 16)); }

bool ZIDRecordFile::is_rs2_not_expired() const { return not_expired(read_i64(bytes_.data() + 56)); }

void ZIDRecordFile::set_new_rs1(const uint8_t* data, int64_t expiry) {
  std::memcpy(bytes_.data() + 56, bytes_.data() + 16, 8);
  std::memcpy(bytes_.data() + 64, bytes_.data() + 24, 32);
  // The previous secret stays usable as rs2 (RFC 6189 section 4.6.1), so a
  // peer that missed the last update still matches.
  if (is_rs1_valid()) set_rs2_valid();
  else reset_rs2_valid();
  std::memcpy(bytes_.data() + 24, data, 32);
  int64_t stored = -1;
  if (expiry != -1) stored = expiry <= 0 ? 0 : static_cast<int64_t>(std::time(nullptr)) + expiry;
  write_i64(bytes_.data() + 16, stored);
  set_rs1_valid();
}

void ZIDRecordFile::set_mitm_data(const uint8_t* data) {
  std::memcpy(bytes_.data() + 96, data, 32);
  set_mitm_key_available();
}

ZIDCacheFile::~ZIDCacheFile() { close(); }

void ZIDCacheFile::close() {
  if (!image_.empty()) wipe_bytes(image_.data(), image_.size());
  image_.clear();
  open_ = false;
}

int ZIDCacheFile::open(const std::string& path) {
  if (open_) return 0;
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return -1;
    uint8_t record[kZidRecordSize] = {};
    record[0] = kVersion;
    record[1] = kFlagOwnZid;
    zrtp_random_fill(record + 4, 12);
    const int created = create_exclusive(path, record, sizeof(record));
    // An unwritable folder, or a file another process made meanwhile.
    if (created <= 0) return -1;
    image_.assign(record, record + sizeof(record));
    std::memcpy(own_zid_.data(), record + 4, 12);
    path_ = path;
    open_ = true;
    return 1;
  }
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  bool ok = true;
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    append_wiped(bytes, buffer, static_cast<size_t>(n));
  }
  wipe_bytes(buffer, sizeof(buffer));
  ::close(fd);
  if (!ok || bytes.size() < kZidRecordSize || bytes[1] != kFlagOwnZid) {
    if (!bytes.empty()) wipe_bytes(bytes.data(), bytes.size());
    return -1;
  }
  image_ = std::move(bytes);
  std::memcpy(own_zid_.data(), image_.data() + 4, 12);
  path_ = path;
  open_ = true;
  return 1;
}

bool ZIDCacheFile::write_image(std::string& error) {
  std::string bytes(reinterpret_cast<const char*>(image_.data()), image_.size());
  const bool ok = platform::replace_file(path_, bytes, kMode, ".zid-", error);
  wipe_bytes(bytes.data(), bytes.size());
  return ok;
}

std::unique_ptr<ZIDRecord> ZIDCacheFile::get_record(const uint8_t* zid) {
  if (!open_ || image_.size() < kZidRecordSize) throw std::runtime_error("Could not read ZRTP trust storage");
  const size_t records = image_.size() / kZidRecordSize;
  for (size_t i = 1; i < records; ++i) {
    const uint8_t* record = image_.data() + i * kZidRecordSize;
    if (std::memcmp(record + 4, zid, 12) == 0)
      return std::make_unique<ZIDRecordFile>(record, static_cast<int32_t>(i * kZidRecordSize));
  }
  if (image_.size() % kZidRecordSize != 0) throw std::runtime_error("Could not read ZRTP trust storage");
  auto record = std::make_unique<ZIDRecordFile>();
  record->set_zid(zid);
  uint8_t flags_valid[kZidRecordSize];
  std::memcpy(flags_valid, record->bytes(), kZidRecordSize);
  flags_valid[1] = kFlagValid;
  const size_t end = image_.size();
  append_wiped(image_, flags_valid, kZidRecordSize);
  std::string error;
  if (!write_image(error)) {
    image_.resize(end);
    throw std::runtime_error("Could not write ZRTP trust storage");
  }
  return std::make_unique<ZIDRecordFile>(flags_valid, static_cast<int32_t>(end));
}

int ZIDCacheFile::save_record(ZIDRecord& record) {
  auto* file_record = dynamic_cast<ZIDRecordFile*>(&record);
  if (!open_ || file_record == nullptr || file_record->offset() < static_cast<int32_t>(kZidRecordSize) ||
      static_cast<size_t>(file_record->offset()) + kZidRecordSize > image_.size())
    throw std::runtime_error("Could not save ZRTP trust verification");
  uint8_t* slot = image_.data() + file_record->offset();
  uint8_t previous[kZidRecordSize];
  std::memcpy(previous, slot, kZidRecordSize);
  std::memcpy(slot, file_record->bytes(), kZidRecordSize);
  std::string error;
  const bool ok = write_image(error);
  if (!ok) std::memcpy(slot, previous, kZidRecordSize);
  wipe_bytes(previous, sizeof(previous));
  if (!ok) throw std::runtime_error("Could not save ZRTP trust verification");
  return 1;
}

namespace {

std::map<std::string, std::weak_ptr<ZIDCacheFile>>& registry() {
  static std::map<std::string, std::weak_ptr<ZIDCacheFile>> caches;
  return caches;
}

}  // namespace

std::shared_ptr<ZIDCacheFile> open_zrtp_trust_storage(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty()) throw std::runtime_error("ZRTP trust storage is unavailable");
  const std::string folder = folder_of(path);
  if (!folder.empty()) fs::create_directories(fs::path(folder));
  const std::string key = fs::absolute(fs::path(path)).lexically_normal().string();
  auto& caches = registry();
  auto found = caches.find(key);
  if (found != caches.end()) {
    if (auto live = found->second.lock()) return live;
  }
  std::error_code ec;
  const fs::file_status status = fs::status(fs::path(path), ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    throw fs::filesystem_error("Cannot query the ZRTP trust storage", fs::path(path), ec);
  if (fs::exists(status)) {
    const uintmax_t size = fs::file_size(fs::path(path));
    if (size % kZidRecordSize != 0) throw std::runtime_error("ZRTP trust storage is truncated");
    uint8_t head[2] = {0, 0};
    bool readable = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      readable = read(fd, head, 2) == 2;
      ::close(fd);
    }
    if (!readable || head[0] != kVersion || head[1] != kFlagOwnZid)
      throw std::runtime_error("ZRTP trust storage is invalid");
  }
  remove_stale_temporaries(folder);
  auto cache = std::make_shared<ZIDCacheFile>();
  if (cache->open(path) != 1) throw std::runtime_error("Cannot open ZRTP trust storage");
  caches[key] = cache;
  return cache;
}

}  // namespace quillon::media
