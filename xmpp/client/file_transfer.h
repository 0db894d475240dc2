#pragma once

// A received file written to disk as its bytes arrive, so a transfer holds
// no more than one chunk in memory: a hidden partial file in the private
// folder, given its name only once complete and removed otherwise.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillon::xmpp {

class ReceivedFile {
 public:
  ReceivedFile() = default;
  ReceivedFile(ReceivedFile&& other) noexcept;
  ReceivedFile& operator=(ReceivedFile&& other) noexcept;
  ReceivedFile(const ReceivedFile&) = delete;
  ReceivedFile& operator=(const ReceivedFile&) = delete;
  ~ReceivedFile() { discard(); }

  // A new partial file in `folder` (0600, never an existing name or link).
  bool open(const std::string& folder);
  bool is_open() const { return fd_ >= 0; }
  bool append(const void* data, size_t size);
  int64_t size() const { return size_; }
  // Closes the file and names it `stem` + `tail`, or `stem`-N + `tail` when
  // that name is taken (an existing name or link is never replaced); the
  // path out. False, and nothing left behind, when that fails.
  bool keep(const std::string& stem, const std::string& tail, std::string& path);
  // Closes and removes the partial file.
  void discard();

 private:
  int fd_ = -1;
  std::string folder_, partial_;
  int64_t size_ = 0;
};

}  // namespace quillon::xmpp
