#include "engines/media/zrtp/owned_zrtp_session_impl.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>

#include "engines/media/zrtp/zrtp_crc32c.h"
#include "engines/media/zrtp/zrtp_crypto.h"
#include "engines/media/zrtp/zrtp_messages.h"

namespace quillon::media {

namespace {

constexpr size_t kMaxQueued = 32;
constexpr uint64_t kNegotiationLimitMs = 30000;
constexpr char kClientId[] = "Quillon";

// OwnedSrtpSuite by key and tag length.
int suite_for(int32_t key_bits, int32_t tag_bits) {
  if (key_bits == 128) return tag_bits == 80 ? 0 : 1;
  return tag_bits == 80 ? 2 : 3;
}

bool type_is(const uint8_t* packet, const char* type) { return std::memcmp(packet + 16, type, 8) == 0; }

}  // namespace

std::mutex& zrtp_mutex() {
  static std::mutex mutex;
  return mutex;
}

ZrtpConfiguration owned_zrtp_configuration() {
  ZrtpConfiguration c;
  c.hashes = {"S256"};
  c.ciphers = {"AES1"};
  c.key_agreements = {"EC25", "DH3k"};
  c.sas_types = {"B32 "};
  c.auth_tags = {"HS80", "HS32"};
  return c;
}

bool validate_zrtp_packet(const uint8_t* packet, size_t length) {
  if (packet == nullptr || length < 28 || length > 2048) return false;
  if (packet[12] != 0x50 || packet[13] != 0x5A) return false;
  const size_t words = (size_t(packet[14]) << 8) | packet[15];
  if (words <= 2 || length != 4 * words + 16) return false;
  if (!zrtp_check_crc(packet, length)) return false;
  if (type_is(packet, "Hello   ")) {
    if (words < 22 || length < 92) return false;
    const size_t counts[5] = {size_t(packet[89] & 0x0F), size_t(packet[90] >> 4), size_t(packet[90] & 0x0F),
                              size_t(packet[91] >> 4), size_t(packet[91] & 0x0F)};
    size_t total = 0;
    for (size_t c : counts) {
      if (c > 7) return false;
      total += c;
    }
    return words == 22 + total;
  }
  if (type_is(packet, "HelloACK") || type_is(packet, "Conf2ACK") || type_is(packet, "ErrorACK")) return words == 3;
  if (type_is(packet, "Error   ")) return words == 4;
  if (type_is(packet, "Commit  ")) return words == 25 || words == 27 || words == 29;
  if (type_is(packet, "DHPart1 ") || type_is(packet, "DHPart2 "))
    return words == 37 || words == 45 || words == 85 || words == 117;
  if (type_is(packet, "Confirm1") || type_is(packet, "Confirm2")) return words > 18;
  return false;
}

OwnedZrtpSessionImpl::OwnedZrtpSessionImpl() : configuration_(owned_zrtp_configuration()) {}

OwnedZrtpSessionImpl::OwnedZrtpSessionImpl(ZrtpConfiguration configuration)
    : configuration_(std::move(configuration)) {}

OwnedZrtpSessionImpl::~OwnedZrtpSessionImpl() {
  std::lock_guard<std::mutex> lock(zrtp_mutex());
  engine_.reset();
  trust_cache_.reset();
}

bool OwnedZrtpSessionImpl::prepare(const std::string& trust_cache_path, uint32_t local_ssrc,
                                   ZrtpKeyInstaller installer, std::string& error) {
  std::lock_guard<std::mutex> lock(zrtp_mutex());
  if (engine_ || !installer) {
    error = "ZRTP is already prepared or has no key installer";
    return false;
  }
  try {
    trust_cache_ = open_zrtp_trust_storage(trust_cache_path);
    key_installer_ = std::move(installer);
    local_ssrc_ = local_ssrc;
    uint8_t sequence[2];
    try {
      zrtp_random_fill(sequence, 2);
    } catch (const std::exception&) {
      throw std::runtime_error("ZRTP random generation failed");
    }
    next_sequence_ = static_cast<uint16_t>((sequence[0] << 8) | sequence[1]);
    auto engine = std::make_unique<ZrtpEngine>(trust_cache_->own_zid(), static_cast<ZrtpCallback&>(*this), kClientId,
                                               configuration_, trust_cache_.get(), false, false);
    engine_ = std::move(engine);
    return true;
  } catch (const std::exception& e) {
    fail(e.what());
    error = e.what();
    key_installer_ = nullptr;
    return false;
  }
}

void OwnedZrtpSessionImpl::fail(const std::string& text) {
  state_ = kZrtpFailed;
  error_ = text;
  sas_verified_ = false;
  receive_keys_installed_ = false;
  send_keys_installed_ = false;
  timer_deadline_ = 0;
  outgoing_.clear();
}

void OwnedZrtpSessionImpl::start_locked(uint64_t now_ms) {
  if (!engine_ || state_ != kZrtpIdle) return;
  negotiation_start_ = now_ms;
  now_ = now_ms;
  state_ = kZrtpNegotiating;
  try {
    engine_->start();
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

void OwnedZrtpSessionImpl::start(uint64_t now_ms) {
  std::lock_guard<std::mutex> lock(zrtp_mutex());
  start_locked(now_ms);
}

void OwnedZrtpSessionImpl::receive_packet(const uint8_t* data, size_t length, uint64_t now_ms) {
  std::lock_guard<std::mutex> lock(zrtp_mutex());
  if (!engine_ || state_ == kZrtpFailedPeer || state_ == kZrtpFailed) return;
  if (!is_zrtp_packet(data, length) || !validate_zrtp_packet(data, length)) return;
  now_ = now_ms;
  if (type_is(data, "Hello   ")) {
    peer_hello_seen_ = true;
    if (!peer_hello_hashes_.empty()) {
      uint8_t digest[32];
      sha256({{data + 12, length - 16}}, digest);
      const std::string hash = std::string(reinterpret_cast<const char*>(data + 24), 4) + " " +
                               zrtp_hex(digest, sizeof(digest));
      if (!std::binary_search(peer_hello_hashes_.begin(), peer_hello_hashes_.end(), hash)) {
        fail("ZRTP Hello hash does not match SDP");
        return;
      }
    }
  }
  start_locked(now_ms);
  if (state_ == kZrtpFailed) return;
  const uint32_t peer_ssrc = (uint32_t(data[8]) << 24) | (uint32_t(data[9]) << 16) | (uint32_t(data[10]) << 8) |
                             data[11];
  try {
    engine_->process_message(data + 12, length - 16, peer_ssrc);
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

void OwnedZrtpSessionImpl::poll(uint64_t now_ms) {
  std::lock_guard<std::mutex> lock(zrtp_mutex());
  now_ = now_ms;
  if (state_ != kZrtpNegotiating) return;
  if (now_ms - negotiation_start_ >= kNegotiationLimitMs) {
    fail("ZRTP negotiation timed out");
    return;
  }
  if (timer_deadline_ != 0 && now_ms >= timer_deadline_) {
    timer_deadline_ = 0;
    try {
      engine_->process_timeout();
    } catch (const std::exception& e) {
      fail(e.what());
    }
  }
}

std::vector<std::vector<uint8_t>> OwnedZrtpSessionImpl::take_outgoing_packets() {
  std::vector<std::vector<uint8_t>> out;
  out.swap(outgoing_);
  return out;
}

ZrtpStatus OwnedZrtpSessionImpl::status() const {
  ZrtpStatus s;
  s.state = state_;
  s.sas = sas_;
  s.cipher = cipher_;
  s.error = error_;
  s.sas_verified = sas_verified_;
  return s;
}

void OwnedZrtpSessionImpl::confirm_secure_media() {
  std::lock_guard<std::mutex> lock(zrtp_mutex());
  if (!engine_ || !receive_keys_installed_ || state_ != kZrtpNegotiating) return;
  try {
    engine_->srtp_authenticated();
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

bool OwnedZrtpSessionImpl::set_peer_hello_hashes(const std::vector<std::string>& hashes, std::string& error) {
  std::vector<std::string> values;
  for (const auto& value : hashes) {
    bool ok = value.size() == 69 && std::isdigit(static_cast<unsigned char>(value[0])) && value[1] == '.' &&
              std::isdigit(static_cast<unsigned char>(value[2])) &&
              std::isdigit(static_cast<unsigned char>(value[3])) && value[4] == ' ';
    for (size_t i = 5; ok && i < value.size(); ++i) ok = std::isxdigit(static_cast<unsigned char>(value[i])) != 0;
    if (!ok) {
      error = "Invalid ZRTP Hello hash in SDP";
      return false;
    }
    std::string normal = value;
    for (size_t i = 5; i < normal.size(); ++i)
      normal[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(normal[i])));
    values.push_back(normal);
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  if (state_ != kZrtpIdle && values != peer_hello_hashes_) {
    error = "ZRTP Hello hash changed during an established call";
    return false;
  }
  peer_hello_hashes_ = std::move(values);
  return true;
}

std::vector<std::string> OwnedZrtpSessionImpl::local_hello_hashes() const {
  std::lock_guard<std::mutex> lock(zrtp_mutex());
  if (!engine_) return {};
  return {engine_->hello_hash(0)};
}

bool OwnedZrtpSessionImpl::set_sas_verified(bool verified) {
  std::lock_guard<std::mutex> lock(zrtp_mutex());
  if (!engine_ || state_ != kZrtpSecure || sas_.empty()) return false;
  // A failure to save the trust record reaches the caller as an exception.
  if (verified) engine_->set_sas_verified();
  else engine_->reset_sas_verified();
  sas_verified_ = engine_->is_sas_verified();
  return sas_verified_ == verified;
}

int32_t OwnedZrtpSessionImpl::send_data(const uint8_t* data, int32_t length) {
  if (state_ == kZrtpFailed || length < 12 || length > 2036 || outgoing_.size() >= kMaxQueued) return 0;
  std::vector<uint8_t> packet(static_cast<size_t>(length) + 12);
  packet[0] = 0x10;
  packet[1] = 0x00;
  packet[2] = static_cast<uint8_t>(next_sequence_ >> 8);
  packet[3] = static_cast<uint8_t>(next_sequence_);
  ++next_sequence_;
  std::memcpy(packet.data() + 4, "ZRTP", 4);
  packet[8] = static_cast<uint8_t>(local_ssrc_ >> 24);
  packet[9] = static_cast<uint8_t>(local_ssrc_ >> 16);
  packet[10] = static_cast<uint8_t>(local_ssrc_ >> 8);
  packet[11] = static_cast<uint8_t>(local_ssrc_);
  std::memcpy(packet.data() + 12, data, static_cast<size_t>(length));
  zrtp_store_crc(zrtp_crc32c(packet.data(), static_cast<size_t>(length) + 8), packet.data() + length + 8);
  outgoing_.push_back(std::move(packet));
  return 1;
}

int32_t OwnedZrtpSessionImpl::activate_timer(int32_t ms) {
  timer_deadline_ = std::max(now_ + static_cast<uint64_t>(std::max(ms, 0)), now_ + 1);
  return 1;
}

int32_t OwnedZrtpSessionImpl::cancel_timer() {
  timer_deadline_ = 0;
  return 1;
}

void OwnedZrtpSessionImpl::send_info(ZrtpSeverity severity, int32_t code) {
  if (severity == ZrtpSeverity::kInfo && code == kInfoSecureStateOn) {
    if (state_ != kZrtpFailed && receive_keys_installed_ && send_keys_installed_) state_ = kZrtpSecure;
  } else if (severity == ZrtpSeverity::kSevere || severity == ZrtpSeverity::kZrtpError) {
    fail("ZRTP negotiation failed (" + std::to_string(code) + ")");
  }
}

bool OwnedZrtpSessionImpl::srtp_secrets_ready(const SrtpSecrets* s, int32_t part) {
  if (state_ == kZrtpFailed || s == nullptr) return false;
  const bool fits = s->symmetric_cipher == kSrtpCipherAes && s->authentication == kSrtpAuthHmacSha1 &&
                    s->init_salt_length == 112 && s->resp_salt_length == 112 &&
                    s->init_key_length == s->resp_key_length &&
                    (s->init_key_length == 128 || s->init_key_length == 256) &&
                    (s->srtp_auth_tag_length == 32 || s->srtp_auth_tag_length == 80) &&
                    (s->role == kResponder || s->role == kInitiator);
  if (!fits) return false;
  const size_t key_bytes = static_cast<size_t>(s->init_key_length) / 8;
  SecretBytes initiator(key_bytes + 14);
  SecretBytes responder(key_bytes + 14);
  std::memcpy(initiator.data(), s->key_initiator, key_bytes);
  std::memcpy(initiator.data() + key_bytes, s->salt_initiator, 14);
  std::memcpy(responder.data(), s->key_responder, key_bytes);
  std::memcpy(responder.data() + key_bytes, s->salt_responder, 14);
  const SecretBytes& local = s->role == kInitiator ? initiator : responder;
  const SecretBytes& remote = s->role == kInitiator ? responder : initiator;
  bool installed = false;
  try {
    installed = key_installer_ &&
                key_installer_(suite_for(s->init_key_length, s->srtp_auth_tag_length),
                               std::span<const uint8_t>(local.data(), local.size()),
                               std::span<const uint8_t>(remote.data(), remote.size()));
  } catch (const std::exception&) {
    installed = false;
  }
  // Both buffers are wiped by SecretBytes on the way out.
  if (!installed) {
    fail("Could not install ZRTP media keys");
    return false;
  }
  if (part == kForReceiver) receive_keys_installed_ = true;
  else send_keys_installed_ = true;
  return true;
}

void OwnedZrtpSessionImpl::srtp_secrets_off(int32_t) {
  if (state_ == kZrtpSecure) fail("ZRTP encryption ended");
}

void OwnedZrtpSessionImpl::srtp_secrets_on(const std::string& cipher, const std::string& sas, bool verified) {
  if (state_ == kZrtpFailed) return;
  cipher_ = cipher;
  sas_ = sas;
  sas_verified_ = verified;
}

void OwnedZrtpSessionImpl::handle_go_clear() { fail("ZRTP clear-media downgrade refused"); }

void OwnedZrtpSessionImpl::negotiation_failed(ZrtpSeverity, int32_t code) {
  fail("ZRTP negotiation failed (" + std::to_string(code) + ")");
}

void OwnedZrtpSessionImpl::not_supported_by_other() {
  if (peer_hello_seen_ || !peer_hello_hashes_.empty()) {
    fail("ZRTP peer did not complete negotiation");
  } else {
    state_ = kZrtpFailedPeer;
    timer_deadline_ = 0;
  }
}

void install_owned_zrtp_session_factory() {
  set_owned_zrtp_session_factory([] { return std::make_unique<OwnedZrtpSessionImpl>(); });
}

}  // namespace quillon::media
