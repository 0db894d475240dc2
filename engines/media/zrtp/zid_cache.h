#pragma once

// The ZRTP engine's view of a trust cache (RFC 6189 section 4.9): one
// record per peer ZID with retained secrets and the SAS-verified mark.

#include <cstdint>
#include <memory>
#include <string>

namespace quillon::media {

class ZIDRecord {
 public:
  virtual ~ZIDRecord() = default;
  virtual void set_zid(const uint8_t* zid) = 0;
  virtual void set_rs1_valid() = 0;
  virtual void reset_rs1_valid() = 0;
  virtual bool is_rs1_valid() const = 0;
  virtual void set_rs2_valid() = 0;
  virtual void reset_rs2_valid() = 0;
  virtual bool is_rs2_valid() const = 0;
  virtual void set_mitm_key_available() = 0;
  virtual void reset_mitm_key_available() = 0;
  virtual bool is_mitm_key_available() const = 0;
  virtual void set_own_zid_record() = 0;
  virtual void reset_own_zid_record() = 0;
  virtual bool is_own_zid_record() const = 0;
  virtual void set_sas_verified() = 0;
  virtual void reset_sas_verified() = 0;
  virtual bool is_sas_verified() const = 0;
  virtual const uint8_t* identifier() const = 0;  // 12 bytes
  virtual bool is_rs1_not_expired() const = 0;
  virtual const uint8_t* rs1() const = 0;  // 32 bytes
  virtual bool is_rs2_not_expired() const = 0;
  virtual const uint8_t* rs2() const = 0;  // 32 bytes
  // `expiry` in seconds from now; -1 never expires, 0 or less expired.
  virtual void set_new_rs1(const uint8_t* data, int64_t expiry) = 0;
  virtual void set_mitm_data(const uint8_t* data) = 0;
  virtual const uint8_t* mitm_data() const = 0;
  virtual int record_type() const = 0;
  virtual int64_t secure_since() const = 0;
};

class ZIDCache {
 public:
  virtual ~ZIDCache() = default;
  virtual int open(const std::string& path) = 0;
  virtual bool is_open() const = 0;
  virtual void close() = 0;
  virtual std::unique_ptr<ZIDRecord> get_record(const uint8_t* zid) = 0;
  virtual int save_record(ZIDRecord& record) = 0;
  virtual const uint8_t* own_zid() const = 0;
  virtual int get_peer_name(const uint8_t* zid, std::string& name) = 0;
  virtual void put_peer_name(const uint8_t* zid, const std::string& name) = 0;
  virtual void clean_up() = 0;
  virtual void* prepare_read_all() = 0;
  virtual void* read_next_record(void* handle, std::string& output) = 0;
  virtual void close_read_all(void* handle) = 0;
};

}  // namespace quillon::media
