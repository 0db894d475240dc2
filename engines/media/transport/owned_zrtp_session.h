#pragma once

// What a media transport asks of its ZRTP session. The ZRTP engine lives in
// its own target above the transport, so the transport only sees this
// interface and gets instances from the factory that engine installs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quillon::media {

struct ZrtpStatus {
  // 0 idle, 1 negotiating, 2 secure, 3 and 4 failed.
  int state = 0;
  std::string sas;
  std::string cipher;
  std::string error;
  bool sas_verified = false;
};

inline constexpr int kZrtpIdle = 0;
inline constexpr int kZrtpNegotiating = 1;
inline constexpr int kZrtpSecure = 2;
inline constexpr int kZrtpFailedPeer = 3;
inline constexpr int kZrtpFailed = 4;

// Installs keys derived by ZRTP: an OwnedSrtpSuite (0..3) and the local and
// remote master key + salt. True when they were installed. The session wipes
// its own copies afterwards; the installer must not keep the spans.
using ZrtpKeyInstaller =
    std::function<bool(int suite, std::span<const uint8_t> local_key, std::span<const uint8_t> remote_key)>;

// One transport's ZRTP session. The transport calls it under its security
// lock, from its socket worker and from the call's threads.
class OwnedZrtpSession {
 public:
  virtual ~OwnedZrtpSession() = default;

  // Opens the trust cache and creates the engine for our SSRC. False with
  // `error` set when it cannot (also when already prepared or without installer).
  virtual bool prepare(const std::string& trust_cache_path, uint32_t local_ssrc, ZrtpKeyInstaller installer,
                       std::string& error) = 0;
  // Starts the engine once (idle -> negotiating).
  virtual void start(uint64_t now_ms) = 0;
  // Timers and the negotiation time-out.
  virtual void poll(uint64_t now_ms) = 0;
  // A datagram for which is_zrtp_packet holds.
  virtual void receive_packet(const uint8_t* data, size_t length, uint64_t now_ms) = 0;
  // Moves out what the engine queued for sending, in order.
  virtual std::vector<std::vector<uint8_t>> take_outgoing_packets() = 0;
  virtual ZrtpStatus status() const = 0;
  // True once the installer accepted the receive-direction keys.
  virtual bool receive_keys_ready() const = 0;
  // Protected media from the peer arrived (stands for a lost Conf2ACK).
  virtual void confirm_secure_media() = 0;
  // The peer's a=zrtp-hash values.
  virtual bool set_peer_hello_hashes(const std::vector<std::string>& hashes, std::string& error) = 0;
  // Our Hello hash for a=zrtp-hash, empty without an engine.
  virtual std::vector<std::string> local_hello_hashes() const = 0;
  // Only in the secure state with a SAS; true when the flag now equals `verified`.
  virtual bool set_sas_verified(bool verified) = 0;

  // At least 12 bytes: 0x10 0x00, then "ZRTP" at bytes 4..7.
  static bool is_zrtp_packet(const uint8_t* data, size_t length);
};

using OwnedZrtpSessionFactory = std::function<std::unique_ptr<OwnedZrtpSession>()>;

// Installed once by the ZRTP engine (tests install fakes). An empty factory
// means ZRTP is unavailable and preparing it fails.
void set_owned_zrtp_session_factory(OwnedZrtpSessionFactory factory);
// A new session from the installed factory, or null.
std::unique_ptr<OwnedZrtpSession> make_owned_zrtp_session();

}  // namespace quillon::media
