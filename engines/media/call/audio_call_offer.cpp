/*
 * Builds the SDP offers an audio or video call sends: the first one, the hold or resume one, and
 * the one that turns video on or off. make_offer reserves sockets, picks codecs and makes keys,
 * and the re-offers need the sessions, ports and lists it leaves in the AudioCall. Each offer
 * takes the same path: write the audio and video sections, add ICE attributes, then
 * finalize_local_sdp for ZRTP hashes, STUN addresses and the section order of the peer's last
 * description. The text sent is also kept in local_offer_sdp, and re-offers raise sdp_version
 * first.
 */
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "engines/media/call/audio_call.h"
#include "engines/media/call/call_text.h"
#include "engines/media/sdp/sdp_writer.h"
#include "sip/core/address.h"
#include "sip/core/ip_literal.h"
#include "storage/account/account_texts.h"

namespace quillon::media {

using call_text::family_of;
using call_text::iequal;
using call_text::wipe_all;
using call_text::wipe_lines;


namespace {

// Table order is the tie-break: make_offer sorts stably, so codecs of equal rank keep this order.
// With no preference list on an account that is not hosted, they are offered as opus, G722, PCMU
// and so on. The number is the RTP payload type, so it must differ from the others here and from
// 100, 101 and 105 used for telephone events.
const std::vector<PayloadFormat>& audio_offer_table() {
  static const std::vector<PayloadFormat> table{
      {111, "opus", 48000, 2, ""},       {9, "G722", 8000, 1, ""},
      {0, "PCMU", 8000, 1, ""},          {8, "PCMA", 8000, 1, ""},
      {18, "G729", 8000, 1, "annexb=no"}, {102, "iLBC", 8000, 1, "mode=20"},
      {103, "AMR", 8000, 1, "octet-align=1"}, {104, "AMR-WB", 16000, 1, "octet-align=1"}};
  return table;
}

// Events run on the stream's RTP clock, so a codec at another rate than 8000
// needs its own telephone-event entry.
void append_telephone_events(std::vector<PayloadFormat>& formats) {
  bool wide = false;
  bool opus = false;
  for (const auto& f : formats) {
    // Opus at 48000 brings in payload type 100 and AMR-WB at 16000 brings in 105. G722 counts as
    // 8000, since that is its RTP clock although it samples at 16 kHz, so entry 101 serves it.
    opus = opus || f.clock_rate == 48000;
    wide = wide || f.clock_rate == 16000;
  }
  formats.push_back({101, "telephone-event", 8000, 1, ""});
  if (opus) formats.push_back({100, "telephone-event", 48000, 1, ""});
  if (wide) formats.push_back({105, "telephone-event", 16000, 1, ""});
}

}  // namespace

// Lower is better and 1000 means not allowed; callers test against 1000 before they use a format.
// With the list G722, PCMU the ranks are G722 0, PCMU 1 and opus 1000. A name listed twice counts
// at its first place.
int AudioCall::codec_rank(const PayloadFormat& format) const {
  if (media.codec_preferences.empty()) {
    uint32_t id = 0;
    // With no list, any codec that has an id is allowed. They all tie at 0, except on a hosted
    // account, where two-channel opus gets 0 and the rest 1.
    if (!payload_codec_id(format, id)) return 1000;
    if (hosted == 0) return 0;
    return iequal(format.encoding_name, "opus") && format.channels == 2 ? 0 : 1;
  }
  for (size_t i = 0; i < media.codec_preferences.size(); ++i) {
    std::string name = media.codec_preferences[i];
    // The list may use the G711U and G711A spellings, while SDP encoding names are PCMU and PCMA,
    // so they are mapped before comparing.
    if (iequal(name, "G711U")) name = "PCMU";
    if (iequal(name, "G711A")) name = "PCMA";
    if (iequal(name, format.encoding_name)) return static_cast<int>(i);
  }
  return 1000;
}

// Fills session, rtp and rtcp through the references and returns true when result is 0; a caller
// can put any other result in its error text. local_media_address and media_id must be set before
// the call, because the address family and call id are read from them.
bool AudioCall::reserve(bool video, uint32_t rtcp_mux, qv_owned_media_session*& session, uint16_t& rtp,
                        uint16_t& rtcp, int& result) {
  qv_owned_media_reserve_config record{};
  record.size = sizeof(record);
  record.call_id = media_id;
  record.kind = video ? 1 : 0;
  record.address_family = static_cast<uint32_t>(family_of(local_media_address));
  record.rtcp_mux = rtcp_mux;
  apply_qos(record, video);
  result = qv_owned_media_session_reserve(&record, &session, &rtp, &rtcp);
  return result == 0;
}

// Starts from a clean state, so any earlier media of this AudioCall is given up even if the offer
// then fails. The checks before the first reserve return directly; later steps mostly go through
// fail, which resets again to drop sockets and keys already made.
bool AudioCall::make_offer(const std::string& local_host_in, int32_t id, std::string& sdp, std::string& error,
                           bool video) {
  reset();
  media_id = id;
  auto fail = [&](const std::string& text) {
    reset();
    error = text;
    return false;
  };
  if (video && !video_allowed()) {
    error = "Video is disabled in account settings.";
    return false;
  }
  if (local_host_in.empty()) {
    error = "A local media address is required.";
    return false;
  }
  std::string local_host = local_host_in;
  const std::string policy = storage::normalize_ip_version(ip_policy);
  // A colon marks an IPv6 literal. When the account wants IPv4 but the given address is IPv6, the
  // route to the server is looked up again and may yield an IPv4 address or a NAT64 path.
  // PreferIPV4 goes on with IPv6 if neither turns up; IPV4Only stops here with an error.
  if (route_by_policy && local_host.find(':') != std::string::npos &&
      (policy == "PreferIPV4" || policy == "IPV4Only") && !server_host.empty()) {
    sip::Uri uri;
    std::string uri_error;
    if (sip::parse_uri("sip:" + server_host, uri, uri_error)) {
      MediaRoute route = media_route(uri.host, uri.has_port ? uri.port : 5060, ip_policy, nat64_allowed);
      if (!route.local_address.empty()) {
        local_host = route.local_address;
        nat64 = route.nat64;
      }
    }
    if (policy == "IPV4Only" && local_host.find(':') != std::string::npos && !nat64) {
      error = "No IPv4 media route is available for this account.";
      return false;
    }
  }
  // Must come before reserve, which takes the socket's address family from this member.
  local_media_address = local_host;
  int result = 0;
  if (!reserve(false, 0, audio_session, audio_rtp_port, audio_rtcp_port, result)) {
    return fail("Unable to reserve RTP/RTCP sockets (" + std::to_string(result) + ").");
  }
  if (!prepare_media_security(error)) return fail(error);
  offered_audio_formats.clear();
  for (const auto& format : audio_offer_table()) {
    if (codec_rank(format) < 1000) offered_audio_formats.push_back(format);
  }
  std::stable_sort(offered_audio_formats.begin(), offered_audio_formats.end(),
                   [&](const auto& a, const auto& b) { return codec_rank(a) < codec_rank(b); });
  // Tested before the telephone events are appended, since those entries would make the list
  // non-empty with no speech codec in it.
  if (offered_audio_formats.empty()) return fail("No supported codec is enabled by the provisioned codec list.");
  append_telephone_events(offered_audio_formats);
  if (uses_sdes() && !make_sdes_offers(offered_audio_crypto, local_audio_keys, error)) return fail(error);
  std::string text = write_audio_sdp(local_host, audio_rtp_port, audio_rtcp_port, offered_audio_formats,
                                     MediaDirection::sendrecv, offer_rtcp_mux, offered_audio_crypto, 1, 1);
  // Video keys are made even for an audio-only offer, because the disabled video section is
  // written with them as well. make_video_offer then finds the list filled and keeps these keys.
  if (uses_sdes() && !make_sdes_offers(offered_video_crypto, local_video_keys, error)) return fail(error);
  if (video) {
    if (!reserve(true, 0, video_session, video_rtp_port, video_rtcp_port, result)) {
      return fail("Unable to reserve initial video RTP sockets.");
    }
    video_rtcp_mux = offer_rtcp_mux;
    video_ice_controlling = true;
    video_change_pending = true;
    video_wanted = true;
  }
  // An account that allows video gets a video section even without video in this call, with port 0
  // and inactive, which in SDP means the stream is not used.
  if (video_allowed()) {
    text = write_video_sdp(text, video ? video_rtp_port : 0, video ? video_rtcp_port : 0, default_video_formats(),
                           video ? MediaDirection::sendrecv : MediaDirection::inactive, video_rtcp_mux,
                           offered_video_crypto);
  }
  // make_reoffer refuses an empty format list and repeats the negotiated lists, so they start out
  // as everything offered.
  negotiated_audio_formats = offered_audio_formats;
  negotiated_audio_crypto = offered_audio_crypto;
  audio_rtcp_mux = offer_rtcp_mux;
  audio_ice_controlling = true;
  // Host candidates need the reserved ports, so this follows both reservations. A NAT64 call gets
  // no ICE; its address comes from the STUN mapping in finalize_local_sdp.
  if (!nat64 && media.ice_enabled != 0) {
    if (video && !make_local_ice(true, error)) return fail(error);
    if (!make_local_ice(false, error) || !write_ice_attributes(text, error)) return fail(error);
  }
  if (!finalize_local_sdp(text, error, false)) {
    wipe(text);
    return false;
  }
  local_offer_sdp = text;
  audio_prepared = true;
  sdp = std::move(text);
  error.clear();
  return true;
}

bool AudioCall::make_reoffer(unsigned held, std::string& sdp, std::string& error) {
  if (!audio_prepared || audio_session == nullptr || negotiated_audio_formats.empty()) {
    error = "Audio media is not prepared.";
    return false;
  }
  // SDP requires a higher origin version whenever a description changes, so it goes up before the
  // text is written with it.
  ++sdp_version;
  MediaDirection direction;
  // Being parked takes away our sending half: sendrecv becomes recvonly, and the sendonly of a
  // hold becomes inactive.
  if (!parked) {
    direction = held != 0 ? MediaDirection::sendonly : MediaDirection::sendrecv;
  } else {
    direction = held != 0 ? MediaDirection::inactive : MediaDirection::recvonly;
  }
  std::string text = write_audio_sdp(local_media_address, audio_rtp_port, audio_rtcp_port, negotiated_audio_formats,
                                     direction, audio_rtcp_mux, negotiated_audio_crypto, 1, sdp_version);
  if (video_allowed()) {
    // Held video keeps its real port and only turns inactive; port 0 would drop the stream instead
    // of pausing it.
    text = write_video_sdp(text, video_active ? video_rtp_port : 0, video_active ? video_rtcp_port : 0,
                           default_video_formats(),
                           video_active && held == 0 ? MediaDirection::sendrecv : MediaDirection::inactive,
                           video_rtcp_mux, offered_video_crypto);
  }
  if (!write_ice_attributes(text, error) || !finalize_local_sdp(text, error, false)) {
    wipe(text);
    return false;
  }
  // With SDES the old text holds media keys, so it is wiped before being replaced.
  wipe(local_offer_sdp);
  local_offer_sdp = text;
  if (video_active) {
    video_change_pending = true;
    video_wanted = true;
    video_negotiated = false;
  }
  sdp = std::move(text);
  error.clear();
  return true;
}

// Negotiated formats come first, so the codec in use keeps its preference, and allowed candidates
// follow. With PCMU 0 and event 101 negotiated, a candidate opus 111 is appended. A candidate
// whose payload type is taken is left out, as one number cannot stand for two formats in a
// section; candidate telephone events drop out because they have no codec id.
std::vector<PayloadFormat> AudioCall::video_reoffer_codecs() const {
  std::vector<PayloadFormat> formats = negotiated_audio_formats;
  for (const auto& candidate : candidate_audio_formats) {
    uint32_t id = 0;
    if (!payload_codec_id(candidate, id) || codec_rank(candidate) >= 1000) continue;
    if (std::any_of(formats.begin(), formats.end(),
                    [&](const auto& f) { return f.payload_type == candidate.payload_type; })) {
      continue;
    }
    formats.push_back(candidate);
  }
  return formats;
}

bool AudioCall::make_video_offer(bool enable, bool held, std::string& sdp, std::string& error) {
  if (enable && !video_allowed()) {
    error = "Video is disabled in account settings.";
    return false;
  }
  if (!audio_active || audio_session == nullptr) {
    error = "Audio media is not active.";
    return false;
  }
  // An existing video session is reused, so turning video off and on again keeps its ports, keys
  // and ICE credentials.
  if (enable && video_session == nullptr) {
    int result = 0;
    if (!reserve(true, 0, video_session, video_rtp_port, video_rtcp_port, result)) {
      error = "Unable to reserve video RTP sockets (" + std::to_string(result) + ").";
      return false;
    }
    video_rtcp_mux = offer_rtcp_mux;
    video_ice_controlling = true;
    if (!nat64 && media.ice_enabled != 0 && !make_local_ice(true, error)) return false;
    if (video_uses_sdes() && offered_video_crypto.empty() &&
        !make_sdes_offers(offered_video_crypto, local_video_keys, error)) {
      return false;
    }
  }
  offered_audio_formats = video_reoffer_codecs();
  ++sdp_version;
  std::string text = write_audio_sdp(local_media_address, audio_rtp_port, audio_rtcp_port, offered_audio_formats,
                                     held ? MediaDirection::sendonly : MediaDirection::sendrecv, audio_rtcp_mux,
                                     negotiated_audio_crypto, 1, sdp_version);
  if (video_allowed()) {
    text = write_video_sdp(text, enable ? video_rtp_port : 0, enable ? video_rtcp_port : 0, default_video_formats(),
                           enable && !held ? MediaDirection::sendrecv : MediaDirection::inactive, video_rtcp_mux,
                           offered_video_crypto);
  }
  video_change_pending = true;
  video_wanted = enable;
  video_negotiated = false;
  // Passing enable as append_video lets a new video section through when the peer's last
  // description had none; align_with_remote would otherwise leave it out.
  if (!write_ice_attributes(text, error) || !finalize_local_sdp(text, error, enable)) {
    wipe(text);
    return false;
  }
  wipe(local_offer_sdp);
  local_offer_sdp = text;
  fprintf(stderr, "QV_VIDEO offer call=%d enabled=%d rtp=%u rtcp=%u\n", media_id, enable ? 1 : 0, video_rtp_port,
          video_rtcp_port);
  sdp = std::move(text);
  error.clear();
  return true;
}

// The 24 random bytes become 48 hex digits: 16 for the user fragment and 32 for the password,
// above ICE's minimum of 4 and 22 characters. The stored attributes change only on success.
bool AudioCall::make_local_ice(bool video, std::string& error) {
  std::array<uint8_t, 24> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    error = "Secure media key generation failed.";
    return false;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : random) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  const uint16_t rtp = video ? video_rtp_port : audio_rtp_port;
  const uint16_t rtcp = video ? video_rtcp_port : audio_rtcp_port;
  IceAttributes attributes;
  if (!make_host_ice_attributes(hex.substr(0, 16), hex.substr(16), local_media_address, rtp, rtcp, rtp == rtcp,
                                attributes, error)) {
    return false;
  }
  (video ? video_local_ice : audio_local_ice) = std::move(attributes);
  return true;
}

// Leaves the text untouched when no ICE was made. Sections with port 0 or with ICE dropped are
// skipped, and old ICE attributes are erased first so that a section does not carry two sets.
bool AudioCall::write_ice_attributes(std::string& sdp, std::string& error) const {
  if (!audio_local_ice && !video_local_ice) return true;
  SessionDescription description;
  if (!parse_session_description(sdp, description, error, kSdpLimits)) return false;
  for (auto& section : description.media) {
    if (section.port == 0) continue;
    const bool audio = section.media_type == "audio";
    const bool video = section.media_type == "video";
    const std::optional<IceAttributes>& ice = audio ? audio_local_ice : video_local_ice;
    if ((!audio && !video) || !ice || (audio ? audio_ice_dropped : video_ice_dropped)) continue;
    std::erase_if(section.attributes, [](const SdpAttribute& a) {
      return a.name == "ice-ufrag" || a.name == "ice-pwd" || a.name == "candidate" || a.name == "ice-lite" ||
             a.name == "ice-options" || a.name == "end-of-candidates";
    });
    TransportAttributes transport;
    transport.ice = *ice;
    if (!write_transport_attributes(section, transport, error)) return false;
  }
  return serialize_session_description(description, sdp, error);
}

// Replaces local ports and addresses with those a STUN server sees. Without a server this does
// nothing, except under NAT64, where the mapping is the only source of an IPv4 address and its
// lack is an error.
bool AudioCall::apply_stun_mapping(std::string& sdp, std::string& error) {
  const std::string server = nat64 ? nat64_stun_server : stun_server;
  if (server.empty()) {
    if (nat64) {
      error = "NAT64 media requires an IPv4 STUN server in account settings.";
      return false;
    }
    return true;
  }
  sip::Uri uri;
  // The sip: prefix lets the SIP URI parser split host and port. A server given without a port
  // gets 3478, the standard STUN port.
  if (!sip::parse_uri("sip:" + server, uri, error)) return false;
  if (!uri.user.empty()) {
    error = "The STUN server must not carry a user part.";
    return false;
  }
  std::string host = uri.host;
  if (nat64) {
    host = nat64_address_for_host(uri.host);
    if (host.empty()) {
      error = "The configured STUN server has no usable NAT64 route.";
      return false;
    }
  }
  const uint16_t port = uri.has_port ? uri.port : 3478;
  SessionDescription description;
  if (!parse_session_description(sdp, description, error, kSdpLimits)) return false;
  for (auto& section : description.media) {
    qv_owned_media_session* session = section.media_type == "audio"   ? audio_session
                                      : section.media_type == "video" ? video_session
                                                                      : nullptr;
    if (section.port == 0 || session == nullptr) continue;
    // Component 1 is RTP and 2 is RTCP. With rtcp-mux alone both share one port, so one query is
    // enough; an rtcp attribute beside it still names a second port that needs its own mapping.
    const bool muxed = section.find_attribute("rtcp-mux") != nullptr && section.find_attribute("rtcp") == nullptr;
    for (uint16_t component = 1; component <= (muxed ? 1 : 2); ++component) {
      auto key = std::make_pair(static_cast<const qv_owned_media_session*>(session), component);
      // Mappings are kept, so a re-offer repeats the same address without asking the server again.
      // The key is the session's pointer, so an entry is valid only while that session lives.
      auto found = stun_mappings.find(key);
      if (found == stun_mappings.end()) {
        std::array<char, 64> address{};
        uint16_t mapped_port = 0;
        if (qv_owned_media_session_gather_stun(session, host.c_str(), port, component, address.data(), address.size(),
                                               &mapped_port) != 0) {
          error = "Unable to discover the media address using the configured STUN server.";
          return false;
        }
        found = stun_mappings.emplace(key, std::make_pair(std::string(address.data()), mapped_port)).first;
      }
      const auto& [mapped, mapped_port] = found->second;
      if (nat64 && mapped.find(':') != std::string::npos) {
        error = "STUN did not return an IPv4 media mapping through NAT64.";
        return false;
      }
      const std::string type = mapped.find(':') != std::string::npos ? "IP6" : "IP4";
      if (component == 1) {
        section.port = mapped_port;
        section.connection = SdpConnection{type, mapped};
        // The session-level connection and origin would still show the local IPv6 address, so
        // under NAT64 they take the audio mapping too.
        if (nat64 && section.media_type == "audio") {
          description.session_connection = SdpConnection{type, mapped};
          description.origin_address = SdpConnection{type, mapped};
        }
      } else {
        std::erase_if(section.attributes, [](const SdpAttribute& a) { return a.name == "rtcp"; });
        section.attributes.push_back({"rtcp", std::to_string(mapped_port) + " IN " + type + " " + mapped});
      }
    }
  }
  return serialize_session_description(description, sdp, error);
}

// Prefers the first section of the type with a live port and otherwise falls back to the first
// disabled one, unless with_port is set. Sections whose secure or plain profile differs from ours
// are passed over, except on hosted accounts. The pointer refers into remote, and
// align_with_remote relies on that to compare addresses.
const MediaDescription* AudioCall::find_remote_section(const SessionDescription& remote, const char* type,
                                                       bool with_port) const {
  const MediaDescription* first = nullptr;
  for (const auto& section : remote.media) {
    if (section.media_type != type) continue;
    if (secure_rtp_profile(section.protocol) != uses_sdes() && !media.hosted) continue;
    if (section.port != 0) return &section;
    if (first == nullptr && !with_port) first = &section;
  }
  return first;
}

// SDP sections are matched by position, so ours must follow the peer's in number and order. If the
// peer had audio, application, video, we send audio, a disabled application, then video.
// remote_description must be set.
bool AudioCall::align_with_remote(std::string& sdp, std::string& error, bool append_video) const {
  SessionDescription ours;
  if (!parse_session_description(sdp, ours, error, kSdpLimits)) return false;
  const MediaDescription* remote_audio = find_remote_section(*remote_description, "audio");
  const MediaDescription* remote_video = find_remote_section(*remote_description, "video");
  auto our_first = [&](const std::string& type) -> const MediaDescription* {
    for (const auto& s : ours.media) {
      if (s.media_type == type) return &s;
    }
    return nullptr;
  };
  std::vector<MediaDescription> aligned;
  for (const auto& remote : remote_description->media) {
    const bool chosen = &remote == remote_audio || &remote == remote_video;
    const MediaDescription* mine = our_first(remote.media_type);
    MediaDescription section;
    if (chosen && mine != nullptr && (&remote == remote_audio || video_allowed())) {
      section = *mine;
    } else {
      // A second audio section or an unknown type is declined with port 0. The peer's formats are
      // echoed because a media line needs at least one.
      section.media_type = remote.media_type;
      section.formats = remote.formats;
      section.port = 0;
      section.direction = "inactive";
      section.attributes = {{"inactive", std::nullopt}};
    }
    section.protocol = remote.protocol;
    if (const SdpAttribute* mid = remote.find_attribute("mid")) {
      std::erase_if(section.attributes, [](const SdpAttribute& a) { return a.name == "mid"; });
      section.attributes.push_back(*mid);
    }
    aligned.push_back(std::move(section));
  }
  // A stream the peer has not seen yet may only go at the end, so the existing positions stay as
  // they were.
  if (append_video && video_allowed() && remote_video == nullptr) {
    for (const auto& s : ours.media) {
      if (s.media_type == "video" && s.port != 0) {
        aligned.push_back(s);
        break;
      }
    }
  }
  ours.media = std::move(aligned);
  return serialize_session_description(ours, sdp, error);
}

// Alignment comes last because it copies our sections whole, with hashes and mapped ports already
// in them. Before the peer has sent a description there is no order to follow, and ours stands.
bool AudioCall::finalize_local_sdp(std::string& sdp, std::string& error, bool append_video) {
  if (!write_zrtp_hashes(sdp, error) || !apply_stun_mapping(sdp, error)) return false;
  if (!remote_description) return true;
  return align_with_remote(sdp, error, append_video);
}

}  // namespace quillon::media
