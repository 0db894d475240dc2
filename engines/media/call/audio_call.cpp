/*
 * Keeps the media state of one call, audio and optional video, from account settings through route
 * choice, keying, ICE and re-INVITE changes to teardown. The free helpers build and decode SDES
 * keys and shape SDP answers; the AudioCall methods use the session handles, keys and addresses
 * held in the object. ICE runs on a worker thread that steps a session and publishes its state
 * through atomics, so that thread must be stopped before the session is destroyed. A re-INVITE
 * starts with save_reinvite_snapshot and ends in reconfigure_media, which commits it, or
 * rollback_reinvite, which restores the earlier state.
 */
#include "engines/media/call/audio_call.h"

#include <netdb.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>

#include "engines/media/call/call_text.h"
#include "engines/media/sdp/sdp_writer.h"
#include "sip/core/address.h"
#include "sip/core/ip_literal.h"
#include "sip/transport/server_resolution.h"
#include "sip/transport/sip_timing_log.h"
#include "sip/transport/udp_socket.h"
#include "storage/account/account_texts.h"

namespace quillon::media {

using call_text::family_of;
using call_text::iequal;
using call_text::wipe_all;
using call_text::wipe_lines;


namespace {

struct SuiteInfo {
  const char* name;
  int suite;
  // Bytes of master key plus salt, the amount carried in base64 on a crypto line.
  // AES_CM_128_HMAC_SHA1_80 needs 16 + 14 = 30, and AEAD_AES_256_GCM needs 32 + 12 = 44.
  size_t key_length;
};

// Our SDES order: the tags of our offer and the preference when answering.
constexpr std::array<SuiteInfo, 8> kSuiteOrder{{
    {"AEAD_AES_256_GCM_8", 6, 44},
    {"AEAD_AES_256_GCM", 7, 44},
    {"AEAD_AES_128_GCM_8", 4, 28},
    {"AEAD_AES_128_GCM", 5, 28},
    {"AES_256_CM_HMAC_SHA1_80", 2, 46},
    {"AES_CM_128_HMAC_SHA1_80", 0, 30},
    {"AES_256_CM_HMAC_SHA1_32", 3, 46},
    {"AES_CM_128_HMAC_SHA1_32", 1, 30},
}};

// A character's position is its 6-bit value. The array also ends in a NUL, which decode_base64 has
// to exclude when it searches here.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// Overwrites the bytes before dropping them. clear() alone leaves the key in the buffer, and
// OPENSSL_cleanse is a write the optimizer does not remove.
void wipe(std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  bytes.clear();
}

// Same as above for text, because base64 keys and SDP with crypto lines are as secret as the raw
// key.
void wipe(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}


// On an unknown name both outputs keep their old values, so test the result before using them.
bool parse_srtp_suite(std::string_view name, int& suite, size_t& key_length) {
  for (const auto& info : kSuiteOrder) {
    if (iequal(name, info.name)) {
      suite = info.suite;
      key_length = info.key_length;
      return true;
    }
  }
  return false;
}

std::string encode_base64(const std::vector<uint8_t>& bytes) {
  std::string out;
  // Exact output size, so the string does not grow and leave partial key text in freed buffers. 30
  // bytes give 32 / 3 * 4 = 40 characters, and 46 bytes give 48 / 3 * 4 = 64.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Packs up to three bytes into the low 24 bits. Absent bytes stay zero and their characters
    // become '=' below: a 44-byte key leaves two bytes in the last group and ends in one '=', a
    // 28-byte key leaves one and ends in two.
    uint32_t n = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= bytes[i + 2];
    out += kBase64[(n >> 18) & 63];
    out += kBase64[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kBase64[n & 63] : '=';
  }
  return out;
}

// Strict decoder: empty text, a length that is not a multiple of four, or a character outside the
// alphabet fails and leaves out empty. Whitespace is rejected too.
bool decode_base64(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  if (text.empty() || text.size() % 4 != 0) return false;
  size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  // Decodes into a local vector, so the caller does not see a half-decoded key when a later
  // character turns out to be bad.
  std::vector<uint8_t> bytes;
  uint32_t n = 0;
  int bits = 0;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    const char* at = std::strchr(kBase64, text[i]);
    // strchr also matches the terminating NUL of the alphabet, so an embedded '\0' would decode as
    // 64 without the second test. An '=' anywhere but in the counted padding fails here as well.
    if (at == nullptr || text[i] == '\0') {
      wipe(bytes);
      return false;
    }
    // Old bits fall off the top of n, and the low bits still waiting for output are all that
    // matter. For "QQ==" n becomes 16 * 64 + 16 = 1040 with 12 bits held, so the byte is 1040 >> 4
    // = 65 and the last 4 bits are dropped.
    n = (n << 6) | static_cast<uint32_t>(at - kBase64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<uint8_t>((n >> bits) & 0xff));
    }
  }
  // The accumulator still holds the last bytes of the key.
  OPENSSL_cleanse(&n, sizeof(n));
  out = std::move(bytes);
  return true;
}

bool fill_random(std::vector<uint8_t>& bytes, std::string& error) {
  // Nothing to fill counts as success and avoids passing a possibly null data pointer on.
  if (bytes.empty()) return true;
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    error = "Secure media key generation failed.";
    return false;
  }
  return true;
}

// Builds one crypto line and one fresh key per suite. The vectors run in parallel: entry i has tag
// i + 1 and its raw key is keys[i], so they must be changed together. A failure empties both, so a
// partial offer cannot be sent.
bool make_sdes_offers(std::vector<SdesCryptoLine>& entries, std::vector<std::vector<uint8_t>>& keys,
                      std::string& error) {
  wipe_lines(entries);
  wipe_all(keys);
  int tag = 1;
  for (const auto& info : kSuiteOrder) {
    std::vector<uint8_t> key(info.key_length);
    if (!fill_random(key, error)) {
      wipe_lines(entries);
      wipe_all(keys);
      return false;
    }
    // The text is encoded before the raw key is moved away on the next line; the other order would
    // encode an empty vector.
    entries.push_back({tag++, info.name, encode_base64(key)});
    keys.push_back(std::move(key));
  }
  return true;
}

std::vector<VideoPayload> default_video_formats() {
  // The last two hex digits of profile-level-id are the level: 1f is 31, meaning level 3.1.
  return {{102, "H264", 90000, "packetization-mode=1;profile-level-id=42e01f;level-asymmetry-allowed=1"}};
}

// Answers with the peer's own parameters, changing just the level when it is missing or too low.
// The other parameters are echoed as offered.
std::string answer_h264_fmtp(std::string_view offered) {
  static constexpr std::string_view kKey = "profile-level-id=";
  std::string fmtp(offered);
  const size_t at = fmtp.find(kKey);
  // The key text is 17 characters long, so a shorter string cannot contain it. Without a level the
  // answer appends one, adding ';' first if needed: "packetization-mode=1" becomes
  // "packetization-mode=1;profile-level-id=42e028".
  if (fmtp.size() <= 16 || at == std::string::npos) {
    if (!fmtp.empty() && fmtp.back() != ';') fmtp += ';';
    return fmtp + "profile-level-id=42e028";
  }
  // Skips the four hex digits for profile and constraint flags. In "profile-level-id=42e015" this
  // lands on "15", which is 21 and below 30, so the answer carries 42e028, level 4.0.
  const size_t level = at + kKey.size() + 4;
  // A truncated value has no level digits to read or replace, so it is returned as it came.
  if (level + 2 > fmtp.size()) return fmtp;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const int high = hex(fmtp[level]), low = hex(fmtp[level + 1]);
  // Below level 3 our 640x480 pictures do not fit the peer's decoder limits.
  if (high >= 0 && low >= 0 && high * 16 + low < 30) fmtp.replace(level, 2, "28");
  return fmtp;
}

// The answer mirrors the offer: what the peer only sends, we only receive. While we hold the call
// we do not offer to receive, so the result is sendonly if the peer is willing to receive and
// inactive if it is not.
MediaDirection answer_direction(MediaDirection offered, bool holding) {
  if (holding) {
    return offered == MediaDirection::sendonly || offered == MediaDirection::inactive ? MediaDirection::inactive
                                                                                       : MediaDirection::sendonly;
  }
  switch (offered) {
    case MediaDirection::sendonly: return MediaDirection::recvonly;
    case MediaDirection::recvonly: return MediaDirection::sendonly;
    case MediaDirection::inactive: return MediaDirection::inactive;
    default: return MediaDirection::sendrecv;
  }
}

// Maps an SDP payload to the engine's codec number, and returns false for a format we cannot run
// so that the caller can pass over it.
bool payload_codec_id(const PayloadFormat& format, uint32_t& codec_id) {
  // Opus is declared with two channels in SDP even for mono speech, so it is exempt from the mono
  // rule.
  if (format.channels != 1 && !iequal(format.encoding_name, "opus")) return false;
  struct Known {
    const char* name;
    uint32_t clock;
    uint32_t id;
  };
  // Clock rates are the RTP ones. G722 is listed at 8000 because its RTP clock is 8000 although it
  // samples at 16000.
  static constexpr Known kKnown[] = {{"PCMU", 8000, 0}, {"PCMA", 8000, 1}, {"opus", 48000, 2},
                                     {"G722", 8000, 3}, {"G729", 8000, 4}, {"iLBC", 8000, 5},
                                     {"AMR", 8000, 6},  {"AMR-WB", 16000, 7}};
  for (const auto& known : kKnown) {
    if (iequal(format.encoding_name, known.name) && format.clock_rate == known.clock) {
      CodecParameters parameters;
      // The parsed parameters are thrown away; the call serves to refuse a known codec whose fmtp
      // cannot be accepted.
      if (!parse_codec_fmtp(format, parameters)) return false;
      codec_id = known.id;
      return true;
    }
  }
  return false;
}

// --- ICE thread -----------------------------------------------------------

namespace {
// Worker loop of one ICE session. It holds a raw pointer to the record, so the record must outlive
// the thread; replace_ice_thread guarantees this by joining before it frees the record.
void run_ice_thread(IceThread* record) {
  while (!record->stop_requested.load()) {
    // A steady clock keeps ICE timers right when the wall clock is changed.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
    qv_owned_media_ice_state state{};
    state.size = sizeof(state);
    const int result = qv_owned_media_session_step_ice(record->session, static_cast<uint64_t>(now), &state);
    // A failing step call is published as state 3, the same value as failed connectivity checks,
    // so check_media_health reports both alike.
    const int32_t published = result != 0 ? 3 : static_cast<int32_t>(state.state);
    record->state.store(published);
    // States 3, 4 and 5 are final. The loop ends but the state stays readable, and the thread
    // still has to be joined.
    if (published == 3 || published == 4 || published == 5) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Must be the last access to the record: replace_ice_thread keeps interrupting the session until
  // it sees this flag, then joins.
  record->finished.store(true);
}

uint32_t candidate_type_code(const std::string& type) {
  if (type == "host") return 0;
  if (type == "prflx") return 1;
  if (type == "srflx") return 2;
  // Everything that is not host, prflx or srflx gets the code for relay, unknown words included.
  return 3;
}

// The records borrow c_str() pointers from the attributes, so the attributes must stay alive and
// unchanged while the records are in use.
std::vector<qv_owned_media_ice_candidate> candidate_records(const IceAttributes& attributes) {
  std::vector<qv_owned_media_ice_candidate> records;
  for (const auto& c : attributes.candidates) {
    qv_owned_media_ice_candidate r{};
    r.size = sizeof(r);
    r.type = candidate_type_code(c.type);
    r.foundation = c.foundation.c_str();
    r.address = c.address.c_str();
    // An absent related address is passed as null rather than as an empty string.
    r.related_address = c.related_address.empty() ? nullptr : c.related_address.c_str();
    r.priority = c.priority;
    r.component = static_cast<uint16_t>(c.component);
    r.port = c.port;
    r.related_port = c.related_port;
    records.push_back(r);
  }
  return records;
}
}  // namespace

// Configures ICE, then prepares the media, then starts the worker. On an error no thread has been
// started, so the caller has nothing to join.
bool start_ice_thread(IceThread& record, qv_owned_media_session* session, const IceAttributes& local,
                      const IceAttributes& remote, bool rtcp_mux, bool controlling, uint64_t tie_breaker,
                      const qv_owned_media_activate_config& config, std::string& error) {
  // Named locals keep the arrays behind the config pointers alive until both session calls below
  // have returned.
  const auto local_records = candidate_records(local);
  const auto remote_records = candidate_records(remote);
  qv_owned_media_ice_config ice{};
  ice.size = sizeof(ice);
  ice.local_ufrag = local.user_fragment.c_str();
  ice.local_password = local.password.c_str();
  ice.remote_ufrag = remote.user_fragment.c_str();
  ice.remote_password = remote.password.c_str();
  ice.local_candidates = local_records.data();
  ice.local_candidate_count = local_records.size();
  ice.remote_candidates = remote_records.data();
  ice.remote_candidate_count = remote_records.size();
  ice.tie_breaker = tie_breaker;
  ice.role = controlling ? 0 : 1;
  ice.rtcp_mux = rtcp_mux ? 1 : 0;
  int result = qv_owned_media_session_configure_ice(session, &ice);
  if (result == 0) result = qv_owned_media_session_prepare_ice_media(session, &config);
  if (result != 0) {
    error = "Unable to prepare ICE media (" + std::to_string(result) + ").";
    return false;
  }
  // State and session are set before the thread exists, so the worker finds the session and an
  // early reader does not see a stale state.
  record.state.store(1);
  record.session = session;
  record.thread = std::thread(run_ice_thread, &record);
  return true;
}

// Swaps in the next record, which may be null, and then stops the old one. It blocks until the old
// worker has ended, and the old session must still exist during that time.
void replace_ice_thread(std::unique_ptr<IceThread>& slot, std::unique_ptr<IceThread> next) {
  std::unique_ptr<IceThread> old = std::move(slot);
  slot = std::move(next);
  if (!old) return;
  old->stop_requested.store(true);
  if (old->thread.joinable()) {
    while (!old->finished.load()) {
      // Repeated every 10 ms because the worker may enter another step after an interrupt before
      // it notices stop_requested.
      qv_owned_media_session_interrupt_ice_checks(old->session);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    old->thread.join();
  }
}

// --- The object -----------------------------------------------------------

AudioCall::AudioCall(const storage::SipAccount& account) {
  media.hosted = account.hosted_profile;
  media.encrypt_audio = account.encrypt_audio || account.hosted_profile ? 1 : 0;
  media.ice_enabled = account.ice_enabled ? 1 : 0;
  media.video_enabled = account.video_enabled ? 1 : 0;
  const bool mobile = account.on_mobile_network != nullptr && account.on_mobile_network->load();
  // The mobile list applies when the mobile flag is present and set and the list is not empty;
  // otherwise the Wi-Fi list is used on mobile too.
  media.codec_preferences = mobile && !account.mobile_audio_codecs.empty() ? account.mobile_audio_codecs
                                                                           : account.wifi_audio_codecs;
  media.key_exchange = account.hosted_profile ? "SDES" : account.media_key_exchange;
  media.zrtp_cache_path = account.zrtp_cache_path;
  hosted = account.hosted_profile ? 1 : 0;
  offer_rtcp_mux = !account.hosted_profile && account.offer_rtcp_mux;
  qos_source = account.qos_settings;
  // Evaluated at each query, so a live setting can change during a call. The captures are copies,
  // and an empty codec list counts as permitting H264.
  video_permission = [callback = account.video_enabled_now, stored = account.video_enabled,
                      codecs = account.wifi_video_codecs] {
    const bool yes = callback ? callback() : stored;
    return yes && (codecs.empty() || std::find(codecs.begin(), codecs.end(), "H264") != codecs.end());
  };
  if (account.stun_enabled) stun_server = account.stun_server;
  route_by_policy = !account.hosted_profile;
  ip_policy = account.ip_version;
  nat64_allowed = !account.hosted_profile && account.nat64;
  // Kept even when STUN is disabled, unlike stun_server above.
  nat64_stun_server = account.stun_server;
  server_host = account.server_host();
  inband_dtmf = account.dtmf_mode == "Inband" || account.dtmf_mode == "inband";
}

AudioCall::~AudioCall() { reset(); }

void AudioCall::disable_video() {
  // Installs a refusing callback instead of clearing it, because video_allowed falls back to
  // media.video_enabled when there is none.
  video_permission = [] { return false; };
}

// With encryption off this and uses_sdes are both false, whatever key exchange is named.
bool AudioCall::zrtp_mode() const { return media.encrypt_audio != 0 && media.key_exchange == "ZRTP"; }

bool AudioCall::uses_sdes() const { return media.encrypt_audio != 0 && media.key_exchange == "SDES"; }

bool AudioCall::video_allowed() const {
  // The ZRTP setup here covers the audio session and audio sections, so a ZRTP call gets no video.
  if (zrtp_mode()) return false;
  return video_permission ? video_permission() : media.video_enabled != 0;
}

// Hosted calls follow the protocol in the peer's description instead of our own setting. The video
// section decides, then the audio section, and without either the call's own mode applies.
bool AudioCall::video_uses_sdes() const {
  if (hosted == 0 || !remote_description) return uses_sdes();
  auto pick = [&](const char* type) -> const MediaDescription* {
    const MediaDescription* first = nullptr;
    for (const auto& section : remote_description->media) {
      if (section.media_type != type) continue;
      // A section with port 0 is rejected or disabled, so a live one wins even if it comes later;
      // the first disabled one is the fallback.
      if (section.port != 0) return &section;
      if (first == nullptr) first = &section;
    }
    return first;
  };
  const MediaDescription* section = pick("video");
  if (section == nullptr) section = pick("audio");
  if (section == nullptr) return uses_sdes();
  return section->protocol == "RTP/SAVP" || section->protocol == "RTP/SAVPF";
}

void AudioCall::apply_qos(qv_owned_media_reserve_config& record, bool video) const {
  // Without a source the record is left as the caller filled it, with qos_given untouched.
  if (!qos_source) return;
  const storage::QosSettings qos = qos_source();
  record.qos_given = 1;
  record.rtp_traffic_class = video ? qos.VideoRtp : qos.AudioRtp;
  record.rtcp_traffic_class = static_cast<int32_t>(qos.Rtcp);
}

// --- Routes ----------------------------------------------------------------

std::string AudioCall::local_address_toward(const std::string& address, uint16_t port) {
  sip::UdpSocket socket;
  std::string error;
  // Failure to open becomes an empty string, which the route code reads as no path to that
  // address.
  if (!socket.open(address, port, 0, error)) return "";
  std::string local = socket.local_address;
  socket.close();
  return local;
}

namespace {
// Returns family and numeric address pairs in resolver order. A failed lookup gives an empty list,
// so callers treat it like a host without addresses.
std::vector<std::pair<int, std::string>> resolve(const std::string& host, int family) {
  std::vector<std::pair<int, std::string>> out;
  addrinfo hints{};
  hints.ai_family = family;
  // Naming one socket type stops getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return out;
  for (addrinfo* at = list; at != nullptr; at = at->ai_next) {
    char text[NI_MAXHOST] = {};
    if (getnameinfo(at->ai_addr, at->ai_addrlen, text, sizeof(text), nullptr, 0, NI_NUMERICHOST) != 0) continue;
    out.emplace_back(at->ai_family == AF_INET6 ? 6 : 4, text);
  }
  freeaddrinfo(list);
  return out;
}
}  // namespace

// Finds the first address of the host that a local interface can reach under the IP policy. An
// empty route means none was found. The probe and the synthesizer can be replaced through members.
MediaRoute AudioCall::media_route(const std::string& host, uint16_t port, const std::string& policy,
                                  bool allow_nat64) const {
  const AddressProbe base = address_probe ? address_probe : AddressProbe(&AudioCall::local_address_toward);
  // Ignores the port that route_for_address passes and probes with the caller's port instead.
  const AddressProbe probe = [&](const std::string& address, uint16_t) { return base(address, port); };
  const Nat64Synthesizer synthesize = nat64_synthesizer ? nat64_synthesizer : Nat64Synthesizer(&sip::nat64_synthesize);
  const int literal = sip::ip_literal_family(host);
  if (literal == 4 || literal == 6) return route_for_address(host, literal, policy, allow_nat64, probe, synthesize);
  auto answers = resolve(host, AF_UNSPEC);
  const std::string normalized = storage::normalize_ip_version(policy);
  const int preferred = normalized == "PreferIPV6" || normalized == "IPV6Only" ? 6 : 4;
  // Puts the preferred family first without disturbing the resolver's order inside each family.
  // With PreferIPV6, v4a, v6a, v4b becomes v6a, v4a, v4b.
  std::stable_partition(answers.begin(), answers.end(), [&](const auto& a) { return a.first == preferred; });
  for (const auto& [family, address] : answers) {
    MediaRoute route = route_for_address(address, family, policy, allow_nat64, probe, synthesize);
    if (!route.local_address.empty()) return route;
  }
  return {};
}

// Tries a direct path first and NAT64 second. IPv6 has no second try, and under IPV6Only an IPv4
// address skips the direct probe and can be reached through NAT64 alone.
MediaRoute AudioCall::route_for_address(const std::string& address, int family, const std::string& policy,
                                        bool allow_nat64, const AddressProbe& probe,
                                        const Nat64Synthesizer& synthesize) const {
  const std::string normalized = storage::normalize_ip_version(policy);
  if (family == 6 && normalized == "IPV4Only") return {};
  if (family != 4 && family != 6) return {};
  if (!(family == 4 && normalized == "IPV6Only")) {
    const std::string local = probe(address, 9);
    // The local address must be of the same family as the target, since the media socket is bound
    // to one family.
    if (!local.empty() && family_of(local) == family) return {local, address, false};
    if (family == 6) return {};
  }
  if (allow_nat64) {
    const std::string synthesized = synthesize(address);
    if (!synthesized.empty()) {
      const std::string local = probe(synthesized, 9);
      // A synthesized target is IPv6, so the local side must be too; the colon is the test for
      // that.
      if (!local.empty() && local.find(':') != std::string::npos) return {local, synthesized, true};
    }
  }
  return {};
}

// Looks up IPv4 addresses alone, as these are what gets synthesized, and returns the first that
// works or an empty string.
std::string AudioCall::nat64_address_for_host(const std::string& host) const {
  const Nat64Synthesizer synthesize = nat64_synthesizer ? nat64_synthesizer : Nat64Synthesizer(&sip::nat64_synthesize);
  for (const auto& [family, address] : resolve(host, AF_INET)) {
    std::string synthesized = synthesize(address);
    if (!synthesized.empty()) return synthesized;
  }
  return "";
}

// May rewrite address in place, so callers must go on with the changed value.
bool AudioCall::check_remote_address(std::string& address, std::string& error) const {
  const int literal = sip::ip_literal_family(address);
  // Synthesis comes before the family check: on a NAT64 call the local address is IPv6, and the
  // peer's plain IPv4 literal would otherwise be refused.
  if (nat64 && literal == 4) {
    const Nat64Synthesizer synthesize =
        nat64_synthesizer ? nat64_synthesizer : Nat64Synthesizer(&sip::nat64_synthesize);
    std::string synthesized = synthesize(address);
    if (synthesized.empty()) {
      error = "The IPv4 media peer has no usable NAT64 route.";
      return false;
    }
    address = synthesized;
  }
  // A host name has no literal family to compare, so it passes here unchecked.
  if (!route_by_policy || local_media_address.empty() || sip::ip_literal_family(address) == 0) return true;
  if (family_of(address) != family_of(local_media_address)) {
    error = "The peer media address does not match the negotiated RTP socket family.";
    return false;
  }
  return true;
}

// Migration without an ICE restart works just for active audio with no ICE on either stream, no
// NAT64, and a new literal address of the family in use.
bool AudioCall::can_migrate_network(const std::string& address) const {
  const int literal = sip::ip_literal_family(address);
  return audio_active && audio_session != nullptr && !nat64 && !audio_local_ice && !video_local_ice &&
         (literal == 4 || literal == 6) && literal == family_of(local_media_address);
}

bool AudioCall::migrate_network(const std::string& address, unsigned hold, std::string& sdp, std::string& error) {
  if (!can_migrate_network(address)) {
    error = "Call network migration requires an ICE restart or a compatible address family";
    return false;
  }
  const std::string old = local_media_address;
  local_media_address = address;
  // The new address is in place while the offer is built and is put back if that fails, so the
  // call keeps its earlier address.
  if (!make_reoffer(hold, sdp, error)) {
    local_media_address = old;
    return false;
  }
  return true;
}

// --- Security --------------------------------------------------------------

bool AudioCall::prepare_media_security(std::string& error) {
  if (media.encrypt_audio == 0) return true;
  if (media.key_exchange != "SDES" && media.key_exchange != "ZRTP") {
    error = "Unsupported media key exchange";
    return false;
  }
  // SDES needs no session setup at this point; its keys are made by make_sdes_offers.
  if (media.key_exchange == "SDES") return true;
  std::array<char, 256> hashes{};
  std::array<char, 256> reason{};
  if (qv_owned_media_session_prepare_zrtp(audio_session, media.zrtp_cache_path.c_str(), hashes.data(),
                                          hashes.size(), reason.data(), reason.size()) != 0) {
    error = reason[0] != '\0' ? reason.data() : "Could not initialize ZRTP";
    return false;
  }
  local_zrtp_hash = hashes.data();
  return true;
}

// Parses the finished SDP, adds our Hello hashes to the live audio sections and serializes it
// again. Outside ZRTP mode the text is left alone.
bool AudioCall::write_zrtp_hashes(std::string& sdp, std::string& error) const {
  if (!zrtp_mode()) return true;
  if (local_zrtp_hash.empty()) {
    error = "ZRTP has not been initialized";
    return false;
  }
  SessionDescription description;
  if (!parse_session_description(sdp, description, error, kSdpLimits)) return false;
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits on newlines and skips empty lines. "a\nb\n" yields a, then b, and start reaches 4 and
  // ends the loop; a last line without a newline is kept as well.
  while (start < local_zrtp_hash.size()) {
    size_t end = local_zrtp_hash.find('\n', start);
    if (end == std::string::npos) end = local_zrtp_hash.size();
    if (end > start) lines.push_back(local_zrtp_hash.substr(start, end - start));
    start = end + 1;
  }
  for (auto& section : description.media) {
    if (section.media_type != "audio" || section.port == 0) continue;
    // Old hashes go first, so running this again on the same SDP does not pile up duplicates.
    std::erase_if(section.attributes, [](const SdpAttribute& a) { return a.name == "zrtp-hash"; });
    for (const auto& line : lines) section.attributes.push_back({"zrtp-hash", line});
  }
  return serialize_session_description(description, sdp, error);
}

bool AudioCall::apply_remote_zrtp_hashes(const SessionDescription& remote, std::string& error) {
  if (!zrtp_mode()) return true;
  const MediaDescription* section = nullptr;
  for (const auto& s : remote.media) {
    // ZRTP agrees its keys in the media stream, so the section must use a plain RTP profile rather
    // than SAVP.
    if (s.media_type == "audio" && s.port != 0 && (s.protocol == "RTP/AVP" || s.protocol == "RTP/AVPF")) {
      section = &s;
      break;
    }
  }
  if (section == nullptr) {
    error = "No audio stream compatible with ZRTP";
    return false;
  }
  std::string text;
  for (const auto& attribute : section->attributes) {
    if (attribute.name != "zrtp-hash") continue;
    if (!attribute.value) {
      error = "Invalid ZRTP Hello hash";
      return false;
    }
    // One hash per line, the same layout write_zrtp_hashes splits.
    text += *attribute.value + "\n";
  }
  // Before activation even an empty list is handed to the session. On an active call a description
  // without hashes leaves the earlier ones in force.
  if (!audio_active || !text.empty()) {
    std::array<char, 256> reason{};
    if (qv_owned_media_session_set_zrtp_hashes(audio_session, text.c_str(), reason.data(), reason.size()) != 0) {
      error = reason[0] != '\0' ? reason.data() : "Could not apply ZRTP Hello hash";
      return false;
    }
  }
  return true;
}

// --- Reset and controls ----------------------------------------------------

void AudioCall::reset() {
  // SDP text can hold SDES keys in its crypto lines, so it is wiped rather than cleared.
  wipe(early_answer_sdp);
  nat64 = false;
  local_zrtp_hash.clear();
  // Both workers must be gone before the sessions are destroyed below, because they step those
  // sessions and the stop loop interrupts them.
  replace_ice_thread(video_ice_thread, nullptr);
  video_local_ice.reset();
  video_remote_ice.reset();
  audio_ice_dropped = video_ice_dropped = video_rtcp_mux = video_ice_controlling = false;
  replace_ice_thread(audio_ice_thread, nullptr);
  remote_description.reset();
  direction_state.reset();
  audio_local_ice.reset();
  audio_remote_ice.reset();
  wipe(local_offer_sdp);
  audio_ice_controlling = false;
  if (video_session != nullptr) qv_owned_media_session_destroy(video_session);
  if (audio_session != nullptr) qv_owned_media_session_destroy(audio_session);
  video_session = audio_session = nullptr;
  // The configs hold raw pointers into the key and address members, so they are emptied along with
  // them.
  audio_config = {};
  local_media_address.clear();
  stun_mappings.clear();
  remote_audio_address.clear();
  wipe(audio_local_key);
  wipe(audio_remote_key);
  audio_rtp_port = audio_rtcp_port = 0;
  audio_prepared = audio_active = false;
  offered_audio_formats.clear();
  wipe_lines(offered_audio_crypto);
  wipe_all(local_audio_keys);
  negotiated_audio_formats.clear();
  candidate_audio_formats.clear();
  wipe_lines(negotiated_audio_crypto);
  audio_rtcp_mux = false;
  video_config = {};
  sdp_version = 1;
  media_id = 0;
  remote_video_address.clear();
  wipe(video_local_key);
  wipe(video_remote_key);
  wipe_lines(offered_video_crypto);
  wipe_all(local_video_keys);
  video_rtp_port = video_rtcp_port = 0;
  video_active = video_change_pending = video_wanted = video_negotiated = false;
}

bool AudioCall::send_dtmf(uint32_t event, std::string& error) {
  // Events 0 to 15 are the digits, star, hash and A to D; 16 is flash.
  if (!audio_active || audio_session == nullptr || event > 16) {
    error = "Audio media is not active or DTMF event is invalid.";
    return false;
  }
  // State 2 is connected. A call without ICE has no thread and skips this test.
  if (audio_ice_thread && audio_ice_thread->state.load() != 2) {
    error = "ICE media is not connected.";
    return false;
  }
  const int result = inband_dtmf ? qv_owned_media_session_send_inband_dtmf(audio_session, event)
                                 : qv_owned_media_session_send_dtmf(audio_session, event);
  if (result != 0) {
    error = "Unable to send DTMF (" + std::to_string(result) + ").";
    return false;
  }
  return true;
}

bool AudioCall::set_muted(bool muted, std::string& error) {
  if (!audio_active || audio_session == nullptr) {
    error = "Audio media is not active.";
    return false;
  }
  qv_owned_media_session_set_muted(audio_session, muted ? 1 : 0);
  return true;
}

bool AudioCall::set_recording(bool start, const std::string& path, std::string& error) {
  if (!audio_active || audio_session == nullptr) {
    error = "Audio media is not active.";
    return false;
  }
  if (audio_ice_thread && audio_ice_thread->state.load() != 2) {
    error = "ICE media is not connected.";
    return false;
  }
  if (qv_owned_media_session_set_recording(audio_session, path.c_str(), start ? 1 : 0) != 0) {
    error = start ? "Unable to start the call recording." : "Unable to stop the call recording.";
    return false;
  }
  return true;
}

bool AudioCall::is_recording() const {
  // Any result other than 1 counts as not recording.
  return audio_session != nullptr && qv_owned_media_session_is_recording(audio_session) == 1;
}

// Meant to be polled: the ICE workers report nothing themselves, they just leave a state behind.
// Encryption errors come first, then video ICE, then audio ICE, and the first one found is
// returned.
bool AudioCall::check_media_health(std::string& error) const {
  if (audio_session != nullptr) {
    std::array<char, 256> reason{};
    if (qv_owned_media_session_security_error(audio_session, reason.data(), reason.size()) != 0) {
      error = reason[0] != '\0' ? reason.data() : "Media encryption failed";
      return false;
    }
  }
  auto failed = [](const std::unique_ptr<IceThread>& t, int32_t& state) {
    if (!t) return false;
    state = t->state.load();
    return state == 3 || state == 4 || state == 5;
  };
  int32_t state = 0;
  if (failed(video_ice_thread, state)) {
    // State 4 means that an established path lost the peer's consent; 3 and 5 are reported as
    // failed checks.
    error = state == 4 ? "Video ICE consent was lost." : "Video ICE connectivity checks failed.";
    return false;
  }
  if (failed(audio_ice_thread, state)) {
    error = state == 4 ? "ICE consent was lost." : "ICE connectivity checks failed.";
    return false;
  }
  return true;
}

// --- Re-INVITE -------------------------------------------------------------

void AudioCall::save_reinvite_snapshot() {
  ReinviteSnapshot s;
  s.remote_description = remote_description;
  s.direction_state = direction_state;
  s.audio_config = audio_config;
  s.video_config = video_config;
  s.remote_audio_address = remote_audio_address;
  s.remote_video_address = remote_video_address;
  s.audio_local_key = audio_local_key;
  s.audio_remote_key = audio_remote_key;
  s.video_local_key = video_local_key;
  s.video_remote_key = video_remote_key;
  s.offered_audio_formats = offered_audio_formats;
  s.negotiated_audio_formats = negotiated_audio_formats;
  s.candidate_audio_formats = candidate_audio_formats;
  s.offered_audio_crypto = offered_audio_crypto;
  s.negotiated_audio_crypto = negotiated_audio_crypto;
  s.offered_video_crypto = offered_video_crypto;
  s.local_audio_keys = local_audio_keys;
  s.local_video_keys = local_video_keys;
  s.audio_remote_ice = audio_remote_ice;
  s.video_remote_ice = video_remote_ice;
  s.audio_rtcp_mux = audio_rtcp_mux;
  s.video_rtcp_mux = video_rtcp_mux;
  s.audio_ice_dropped = audio_ice_dropped;
  s.video_ice_dropped = video_ice_dropped;
  s.video_change_pending = video_change_pending;
  s.video_wanted = video_wanted;
  s.video_negotiated = video_negotiated;
  s.video_ice_controlling = video_ice_controlling;
  // Lets the rollback tell a video session made for this re-INVITE from one that was already
  // there.
  s.had_video_session = video_session != nullptr;
  s.sdp_version = sdp_version;
  // Assigning over an older snapshot would free its keys without clearing them, so they are wiped
  // first.
  if (reinvite_snapshot) {
    ReinviteSnapshot& old = *reinvite_snapshot;
    wipe(old.audio_local_key);
    wipe(old.audio_remote_key);
    wipe(old.video_local_key);
    wipe(old.video_remote_key);
    wipe_all(old.local_audio_keys);
    wipe_all(old.local_video_keys);
    wipe_lines(old.offered_audio_crypto);
    wipe_lines(old.negotiated_audio_crypto);
    wipe_lines(old.offered_video_crypto);
  }
  reinvite_snapshot = std::move(s);
}

// Must run after the addresses or keys are replaced: the configs store raw pointers, and replacing
// a string or vector can leave them dangling. An empty key becomes null with length 0.
void AudioCall::point_configs() {
  audio_config.remote_address = remote_audio_address.c_str();
  audio_config.local_key = audio_local_key.empty() ? nullptr : audio_local_key.data();
  audio_config.local_key_length = audio_local_key.size();
  audio_config.remote_key = audio_remote_key.empty() ? nullptr : audio_remote_key.data();
  audio_config.remote_key_length = audio_remote_key.size();
  video_config.remote_address = remote_video_address.c_str();
  video_config.local_key = video_local_key.empty() ? nullptr : video_local_key.data();
  video_config.local_key_length = video_local_key.size();
  video_config.remote_key = video_remote_key.empty() ? nullptr : video_remote_key.data();
  video_config.remote_key_length = video_remote_key.size();
}

// Applies the negotiated re-INVITE, audio first and then any pending video change. An early
// failure keeps the snapshot, so rollback_reinvite can still use it.
bool AudioCall::reconfigure_media(std::string& error) {
  sip::SipPhaseTimer phase("media-reconfigure", static_cast<int32_t>(media_id), false);
  if (!audio_active || audio_session == nullptr) {
    error = "Audio media is not active.";
    return false;
  }
  if (!activate_stream(false, true, error)) return false;
  if (video_change_pending) {
    if (!video_wanted) {
      // Same order as in reset: stop the worker, then destroy the session it steps.
      replace_ice_thread(video_ice_thread, nullptr);
      video_local_ice.reset();
      video_remote_ice.reset();
      video_ice_dropped = false;
      if (video_session != nullptr) {
        // Mappings are keyed by session pointer, so they go with the session; a later session at
        // the same address could otherwise pick up stale entries.
        stun_mappings.erase({video_session, 1});
        stun_mappings.erase({video_session, 2});
        qv_owned_media_session_destroy(video_session);
      }
      video_session = nullptr;
      video_active = false;
    } else if (video_negotiated && video_session != nullptr) {
      // Audio passes true above since it is known to be active, while video may be starting for
      // the first time and passes its current flag.
      if (!activate_stream(true, video_active, error)) return false;
      video_active = true;
      fprintf(stderr, "QV_VIDEO activated call=%d remote=%s rtp=%u rtcp=%u tx_pt=%u rx_pt=%u direction=%d\n",
              media_id, remote_video_address.c_str(), video_config.remote_rtp_port, video_config.remote_rtcp_port,
              video_config.send_payload_type, video_config.receive_payload_type,
              static_cast<int>(video_config.direction));
    }
    video_change_pending = false;
  }
  // Success commits the change, so the old keys are wiped and a later rollback finds nothing to
  // restore.
  if (reinvite_snapshot) {
    ReinviteSnapshot& old = *reinvite_snapshot;
    wipe(old.audio_local_key);
    wipe(old.audio_remote_key);
    wipe(old.video_local_key);
    wipe(old.video_remote_key);
    wipe_all(old.local_audio_keys);
    wipe_all(old.local_video_keys);
    reinvite_snapshot.reset();
  }
  error.clear();
  return true;
}

// Returns the call to the snapshot. Without one it succeeds and does nothing.
bool AudioCall::rollback_reinvite(std::string& error) {
  error.clear();
  if (!reinvite_snapshot) return true;
  // Taken out of the member first, so a second call does not restore the same state twice, even if
  // reactivation fails below.
  ReinviteSnapshot s = std::move(*reinvite_snapshot);
  reinvite_snapshot.reset();
  // True for a video session that the abandoned re-INVITE created and that did not start. One that
  // existed before is kept.
  if (!s.had_video_session && video_session != nullptr && !video_active) {
    replace_ice_thread(video_ice_thread, nullptr);
    video_local_ice.reset();
    stun_mappings.erase({video_session, 1});
    stun_mappings.erase({video_session, 2});
    qv_owned_media_session_destroy(video_session);
    video_session = nullptr;
    video_rtp_port = video_rtcp_port = 0;
  }
  // Wipes the keys of the failed attempt before the moves below, which would release their buffers
  // uncleared.
  wipe_all(local_audio_keys);
  wipe(audio_local_key);
  wipe(audio_remote_key);
  wipe(video_local_key);
  wipe(video_remote_key);
  wipe_all(local_video_keys);
  wipe_lines(offered_audio_crypto);
  wipe_lines(negotiated_audio_crypto);
  wipe_lines(offered_video_crypto);
  remote_description = std::move(s.remote_description);
  direction_state = s.direction_state;
  audio_config = s.audio_config;
  video_config = s.video_config;
  remote_audio_address = std::move(s.remote_audio_address);
  remote_video_address = std::move(s.remote_video_address);
  audio_local_key = std::move(s.audio_local_key);
  audio_remote_key = std::move(s.audio_remote_key);
  video_local_key = std::move(s.video_local_key);
  video_remote_key = std::move(s.video_remote_key);
  offered_audio_formats = std::move(s.offered_audio_formats);
  negotiated_audio_formats = std::move(s.negotiated_audio_formats);
  candidate_audio_formats = std::move(s.candidate_audio_formats);
  offered_audio_crypto = std::move(s.offered_audio_crypto);
  negotiated_audio_crypto = std::move(s.negotiated_audio_crypto);
  offered_video_crypto = std::move(s.offered_video_crypto);
  local_audio_keys = std::move(s.local_audio_keys);
  local_video_keys = std::move(s.local_video_keys);
  audio_remote_ice = std::move(s.audio_remote_ice);
  video_remote_ice = std::move(s.video_remote_ice);
  audio_rtcp_mux = s.audio_rtcp_mux;
  video_rtcp_mux = s.video_rtcp_mux;
  audio_ice_dropped = s.audio_ice_dropped;
  video_ice_dropped = s.video_ice_dropped;
  video_change_pending = s.video_change_pending;
  video_wanted = s.video_wanted;
  video_negotiated = s.video_negotiated;
  video_ice_controlling = s.video_ice_controlling;
  sdp_version = s.sdp_version;
  // The restored configs still carry pointers from the time of the snapshot, so they must be
  // renewed before activate_stream reads them.
  point_configs();
  if (audio_active && audio_session != nullptr) {
    std::string failure;
    // The session may already run with the new settings, so audio is activated again with the
    // restored config. On failure the members stay restored and the caller gets the reason.
    if (!activate_stream(false, true, failure)) {
      fprintf(stderr, "QV_REINVITE rollback_media_failed call=%d detail=%s\n", media_id, failure.c_str());
      error = failure;
      return false;
    }
    fprintf(stderr, "QV_REINVITE rollback call=%d codec=%d pt=%u\n", media_id,
            static_cast<int>(audio_config.audio_codec), audio_config.receive_payload_type);
  }
  return true;
}

}  // namespace quillon::media
