#pragma once

// The transport's ZRTP session on our own ZRTP engine: a fixed algorithm
// offer, the peer's Hello bound to its SDP hash, every packet checked before
// the engine sees it, a 30 s negotiation limit and the status the UI shows.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engines/media/transport/owned_zrtp_session.h"
#include "engines/media/zrtp/zid_cache_file.h"
#include "engines/media/zrtp/zrtp_callback.h"
#include "engines/media/zrtp/zrtp_engine.h"

namespace quillon::media {

// The process-wide lock around every engine and trust cache.
std::mutex& zrtp_mutex();

// A received packet's layout: lengths, preamble, checksum, and the message
// types the engine takes with their lengths.
bool validate_zrtp_packet(const uint8_t* packet, size_t length);

// The algorithm offer of every session.
ZrtpConfiguration owned_zrtp_configuration();

class OwnedZrtpSessionImpl final : public OwnedZrtpSession, private ZrtpCallback {
 public:
  OwnedZrtpSessionImpl();
  // Another offer than owned_zrtp_configuration(), for tests that play peers.
  explicit OwnedZrtpSessionImpl(ZrtpConfiguration configuration);
  ~OwnedZrtpSessionImpl() override;

  bool prepare(const std::string& trust_cache_path, uint32_t local_ssrc, ZrtpKeyInstaller installer,
               std::string& error) override;
  void start(uint64_t now_ms) override;
  void poll(uint64_t now_ms) override;
  void receive_packet(const uint8_t* data, size_t length, uint64_t now_ms) override;
  std::vector<std::vector<uint8_t>> take_outgoing_packets() override;
  ZrtpStatus status() const override;
  bool receive_keys_ready() const override { return receive_keys_installed_; }
  void confirm_secure_media() override;
  bool set_peer_hello_hashes(const std::vector<std::string>& hashes, std::string& error) override;
  std::vector<std::string> local_hello_hashes() const override;
  bool set_sas_verified(bool verified) override;

  // A valid Hello arrived from the peer.
  bool peer_hello_seen() const { return peer_hello_seen_; }
  // For tests: the engine's view (null before prepare).
  const ZrtpEngine* engine() const { return engine_.get(); }

 private:
  // ZrtpCallback
  int32_t send_data(const uint8_t* data, int32_t length) override;
  int32_t activate_timer(int32_t ms) override;
  int32_t cancel_timer() override;
  void send_info(ZrtpSeverity severity, int32_t code) override;
  bool srtp_secrets_ready(const SrtpSecrets* secrets, int32_t part) override;
  void srtp_secrets_off(int32_t part) override;
  void srtp_secrets_on(const std::string& cipher, const std::string& sas, bool verified) override;
  void handle_go_clear() override;
  void negotiation_failed(ZrtpSeverity severity, int32_t code) override;
  void not_supported_by_other() override;
  void synch_enter() override {}
  void synch_leave() override {}
  void ask_enrollment(int32_t) override {}
  void inform_enrollment(int32_t) override {}
  void sign_sas(const uint8_t*) override {}
  bool check_sas_signature(const uint8_t*) override { return false; }

  void fail(const std::string& text);
  void start_locked(uint64_t now_ms);

  ZrtpConfiguration configuration_;
  std::shared_ptr<ZIDCacheFile> trust_cache_;
  std::unique_ptr<ZrtpEngine> engine_;
  ZrtpKeyInstaller key_installer_;
  int32_t state_ = kZrtpIdle;
  std::string sas_;
  std::string cipher_;
  std::string error_;
  bool sas_verified_ = false;
  bool peer_hello_seen_ = false;
  std::vector<std::string> peer_hello_hashes_;
  std::vector<std::vector<uint8_t>> outgoing_;
  uint32_t local_ssrc_ = 0;
  uint16_t next_sequence_ = 0;
  uint64_t now_ = 0;
  uint64_t timer_deadline_ = 0;
  uint64_t negotiation_start_ = 0;
  bool receive_keys_installed_ = false;
  bool send_keys_installed_ = false;
};

// Makes the transport create OwnedZrtpSessionImpl sessions. Called once at
// start-up by whoever assembles the media layer.
void install_owned_zrtp_session_factory();

}  // namespace quillon::media
