#include "engines/media/audio/owned_wav_recorder.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace quillon::media {
namespace {

constexpr uint64_t kMaxDataBytes = 4294967251ULL;
constexpr const char* kCreateError = "Unable to create the recording file.";
constexpr const char* kWriteError = "Unable to write the recording file.";
constexpr const char* kWriterName = "audio-recorder-writer";

void put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool write_header(std::FILE* file, int32_t rate, uint64_t data_bytes) {
  const uint32_t data = static_cast<uint32_t>(std::min(data_bytes, kMaxDataBytes));
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  put32(h + 4, data + 36);
  put32(h + 16, 16);
  put16(h + 20, 1);
  put16(h + 22, 2);
  put32(h + 24, static_cast<uint32_t>(rate));
  put32(h + 28, static_cast<uint32_t>(rate) * 4);
  put16(h + 32, 4);
  put16(h + 34, 16);
  h[36] = 'd';
  h[37] = 'a';
  h[38] = 't';
  h[39] = 'a';
  put32(h + 40, data);
  return std::fwrite(h, 1, sizeof(h), file) == sizeof(h);
}

}  // namespace

OwnedWavRecorder::~OwnedWavRecorder() { stop(); }

bool OwnedWavRecorder::start(const std::string& path, int32_t sample_rate, std::string& error) {
  stop();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = kCreateError;
    return false;
  }
  // Unbuffered: each batch is one write, and what it reports is on disk.
  std::setvbuf(file, nullptr, _IONBF, 0);
  const int32_t rate = sample_rate > 0 ? sample_rate : 8000;
  if (!write_header(file, rate, 0) || std::fflush(file) != 0) {
    std::fclose(file);
    std::remove(path.c_str());
    error = kCreateError;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = file;
    sample_rate_ = rate;
    data_bytes_ = 0;
    left_.clear();
    right_.clear();
    left_total_ = 0;
    right_total_ = 0;
    // Each channel's first frame lines up with the other's time line
    // exactly: the far end's first frame comes after the prefetch, which
    // the slack would otherwise leave as a lasting offset.
    left_gap_ = true;
    right_gap_ = true;
    failed_ = false;
    recording_ = true;
  }
  writer_ = std::thread([this] { run_writer(); });
  return true;
}

bool OwnedWavRecorder::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!recording_ && file_ == nullptr) return true;
    recording_ = false;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  write_pending(true);
  std::FILE* file = nullptr;
  int32_t rate = 0;
  uint64_t bytes = 0;
  bool failed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    file = file_;
    file_ = nullptr;
    rate = sample_rate_;
    bytes = data_bytes_;
    failed = failed_;
  }
  bool ok = std::fflush(file) == 0;
  // Only whole stereo frames count.
  ok = std::fseek(file, 0, SEEK_SET) == 0 && write_header(file, rate, bytes / 4 * 4) && ok;
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
    failed = true;
  }
  return !failed;
}

void OwnedWavRecorder::capture_tap(void* user, const int16_t* samples, size_t count) {
  static_cast<OwnedWavRecorder*>(user)->append_left_channel(samples, count);
}

void OwnedWavRecorder::append_left_channel(const int16_t* samples, size_t count) {
  append(true, samples, count);
}

void OwnedWavRecorder::append_right_channel(const int16_t* samples, size_t count) {
  append(false, samples, count);
}

void OwnedWavRecorder::pad_locked(bool left, uint64_t to_total) {
  std::vector<int16_t>& queue = left ? left_ : right_;
  uint64_t& total = left ? left_total_ : right_total_;
  if (to_total <= total) return;
  queue.insert(queue.end(), static_cast<size_t>(to_total - total), 0);
  total = to_total;
  (left ? left_gap_ : right_gap_) = true;
}

void OwnedWavRecorder::append(bool left, const int16_t* samples, size_t count) {
  if (samples == nullptr || count == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!recording_) return;
  uint64_t& mine = left ? left_total_ : right_total_;
  const uint64_t other = left ? right_total_ : left_total_;
  // The pump sends the captured frame before it pulls the played one, so a
  // captured frame lines up with the far end's total so far, and a played
  // frame with the local total minus this tick's frame.
  const uint64_t aligned = left ? other : (other >= count ? other - count : 0);
  // Two frames of slack absorb the normal wobble between capture and
  // playout; past it, the channel that missed ticks gets silence.
  const uint64_t slack = 2 * static_cast<uint64_t>(count);
  const bool my_gap = left ? left_gap_ : right_gap_;
  if (aligned > mine + slack || (my_gap && aligned > mine)) {
    pad_locked(left, aligned);
  } else if (mine > aligned + slack) {
    pad_locked(!left, other + (mine - aligned));
  }
  std::vector<int16_t>& queue = left ? left_ : right_;
  queue.insert(queue.end(), samples, samples + count);
  mine += count;
  (left ? left_gap_ : right_gap_) = false;
}

bool OwnedWavRecorder::is_recording() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recording_;
}

std::string OwnedWavRecorder::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_ ? kWriteError : "";
}

void OwnedWavRecorder::fail_locked() {
  failed_ = true;
  recording_ = false;
  left_.clear();
  right_.clear();
}

void OwnedWavRecorder::run_writer() {
  // Linux keeps at most 15 characters of a thread's name.
  const std::string name = std::string(kWriterName).substr(0, 15);
  pthread_setname_np(pthread_self(), name.c_str());
  std::unique_lock<std::mutex> lock(mutex_);
  while (recording_) {
    wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return !recording_; });
    if (!recording_) break;
    lock.unlock();
    write_pending(false);
    lock.lock();
  }
}

bool OwnedWavRecorder::write_pending(bool flush) {
  std::vector<int16_t> left, right;
  std::FILE* file = nullptr;
  size_t n = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ == nullptr || failed_) return !failed_;
    const size_t l = left_.size();
    const size_t r = right_.size();
    n = flush ? std::max(l, r) : std::min(l, r);
    if (n == 0) return true;
    const size_t take_l = std::min(l, n);
    const size_t take_r = std::min(r, n);
    left.assign(left_.begin(), left_.begin() + static_cast<std::ptrdiff_t>(take_l));
    right.assign(right_.begin(), right_.begin() + static_cast<std::ptrdiff_t>(take_r));
    left_.erase(left_.begin(), left_.begin() + static_cast<std::ptrdiff_t>(take_l));
    right_.erase(right_.begin(), right_.begin() + static_cast<std::ptrdiff_t>(take_r));
    file = file_;
  }
  left.resize(n, 0);
  right.resize(n, 0);
  std::vector<uint8_t> bytes(4 * n);
  for (size_t i = 0; i < n; ++i) {
    const uint16_t l = static_cast<uint16_t>(left[i]);
    const uint16_t r = static_cast<uint16_t>(right[i]);
    bytes[4 * i] = static_cast<uint8_t>(l);
    bytes[4 * i + 1] = static_cast<uint8_t>(l >> 8);
    bytes[4 * i + 2] = static_cast<uint8_t>(r);
    bytes[4 * i + 3] = static_cast<uint8_t>(r >> 8);
  }
  // Only the writer thread, or stop after joining it, writes to the file.
  const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::lock_guard<std::mutex> lock(mutex_);
  data_bytes_ += written;
  if (written != bytes.size()) {
    fail_locked();
    return false;
  }
  return true;
}

}  // namespace quillon::media
