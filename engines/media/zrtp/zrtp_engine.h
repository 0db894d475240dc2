#pragma once

// The ZRTP protocol state machine of RFC 6189 for one media stream, in
// Diffie-Hellman mode. It speaks through ZrtpCallback and keeps its trust
// data in a ZIDCache; it neither locks nor does input or output itself.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engines/media/zrtp/zid_cache.h"
#include "engines/media/zrtp/zrtp_callback.h"
#include "engines/media/zrtp/zrtp_crypto.h"
#include "engines/media/zrtp/zrtp_key_derivation.h"
#include "engines/media/zrtp/zrtp_messages.h"

namespace quillon::media {

// The algorithms offered in Hello, each list in order of preference.
// Codes the engine cannot run are left out of the offer.
struct ZrtpConfiguration {
  std::vector<std::string> hashes, ciphers, auth_tags, key_agreements, sas_types;
};

class ZrtpEngine {
 public:
  enum class State {
    kInitial,
    kDetect,        // sending Hello
    kCommitSent,    // initiator, waiting for DHPart1
    kWaitDhPart2,   // responder, DHPart1 sent
    kWaitConfirm1,  // initiator, DHPart2 sent
    kWaitConfirm2,  // responder, Confirm1 sent
    kWaitConf2Ack,  // initiator, Confirm2 sent
    kSecure,
    kFailed,
  };

  ZrtpEngine(const uint8_t* own_zid, ZrtpCallback& callback, const std::string& client_id,
             const ZrtpConfiguration& configuration, ZIDCache* cache, bool mitm_mode, bool sas_signing);
  ~ZrtpEngine();
  ZrtpEngine(const ZrtpEngine&) = delete;
  ZrtpEngine& operator=(const ZrtpEngine&) = delete;

  void start();
  // One received message (from the preamble on, without the checksum).
  void process_message(const uint8_t* message, size_t length, uint32_t peer_ssrc);
  void process_timeout();
  // SRTP from the peer authenticated: as good as the Conf2ACK.
  void srtp_authenticated();

  // "1.10 " and the 64 hex digits of our Hello's SHA-256; index 0 only.
  std::string hello_hash(int index) const;
  void set_sas_verified();
  void reset_sas_verified();
  bool is_sas_verified() const { return sas_verified_; }

  State state() const { return state_; }
  int role() const { return role_; }
  std::string sas() const { return sas_; }
  // The negotiated algorithms (empty before Commit).
  std::string key_agreement() const { return to_string(chosen_.key_agreement); }
  std::string auth_tag() const { return to_string(chosen_.auth_tag); }
  // Whether s1 came from a retained secret in this exchange.
  bool used_retained_secret() const { return used_retained_secret_; }

 private:
  struct Choice {
    ZrtpAlgorithm hash{}, cipher{}, auth_tag{}, key_agreement{}, sas{};
  };

  void send(const std::vector<uint8_t>& message);
  void send_and_retransmit(const std::vector<uint8_t>& message, int32_t first_ms, int max_retries);
  void stop_timer();
  // Ends the exchange: an Error message for RFC codes, then the callback.
  void fail_protocol(uint32_t error_code);
  void fail_severe(int32_t code);

  void on_hello(const uint8_t* message, size_t length);
  void on_hello_ack();
  void on_commit(const uint8_t* message, size_t length);
  void on_dh_part1(const uint8_t* message, size_t length);
  void on_dh_part2(const uint8_t* message, size_t length);
  void on_confirm1(const uint8_t* message, size_t length);
  void on_confirm2(const uint8_t* message, size_t length);
  void on_conf2_ack();
  void on_error(const uint8_t* message, size_t length);

  void load_peer_record();
  Choice choose_algorithms() const;
  uint32_t check_choice(const ZrtpCommit& commit) const;  // 0 or an RFC error code
  void prepare_key_agreement(const ZrtpAlgorithm& code);
  ZrtpDhPart make_dh_part(bool initiator) const;
  void send_commit();
  // s0 and every key from the DH result; reports the retained-secret match.
  bool derive_keys(const ZrtpDhPart& peer_part, const std::vector<uint8_t>& responder_hello,
                   const std::vector<uint8_t>& dh_part1, const std::vector<uint8_t>& dh_part2);
  std::vector<uint8_t> make_confirm(bool confirm1);
  bool open_confirm(const uint8_t* message, size_t length, bool confirm1, ZrtpConfirmBody& body);
  bool hand_over_keys(int32_t part);
  void mark_sas_verified(bool verified);
  void go_secure();

  ZrtpCallback& callback_;
  ZIDCache* cache_;
  ZrtpZid own_zid_{};
  std::string client_id_;
  ZrtpConfiguration offer_;
  State state_ = State::kInitial;
  int role_ = 0;

  SecretBytes h0_, h1_, h2_, h3_;
  std::vector<uint8_t> hello_;  // ours
  std::vector<uint8_t> peer_hello_raw_;
  ZrtpHello peer_hello_;
  bool peer_hello_received_ = false;
  bool hello_acked_ = false;

  Choice chosen_;
  std::unique_ptr<ZrtpKeyAgreement> key_agreement_;
  std::string key_agreement_code_;
  std::vector<uint8_t> commit_;  // the Commit in force (ours or the peer's)
  ZrtpCommit peer_commit_;
  std::vector<uint8_t> own_dh_part_;
  std::vector<uint8_t> peer_dh_part_raw_;
  ZrtpDhPart peer_dh_part_;
  std::vector<uint8_t> confirm_;  // ours, for retransmission
  std::vector<uint8_t> peer_confirm2_raw_;

  std::unique_ptr<ZIDRecord> peer_record_;
  SecretBytes rs1_, rs2_;
  bool used_retained_secret_ = false;
  bool peer_sas_flag_ = false;
  uint32_t peer_cache_expiry_ = 0xFFFFFFFFu;
  bool sas_verified_ = false;

  ZrtpSessionKeys keys_;
  std::string sas_;

  std::vector<uint8_t> last_sent_;
  int32_t timer_ms_ = 0;
  int32_t timer_cap_ms_ = 0;
  int retries_ = 0;
  int max_retries_ = 0;
  bool timer_running_ = false;
};

}  // namespace quillon::media
