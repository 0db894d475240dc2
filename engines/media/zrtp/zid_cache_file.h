#pragma once

// The per-account ZRTP trust file: 128-byte records, record 0 the own ZID.
// Every change is written to a temporary file that is then renamed over the
// trust file, so a crash leaves the old or the new file whole.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engines/media/zrtp/zid_cache.h"

namespace quillon::media {

inline constexpr size_t kZidRecordSize = 128;

class ZIDRecordFile : public ZIDRecord {
 public:
  ZIDRecordFile();
  ZIDRecordFile(const uint8_t* bytes, int32_t offset);
  ~ZIDRecordFile() override;

  void set_zid(const uint8_t* zid) override;
  void set_rs1_valid() override { bytes_[1] |= 0x04; }
  void reset_rs1_valid() override { bytes_[1] &= ~0x04; }
  bool is_rs1_valid() const override { return bytes_[1] & 0x04; }
  void set_rs2_valid() override { bytes_[1] |= 0x08; }
  void reset_rs2_valid() override { bytes_[1] &= ~0x08; }
  bool is_rs2_valid() const override { return bytes_[1] & 0x08; }
  void set_mitm_key_available() override { bytes_[1] |= 0x10; }
  void reset_mitm_key_available() override { bytes_[1] &= ~0x10; }
  bool is_mitm_key_available() const override { return bytes_[1] & 0x10; }
  void set_own_zid_record() override { bytes_[1] = 0x20; }
  void reset_own_zid_record() override { bytes_[1] = 0; }
  bool is_own_zid_record() const override { return bytes_[1] == 0x20; }
  void set_sas_verified() override { bytes_[1] |= 0x02; }
  void reset_sas_verified() override { bytes_[1] &= ~0x02; }
  bool is_sas_verified() const override { return bytes_[1] & 0x02; }
  const uint8_t* identifier() const override { return bytes_.data() + 4; }
  bool is_rs1_not_expired() const override;
  const uint8_t* rs1() const override { return bytes_.data() + 24; }
  bool is_rs2_not_expired() const override;
  const uint8_t* rs2() const override { return bytes_.data() + 64; }
  void set_new_rs1(const uint8_t* data, int64_t expiry) override;
  void set_mitm_data(const uint8_t* data) override;
  const uint8_t* mitm_data() const override { return bytes_.data() + 96; }
  int record_type() const override { return 1; }
  int64_t secure_since() const override { return 0; }

  const uint8_t* bytes() const { return bytes_.data(); }
  int32_t offset() const { return offset_; }
  void set_offset(int32_t offset) { offset_ = offset; }

 private:
  std::array<uint8_t, kZidRecordSize> bytes_{};
  int32_t offset_ = 0;
};

class ZIDCacheFile : public ZIDCache {
 public:
  ZIDCacheFile() = default;
  ~ZIDCacheFile() override;

  int open(const std::string& path) override;
  bool is_open() const override { return open_; }
  void close() override;
  std::unique_ptr<ZIDRecord> get_record(const uint8_t* zid) override;
  int save_record(ZIDRecord& record) override;
  const uint8_t* own_zid() const override { return own_zid_.data(); }
  int get_peer_name(const uint8_t*, std::string&) override { return 0; }
  void put_peer_name(const uint8_t*, const std::string&) override {}
  void clean_up() override {}
  void* prepare_read_all() override { return nullptr; }
  void* read_next_record(void*, std::string&) override { return nullptr; }
  void close_read_all(void*) override {}

 private:
  // Writes the image to a temporary file and renames it over the trust file.
  bool write_image(std::string& error);

  bool open_ = false;
  std::string path_;
  std::vector<uint8_t> image_;  // the file's contents, wiped when dropped
  std::array<uint8_t, 12> own_zid_{};
};

// The shared cache for a trust file, opened or created on first use (which
// also removes temporaries older than a minute that a crash left beside it).
// Callers hold the process-wide ZRTP mutex. Throws std::runtime_error (or
// std::filesystem::filesystem_error) with the failure's text.
std::shared_ptr<ZIDCacheFile> open_zrtp_trust_storage(const std::string& path);

}  // namespace quillon::media
