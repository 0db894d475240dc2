#include "engines/media/zrtp/zrtp_engine.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quillon::media {

namespace {

constexpr int32_t kHelloFirstMs = 50;
constexpr int32_t kHelloCapMs = 200;
constexpr int kHelloRetries = 20;
constexpr int32_t kT2FirstMs = 150;
constexpr int32_t kT2CapMs = 1200;
constexpr int kT2Retries = 10;
constexpr uint32_t kOwnCacheExpiry = 0xFFFFFFFFu;  // keep retained secrets forever

// What the engine itself can run; mandatory ones are implied in every Hello.
const char* const kSupportedHashes[] = {"S256"};
const char* const kSupportedCiphers[] = {"AES1"};
const char* const kSupportedAuthTags[] = {"HS80", "HS32"};
const char* const kSupportedKeyAgreements[] = {"DH2k", "EC25", "DH3k", "EC38"};  // fastest first
const char* const kSupportedSas[] = {"B32 "};
const char* const kMandatoryHashes[] = {"S256"};
const char* const kMandatoryCiphers[] = {"AES1"};
const char* const kMandatoryAuthTags[] = {"HS32", "HS80"};
const char* const kMandatoryKeyAgreements[] = {"DH3k"};
const char* const kMandatorySas[] = {"B32 "};

template <size_t N>
bool listed(const char* const (&list)[N], const ZrtpAlgorithm& a) {
  for (const char* code : list)
    if (zrtp_algorithm(code) == a) return true;
  return false;
}

bool contains(const std::vector<ZrtpAlgorithm>& list, const ZrtpAlgorithm& a) {
  return std::find(list.begin(), list.end(), a) != list.end();
}

template <size_t N>
std::vector<ZrtpAlgorithm> offer_of(const std::vector<std::string>& configured, const char* const (&supported)[N]) {
  std::vector<ZrtpAlgorithm> out;
  for (const auto& code : configured) {
    ZrtpAlgorithm a = zrtp_algorithm(code.c_str());
    if (listed(supported, a) && !contains(out, a)) out.push_back(a);
  }
  return out;
}

// The peer's list with the mandatory algorithms it may leave out.
template <size_t N>
std::vector<ZrtpAlgorithm> with_mandatory(std::vector<ZrtpAlgorithm> list, const char* const (&mandatory)[N]) {
  for (const char* code : mandatory) {
    ZrtpAlgorithm a = zrtp_algorithm(code);
    if (!contains(list, a)) list.push_back(a);
  }
  return list;
}

// First of ours the peer supports; the mandatory one when none is common.
template <size_t N>
ZrtpAlgorithm pick(const std::vector<ZrtpAlgorithm>& ours, const std::vector<ZrtpAlgorithm>& peers,
                   const char* const (&mandatory)[N]) {
  const auto peer_all = with_mandatory(peers, mandatory);
  for (const auto& a : ours)
    if (contains(peer_all, a)) return a;
  return zrtp_algorithm(mandatory[0]);
}

int speed_rank(const ZrtpAlgorithm& a) {
  for (int i = 0; i < 4; ++i)
    if (zrtp_algorithm(kSupportedKeyAgreements[i]) == a) return i;
  return 100;
}

void sha256_of(const uint8_t* data, size_t size, uint8_t out[32]) { sha256({{data, size}}, out); }

bool hash_matches(const uint8_t* preimage, const uint8_t* image) {
  uint8_t h[32];
  sha256_of(preimage, 32, h);
  return CRYPTO_memcmp(h, image, 32) == 0;
}

}  // namespace

ZrtpEngine::ZrtpEngine(const uint8_t* own_zid, ZrtpCallback& callback, const std::string& client_id,
                       const ZrtpConfiguration& configuration, ZIDCache* cache, bool /*mitm_mode*/,
                       bool /*sas_signing*/)
    : callback_(callback), cache_(cache), client_id_(client_id) {
  std::memcpy(own_zid_.data(), own_zid, 12);
  offer_ = configuration;
  // The hash chain H0 -> H3 (RFC 6189 section 9).
  h0_ = SecretBytes(32);
  zrtp_random_fill(h0_.data(), 32);
  h1_ = SecretBytes(32);
  h2_ = SecretBytes(32);
  h3_ = SecretBytes(32);
  sha256_of(h0_.data(), 32, h1_.data());
  sha256_of(h1_.data(), 32, h2_.data());
  sha256_of(h2_.data(), 32, h3_.data());

  ZrtpHello hello;
  hello.client_id = client_id_;
  std::memcpy(hello.h3.data(), h3_.data(), 32);
  hello.zid = own_zid_;
  hello.hashes = offer_of(offer_.hashes, kSupportedHashes);
  hello.ciphers = offer_of(offer_.ciphers, kSupportedCiphers);
  hello.auth_tags = offer_of(offer_.auth_tags, kSupportedAuthTags);
  hello.key_agreements = offer_of(offer_.key_agreements, kSupportedKeyAgreements);
  hello.sas_types = offer_of(offer_.sas_types, kSupportedSas);
  hello_ = build_hello(hello, h2_.data(), 32);
}

ZrtpEngine::~ZrtpEngine() {
  if (timer_running_) callback_.cancel_timer();
}

std::string ZrtpEngine::hello_hash(int index) const {
  if (index != 0) return "";
  uint8_t h[32];
  sha256_of(hello_.data(), hello_.size(), h);
  return std::string(kZrtpVersion) + " " + zrtp_hex(h, sizeof(h));
}

void ZrtpEngine::send(const std::vector<uint8_t>& message) {
  // The callback frames the packet; it gets 4 more bytes for the checksum.
  std::vector<uint8_t> buffer(message);
  buffer.resize(message.size() + 4, 0);
  // A dropped packet is sent again by the retransmission timer, where one runs.
  callback_.send_data(buffer.data(), static_cast<int32_t>(buffer.size()));
}

void ZrtpEngine::send_and_retransmit(const std::vector<uint8_t>& message, int32_t first_ms, int max_retries) {
  last_sent_ = message;
  send(message);
  timer_ms_ = first_ms;
  timer_cap_ms_ = first_ms == kHelloFirstMs ? kHelloCapMs : kT2CapMs;
  retries_ = 0;
  max_retries_ = max_retries;
  timer_running_ = true;
  callback_.activate_timer(timer_ms_);
}

void ZrtpEngine::stop_timer() {
  if (timer_running_) callback_.cancel_timer();
  timer_running_ = false;
}

void ZrtpEngine::fail_protocol(uint32_t error_code) {
  stop_timer();
  send(build_error(error_code));
  state_ = State::kFailed;
  callback_.negotiation_failed(ZrtpSeverity::kZrtpError, static_cast<int32_t>(error_code));
}

void ZrtpEngine::fail_severe(int32_t code) {
  stop_timer();
  state_ = State::kFailed;
  callback_.negotiation_failed(ZrtpSeverity::kSevere, code);
}

void ZrtpEngine::start() {
  if (state_ != State::kInitial) return;
  state_ = State::kDetect;
  send_and_retransmit(hello_, kHelloFirstMs, kHelloRetries);
}

void ZrtpEngine::process_timeout() {
  if (!timer_running_ || state_ == State::kFailed || state_ == State::kSecure) return;
  ++retries_;
  if (retries_ > max_retries_) {
    timer_running_ = false;
    if (state_ == State::kDetect) {
      callback_.not_supported_by_other();
    } else {
      fail_severe(kSevereTooMuchRetries);
    }
    return;
  }
  send(last_sent_);
  timer_ms_ = std::min(timer_ms_ * 2, timer_cap_ms_);
  callback_.activate_timer(timer_ms_);
}

void ZrtpEngine::process_message(const uint8_t* message, size_t length, uint32_t /*peer_ssrc*/) {
  if (state_ == State::kFailed || state_ == State::kInitial) return;
  const std::string type = zrtp_message_type(message, length);
  if (type == kTypeHello) on_hello(message, length);
  else if (type == kTypeHelloAck) on_hello_ack();
  else if (type == kTypeCommit) on_commit(message, length);
  else if (type == kTypeDhPart1) on_dh_part1(message, length);
  else if (type == kTypeDhPart2) on_dh_part2(message, length);
  else if (type == kTypeConfirm1) on_confirm1(message, length);
  else if (type == kTypeConfirm2) on_confirm2(message, length);
  else if (type == kTypeConf2Ack) on_conf2_ack();
  else if (type == kTypeError) on_error(message, length);
  // ErrorACK and unknown types need nothing.
}

void ZrtpEngine::on_hello(const uint8_t* message, size_t length) {
  if (peer_hello_received_) {
    // A repeated Hello: the peer has not seen our HelloACK yet.
    if (state_ == State::kDetect || state_ == State::kCommitSent) send(build_simple(kTypeHelloAck));
    return;
  }
  if (state_ != State::kDetect) return;
  ZrtpHello hello;
  if (!parse_hello(message, length, hello)) return;
  if (hello.version != kZrtpVersion) {
    fail_protocol(kErrUnsupportedVersion);
    return;
  }
  if (hello.zid == own_zid_) {
    fail_protocol(kErrEqualZids);
    return;
  }
  peer_hello_ = hello;
  peer_hello_raw_.assign(message, message + length);
  peer_hello_received_ = true;
  callback_.send_info(ZrtpSeverity::kInfo, kInfoHelloReceived);
  load_peer_record();
  send(build_simple(kTypeHelloAck));
  if (hello_acked_) send_commit();
}

void ZrtpEngine::on_hello_ack() {
  if (state_ != State::kDetect || hello_acked_) return;
  hello_acked_ = true;
  stop_timer();
  if (peer_hello_received_) send_commit();
}

void ZrtpEngine::load_peer_record() {
  if (cache_ == nullptr) return;
  peer_record_ = cache_->get_record(peer_hello_.zid.data());
  if (peer_record_->is_rs1_valid() && peer_record_->is_rs1_not_expired()) rs1_.assign(peer_record_->rs1(), 32);
  if (peer_record_->is_rs2_valid() && peer_record_->is_rs2_not_expired()) rs2_.assign(peer_record_->rs2(), 32);
  sas_verified_ = peer_record_->is_sas_verified();
}

ZrtpEngine::Choice ZrtpEngine::choose_algorithms() const {
  Choice c;
  c.hash = pick(offer_of(offer_.hashes, kSupportedHashes), peer_hello_.hashes, kMandatoryHashes);
  c.cipher = pick(offer_of(offer_.ciphers, kSupportedCiphers), peer_hello_.ciphers, kMandatoryCiphers);
  c.auth_tag = pick(offer_of(offer_.auth_tags, kSupportedAuthTags), peer_hello_.auth_tags, kMandatoryAuthTags);
  c.sas = pick(offer_of(offer_.sas_types, kSupportedSas), peer_hello_.sas_types, kMandatorySas);
  // Key agreement (RFC 6189 section 4.1.2): when the two first choices
  // differ, both ends take the faster one, so contending Commits agree.
  const auto ours = offer_of(offer_.key_agreements, kSupportedKeyAgreements);
  const auto peers = with_mandatory(peer_hello_.key_agreements, kMandatoryKeyAgreements);
  std::vector<ZrtpAlgorithm> common;
  for (const auto& a : with_mandatory(ours, kMandatoryKeyAgreements))
    if (contains(peers, a)) common.push_back(a);
  c.key_agreement = zrtp_algorithm("DH3k");
  if (!common.empty()) {
    ZrtpAlgorithm mine = common.front();
    ZrtpAlgorithm theirs = mine;
    for (const auto& a : peers)
      if (contains(common, a)) {
        theirs = a;
        break;
      }
    c.key_agreement = speed_rank(theirs) < speed_rank(mine) ? theirs : mine;
  }
  return c;
}

uint32_t ZrtpEngine::check_choice(const ZrtpCommit& commit) const {
  auto offered = [](const std::vector<std::string>& configured, const auto& supported, const auto& mandatory,
                    const ZrtpAlgorithm& a) {
    return listed(supported, a) && (contains(offer_of(configured, supported), a) || listed(mandatory, a));
  };
  if (!offered(offer_.hashes, kSupportedHashes, kMandatoryHashes, commit.hash)) return kErrUnsupportedHash;
  if (!offered(offer_.ciphers, kSupportedCiphers, kMandatoryCiphers, commit.cipher)) return kErrUnsupportedCipher;
  if (!offered(offer_.auth_tags, kSupportedAuthTags, kMandatoryAuthTags, commit.auth_tag))
    return kErrUnsupportedAuthTag;
  if (!offered(offer_.key_agreements, kSupportedKeyAgreements, kMandatoryKeyAgreements, commit.key_agreement))
    return kErrUnsupportedKeyAgreement;
  if (!offered(offer_.sas_types, kSupportedSas, kMandatorySas, commit.sas)) return kErrUnsupportedSas;
  return 0;
}

void ZrtpEngine::prepare_key_agreement(const ZrtpAlgorithm& code) {
  const std::string text = to_string(code);
  if (key_agreement_ && key_agreement_code_ == text) return;
  auto agreement = std::make_unique<ZrtpKeyAgreement>(text);
  agreement->generate_key_pair();
  key_agreement_ = std::move(agreement);
  key_agreement_code_ = text;
}

ZrtpDhPart ZrtpEngine::make_dh_part(bool initiator) const {
  ZrtpDhPart part;
  std::memcpy(part.h1.data(), h1_.data(), 32);
  const std::string label = initiator ? "Initiator" : "Responder";
  // Without a secret the IDs are random, so an observer learns nothing.
  auto id_of = [&](const SecretBytes& secret, ZrtpMac8& id) {
    if (!secret.empty()) id = zrtp_secret_id(secret, label);
    else zrtp_random_fill(id.data(), 8);
  };
  id_of(rs1_, part.rs1_id);
  id_of(rs2_, part.rs2_id);
  zrtp_random_fill(part.aux_id.data(), 8);
  zrtp_random_fill(part.pbx_id.data(), 8);
  part.public_value.resize(key_agreement_->public_value_size());
  if (key_agreement_->public_value(part.public_value.data()) != key_agreement_->public_value_size())
    throw std::runtime_error("ZRTP key generation failed");
  return part;
}

void ZrtpEngine::send_commit() {
  chosen_ = choose_algorithms();
  prepare_key_agreement(chosen_.key_agreement);
  own_dh_part_ = build_dh_part(false, make_dh_part(true), h0_.data(), 32);
  ZrtpCommit commit;
  std::memcpy(commit.h2.data(), h2_.data(), 32);
  commit.zid = own_zid_;
  commit.hash = chosen_.hash;
  commit.cipher = chosen_.cipher;
  commit.auth_tag = chosen_.auth_tag;
  commit.key_agreement = chosen_.key_agreement;
  commit.sas = chosen_.sas;
  // hvi = hash(initiator's DHPart2 || responder's Hello), RFC 6189 section 4.4.1.1.
  sha256({{own_dh_part_.data(), own_dh_part_.size()}, {peer_hello_raw_.data(), peer_hello_raw_.size()}},
         commit.hvi.data());
  commit_ = build_commit(commit, h1_.data(), 32);
  role_ = kInitiator;
  state_ = State::kCommitSent;
  callback_.send_info(ZrtpSeverity::kInfo, kInfoCommitDhGenerated);
  send_and_retransmit(commit_, kT2FirstMs, kT2Retries);
}

void ZrtpEngine::on_commit(const uint8_t* message, size_t length) {
  if (state_ == State::kWaitDhPart2 || state_ == State::kWaitConfirm2) {
    // The initiator did not get our DHPart1.
    if (commit_.size() == length && std::memcmp(commit_.data(), message, length) == 0 &&
        state_ == State::kWaitDhPart2)
      send(own_dh_part_);
    return;
  }
  if ((state_ != State::kDetect && state_ != State::kCommitSent) || !peer_hello_received_) return;
  ZrtpCommit commit;
  if (!parse_commit(message, length, commit)) return;
  // H2 must hash to the Hello's H3, and H2 is the key of the Hello's MAC.
  if (!hash_matches(commit.h2.data(), peer_hello_.h3.data()) ||
      !check_message_mac(peer_hello_raw_.data(), peer_hello_raw_.size() - 8, peer_hello_.mac.data(),
                         commit.h2.data(), 32)) {
    fail_severe(kSevereHelloHmacFailed);
    return;
  }
  if (state_ == State::kCommitSent) {
    // Both sides committed: the lower hvi becomes the responder.
    ZrtpCommit ours;
    parse_commit(commit_.data(), commit_.size(), ours);
    if (std::memcmp(ours.hvi.data(), commit.hvi.data(), 32) >= 0) return;
  }
  if (const uint32_t error = check_choice(commit)) {
    fail_protocol(error);
    return;
  }
  stop_timer();
  hello_acked_ = true;
  peer_commit_ = commit;
  commit_.assign(message, message + length);
  chosen_ = {commit.hash, commit.cipher, commit.auth_tag, commit.key_agreement, commit.sas};
  prepare_key_agreement(commit.key_agreement);
  role_ = kResponder;
  callback_.send_info(ZrtpSeverity::kInfo, kInfoRespCommitReceived);
  own_dh_part_ = build_dh_part(true, make_dh_part(false), h0_.data(), 32);
  state_ = State::kWaitDhPart2;
  callback_.send_info(ZrtpSeverity::kInfo, kInfoDh1DhGenerated);
  send(own_dh_part_);
}

bool ZrtpEngine::derive_keys(const ZrtpDhPart& peer_part, const std::vector<uint8_t>& responder_hello,
                             const std::vector<uint8_t>& dh_part1, const std::vector<uint8_t>& dh_part2) {
  if (!key_agreement_->check_peer_value(peer_part.public_value.data(), peer_part.public_value.size())) {
    fail_protocol(kErrBadPublicValue);
    return false;
  }
  SecretBytes dh_result(key_agreement_->secret_size());
  key_agreement_->compute_secret(peer_part.public_value.data(), peer_part.public_value.size(), dh_result.data());

  // s1: the first pairing of the initiator's and the responder's retained
  // secrets that matches, in the order rs1/rs1, rs1/rs2, rs2/rs1, rs2/rs2.
  const bool initiator = role_ == kInitiator;
  const std::string peer_label = initiator ? "Responder" : "Initiator";
  auto matches = [&](const SecretBytes& mine, const ZrtpMac8& id) {
    if (mine.empty()) return false;
    ZrtpMac8 expected = zrtp_secret_id(mine, peer_label);
    return CRYPTO_memcmp(expected.data(), id.data(), 8) == 0;
  };
  // (initiator's secret index, responder's secret index) in order of preference.
  const int order[4][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
  SecretBytes s1;
  for (const auto& pair : order) {
    const int mine_index = initiator ? pair[0] : pair[1];
    const int peer_index = initiator ? pair[1] : pair[0];
    const SecretBytes& mine = mine_index == 1 ? rs1_ : rs2_;
    const ZrtpMac8& id = peer_index == 1 ? peer_part.rs1_id : peer_part.rs2_id;
    if (matches(mine, id)) {
      s1 = mine;
      break;
    }
  }
  used_retained_secret_ = !s1.empty();
  if (used_retained_secret_) {
    callback_.send_info(ZrtpSeverity::kInfo, kInfoRsMatchFound);
  } else if (!rs1_.empty() || !rs2_.empty()) {
    // We knew this peer but its secrets differ: the SAS must be compared again.
    sas_verified_ = false;
    if (peer_record_) peer_record_->reset_sas_verified();
    callback_.send_info(ZrtpSeverity::kWarning, kWarningNoExpectedRsMatch);
  } else {
    sas_verified_ = false;
    callback_.send_info(ZrtpSeverity::kWarning, kWarningNoRsMatch);
  }

  const ZrtpZid& zid_i = initiator ? own_zid_ : peer_hello_.zid;
  const ZrtpZid& zid_r = initiator ? peer_hello_.zid : own_zid_;
  const ZrtpHash256 total = zrtp_total_hash(responder_hello, commit_, dh_part1, dh_part2);
  const std::vector<uint8_t> context = zrtp_kdf_context(zid_i, zid_r, total);
  {
    SecretBytes s0 = zrtp_s0(dh_result, zid_i, zid_r, total, s1, SecretBytes(), SecretBytes());
    keys_ = zrtp_session_keys(s0, context, 128);
  }
  sas_ = zrtp_sas_b32(keys_.sas_hash);
  // The DH private value is no longer needed.
  key_agreement_.reset();
  return true;
}

void ZrtpEngine::on_dh_part1(const uint8_t* message, size_t length) {
  if (state_ != State::kCommitSent) return;
  ZrtpDhPart part;
  if (!parse_dh_part(message, length, part)) return;
  if (part.public_value.size() != static_cast<size_t>(key_agreement_->public_value_size())) {
    fail_protocol(kErrMalformedPacket);
    return;
  }
  // H1 hashes twice to the Hello's H3; its hash H2 is the Hello's MAC key.
  uint8_t h2[32];
  sha256_of(part.h1.data(), 32, h2);
  if (!hash_matches(h2, peer_hello_.h3.data()) ||
      !check_message_mac(peer_hello_raw_.data(), peer_hello_raw_.size() - 8, peer_hello_.mac.data(), h2, 32)) {
    fail_severe(kSevereHelloHmacFailed);
    return;
  }
  stop_timer();
  peer_dh_part_ = part;
  peer_dh_part_raw_.assign(message, message + length);
  if (!derive_keys(part, peer_hello_raw_, peer_dh_part_raw_, own_dh_part_)) return;
  callback_.send_info(ZrtpSeverity::kInfo, kInfoInitDh1Received);
  state_ = State::kWaitConfirm1;
  send_and_retransmit(own_dh_part_, kT2FirstMs, kT2Retries);
}

void ZrtpEngine::on_dh_part2(const uint8_t* message, size_t length) {
  if (state_ == State::kWaitConfirm2) {
    if (peer_dh_part_raw_.size() == length && std::memcmp(peer_dh_part_raw_.data(), message, length) == 0)
      send(confirm_);
    return;
  }
  if (state_ != State::kWaitDhPart2) return;
  ZrtpDhPart part;
  if (!parse_dh_part(message, length, part)) return;
  if (part.public_value.size() != static_cast<size_t>(key_agreement_->public_value_size())) {
    fail_protocol(kErrMalformedPacket);
    return;
  }
  // H1 hashes to the Commit's H2 and keys the Commit's MAC.
  if (!hash_matches(part.h1.data(), peer_commit_.h2.data()) ||
      !check_message_mac(commit_.data(), commit_.size() - 8, peer_commit_.mac.data(), part.h1.data(), 32)) {
    fail_severe(kSevereCommitHmacFailed);
    return;
  }
  ZrtpHash256 hvi;
  sha256({{message, length}, {hello_.data(), hello_.size()}}, hvi.data());
  if (CRYPTO_memcmp(hvi.data(), peer_commit_.hvi.data(), 32) != 0) {
    fail_protocol(kErrBadHvi);
    return;
  }
  peer_dh_part_ = part;
  peer_dh_part_raw_.assign(message, message + length);
  if (!derive_keys(part, hello_, own_dh_part_, peer_dh_part_raw_)) return;
  callback_.send_info(ZrtpSeverity::kInfo, kInfoRespDh2Received);
  // The initiator may send SRTP as soon as it has our Confirm1.
  if (!hand_over_keys(kForReceiver)) return;
  confirm_ = make_confirm(true);
  state_ = State::kWaitConfirm2;
  send(confirm_);
}

std::vector<uint8_t> ZrtpEngine::make_confirm(bool confirm1) {
  ZrtpConfirmBody body;
  std::memcpy(body.h0.data(), h0_.data(), 32);
  body.sas_verified = sas_verified_;
  body.cache_expiry = kOwnCacheExpiry;
  std::vector<uint8_t> plain = encode_confirm_body(body);
  ZrtpConfirm confirm;
  zrtp_random_fill(confirm.iv.data(), 16);
  const SecretBytes& key = confirm1 ? keys_.zrtp_key_responder : keys_.zrtp_key_initiator;
  const SecretBytes& mac_key = confirm1 ? keys_.mac_key_responder : keys_.mac_key_initiator;
  aes_cfb_encrypt(key.data(), key.size(), confirm.iv.data(), plain.data(), plain.size());
  confirm.encrypted = plain;
  confirm.confirm_mac = message_mac(plain.data(), plain.size(), mac_key.data(), mac_key.size());
  return build_confirm(confirm1, confirm);
}

bool ZrtpEngine::open_confirm(const uint8_t* message, size_t length, bool confirm1, ZrtpConfirmBody& body) {
  ZrtpConfirm confirm;
  if (!parse_confirm(message, length, confirm)) return false;
  const SecretBytes& key = confirm1 ? keys_.zrtp_key_responder : keys_.zrtp_key_initiator;
  const SecretBytes& mac_key = confirm1 ? keys_.mac_key_responder : keys_.mac_key_initiator;
  if (!check_message_mac(confirm.encrypted.data(), confirm.encrypted.size(), confirm.confirm_mac.data(),
                         mac_key.data(), mac_key.size())) {
    fail_protocol(kErrBadConfirmMac);
    return false;
  }
  aes_cfb_decrypt(key.data(), key.size(), confirm.iv.data(), confirm.encrypted.data(), confirm.encrypted.size());
  const bool ok = decode_confirm_body(confirm.encrypted.data(), confirm.encrypted.size(), body);
  wipe_bytes(confirm.encrypted.data(), confirm.encrypted.size());
  if (!ok) {
    fail_protocol(kErrMalformedPacket);
    return false;
  }
  // H0 hashes to the peer's H1 and keys the MAC of its DHPart.
  if (!hash_matches(body.h0.data(), peer_dh_part_.h1.data()) ||
      !check_message_mac(peer_dh_part_raw_.data(), peer_dh_part_raw_.size() - 8, peer_dh_part_.mac.data(),
                         body.h0.data(), 32)) {
    fail_severe(confirm1 ? kSevereDh1HmacFailed : kSevereDh2HmacFailed);
    return false;
  }
  peer_sas_flag_ = body.sas_verified;
  peer_cache_expiry_ = body.cache_expiry;
  return true;
}

void ZrtpEngine::on_confirm1(const uint8_t* message, size_t length) {
  if (state_ == State::kWaitConf2Ack) {
    send(confirm_);
    return;
  }
  if (state_ != State::kWaitConfirm1) return;
  ZrtpConfirmBody body;
  if (!open_confirm(message, length, true, body)) return;
  stop_timer();
  callback_.send_info(ZrtpSeverity::kInfo, kInfoInitConf1Received);
  if (!hand_over_keys(kForReceiver)) return;
  confirm_ = make_confirm(false);
  state_ = State::kWaitConf2Ack;
  send_and_retransmit(confirm_, kT2FirstMs, kT2Retries);
}

void ZrtpEngine::on_confirm2(const uint8_t* message, size_t length) {
  if (state_ == State::kSecure && role_ == kResponder) {
    if (peer_confirm2_raw_.size() == length && std::memcmp(peer_confirm2_raw_.data(), message, length) == 0)
      send(build_simple(kTypeConf2Ack));
    return;
  }
  if (state_ != State::kWaitConfirm2) return;
  ZrtpConfirmBody body;
  if (!open_confirm(message, length, false, body)) return;
  peer_confirm2_raw_.assign(message, message + length);
  callback_.send_info(ZrtpSeverity::kInfo, kInfoRespConf2Received);
  if (!hand_over_keys(kForSender)) return;
  send(build_simple(kTypeConf2Ack));
  go_secure();
}

void ZrtpEngine::on_conf2_ack() {
  if (state_ != State::kWaitConf2Ack) return;
  stop_timer();
  if (!hand_over_keys(kForSender)) return;
  go_secure();
}

void ZrtpEngine::srtp_authenticated() { on_conf2_ack(); }

void ZrtpEngine::on_error(const uint8_t* message, size_t length) {
  uint32_t code = 0;
  if (!parse_error(message, length, code)) return;
  send(build_simple(kTypeErrorAck));
  stop_timer();
  state_ = State::kFailed;
  // Negative: the peer found the fault. A code past the defined range
  // (all below 0x200) must not overflow the negation.
  const int32_t reported = code > 0x7FFFFFFFu ? INT32_MIN : -static_cast<int32_t>(code);
  callback_.negotiation_failed(ZrtpSeverity::kZrtpError, reported);
}

bool ZrtpEngine::hand_over_keys(int32_t part) {
  SrtpSecrets secrets;
  secrets.symmetric_cipher = kSrtpCipherAes;
  secrets.authentication = kSrtpAuthHmacSha1;
  secrets.key_initiator = keys_.srtp_key_initiator.data();
  secrets.init_key_length = static_cast<int32_t>(keys_.srtp_key_initiator.size() * 8);
  secrets.salt_initiator = keys_.srtp_salt_initiator.data();
  secrets.init_salt_length = static_cast<int32_t>(keys_.srtp_salt_initiator.size() * 8);
  secrets.key_responder = keys_.srtp_key_responder.data();
  secrets.resp_key_length = static_cast<int32_t>(keys_.srtp_key_responder.size() * 8);
  secrets.salt_responder = keys_.srtp_salt_responder.data();
  secrets.resp_salt_length = static_cast<int32_t>(keys_.srtp_salt_responder.size() * 8);
  secrets.srtp_auth_tag_length = chosen_.auth_tag == zrtp_algorithm("HS32") ? 32 : 80;
  secrets.sas = sas_;
  secrets.role = role_;
  if (callback_.srtp_secrets_ready(&secrets, part)) return true;
  stop_timer();
  state_ = State::kFailed;
  return false;
}

void ZrtpEngine::go_secure() {
  state_ = State::kSecure;
  stop_timer();
  // The peer's V flag counts too: if it lost its cache, compare again.
  if (!peer_sas_flag_) sas_verified_ = false;
  if (peer_record_) {
    if (!sas_verified_) peer_record_->reset_sas_verified();
    const uint32_t expiry = std::min(kOwnCacheExpiry, peer_cache_expiry_);
    peer_record_->set_new_rs1(keys_.new_rs1.data(), expiry == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(expiry));
    cache_->save_record(*peer_record_);
  }
  // Both key directions are handed over: nothing here is needed any more.
  keys_ = ZrtpSessionKeys();
  rs1_.clear();
  rs2_.clear();
  const std::string cipher = "AES-CM-128/" + to_string(chosen_.auth_tag) + "/" + to_string(chosen_.key_agreement);
  callback_.srtp_secrets_on(cipher, sas_, sas_verified_);
  callback_.send_info(ZrtpSeverity::kInfo, kInfoSecureStateOn);
}

void ZrtpEngine::set_sas_verified() { mark_sas_verified(true); }

void ZrtpEngine::reset_sas_verified() { mark_sas_verified(false); }

void ZrtpEngine::mark_sas_verified(bool verified) {
  if (state_ != State::kSecure) return;
  if (!peer_record_) {
    sas_verified_ = verified;
    return;
  }
  const bool was_marked = peer_record_->is_sas_verified();
  if (verified) peer_record_->set_sas_verified();
  else peer_record_->reset_sas_verified();
  try {
    cache_->save_record(*peer_record_);
  } catch (...) {
    // Not saved: keep the mark as it was, here and in the record.
    if (was_marked) peer_record_->set_sas_verified();
    else peer_record_->reset_sas_verified();
    throw;
  }
  sas_verified_ = verified;
}

}  // namespace quillon::media
