/*
 * Turns parsed SDP into the keys, ICE state and activation records that the streams run with, for
 * offers the peer sends and for its answers to ours. A new call's offer goes through answer_offer
 * and a running call's through reanswer; both choose one codec, settle encryption and write the
 * answer text. An answer goes through apply_answer, which repairs known oddities, checks it
 * against local_offer_sdp and picks only from what we offered. Negotiation fills audio_config and
 * video_config, and activate_stream hands them to the session, so it must run after a negotiation
 * that succeeded. start_media, apply_early_answer and apply_final_answer decide when that happens.
 */
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "engines/media/call/audio_call.h"
#include "engines/media/call/call_text.h"
#include "engines/media/sdp/offer_answer.h"
#include "engines/media/sdp/sdp_writer.h"
#include "sip/core/ip_literal.h"
#include "sip/transport/sip_timing_log.h"

namespace quillon::media {

using call_text::family_of;
using call_text::iequal;
using call_text::wipe_all;
using call_text::wipe_lines;


namespace {

// Some peers answer a re-offer with static payload types (PCMU, PCMA, G.722)
// that the re-offer dropped but an earlier offer of theirs listed. They are
// taken out again so the answer matches what we offered; anything else
// unoffered leaves the answer as it is, for the answer check to refuse.
void drop_added_static_payloads(const SessionDescription& offer, SessionDescription& answer,
                                const std::vector<PayloadFormat>& candidates) {
  // Sections are compared by index below, so a different number of them leaves the answer
  // untouched.
  if (offer.media.size() != answer.media.size()) return;
  // An index equal to the section count stands for "no active audio section found yet".
  size_t at = offer.media.size();
  for (size_t i = 0; i < offer.media.size(); ++i) {
    if (offer.media[i].media_type != "audio" || offer.media[i].port == 0) continue;
    // With two active audio sections it would be unclear which one to repair, so the answer is
    // left alone.
    if (at != offer.media.size()) return;
    at = i;
  }
  if (at == offer.media.size()) return;
  const MediaDescription& ours = offer.media[at];
  MediaDescription& theirs = answer.media[at];
  // Only plain RTP/AVP on both sides is repaired; a secure or rejected section goes to the answer
  // check unchanged.
  if (theirs.media_type != "audio" || theirs.port == 0 || ours.protocol != "RTP/AVP" || theirs.protocol != "RTP/AVP") {
    return;
  }
  // Formats are collected first and erased later, so one unexplained format leaves the whole
  // answer as the peer wrote it. If we offer "8 101" and get "8 0 101", the 0 is taken out when
  // the peer once listed it; with an unoffered 18 added, nothing is taken out.
  std::vector<std::string> added;
  for (const std::string& format : theirs.formats) {
    if (std::find(ours.formats.begin(), ours.formats.end(), format) != ours.formats.end()) continue;
    // The candidates are the payloads of the peer's last offer, so a static type counts only when
    // the peer itself listed it there.
    const bool known = (format == "0" || format == "8" || format == "9") &&
                       std::any_of(candidates.begin(), candidates.end(),
                                   [&](const PayloadFormat& c) { return std::to_string(c.payload_type) == format; });
    if (!known) return;
    added.push_back(format);
  }
  for (const std::string& format : added) {
    const int type = std::stoi(format);
    // A payload type appears in the format list, the two maps and the raw attributes. All of them
    // must lose it, because the answer is validated and written out again afterwards.
    theirs.formats.erase(std::remove(theirs.formats.begin(), theirs.formats.end(), format), theirs.formats.end());
    theirs.rtp_maps.erase(type);
    theirs.format_parameters.erase(type);
    std::erase_if(theirs.attributes, [&](const SdpAttribute& a) {
      if ((a.name != "rtpmap" && a.name != "fmtp" && a.name != "rtcp-fb") || !a.value) return false;
      // The payload type is the text before the first blank, so "0 PCMU/8000" yields "0". Without
      // a blank the whole value is compared.
      return a.value->view().substr(0, a.value->find_first_of(" \t")) == format;
    });
  }
}

// "0.0.0.0" (old-style hold) and "::" name no peer: sending there reaches
// this host.
bool unspecified_address(const std::string& address) { return address == "0.0.0.0" || address == "::"; }

// Without a peer address nothing is sent: drop the sending half.
uint32_t receive_only(MediaDirection direction) {
  if (direction == MediaDirection::sendrecv) return static_cast<uint32_t>(MediaDirection::recvonly);
  if (direction == MediaDirection::sendonly) return static_cast<uint32_t>(MediaDirection::inactive);
  // recvonly and inactive have no sending half, so they pass through unchanged.
  return static_cast<uint32_t>(direction);
}

// Key text up to '|'; an entry with a key index ("|n:m") puts that index in
// every packet, which our SRTP context does not read, so it counts as an
// unsupported suite. A lifetime alone is fine.
bool key_text_of(const std::string& parameters, std::string& key) {
  const size_t bar = parameters.find('|');
  // Without a bar the position is npos and substr takes the whole text as the key.
  key = parameters.substr(0, bar);
  if (bar == std::string::npos) return true;
  std::string_view rest(parameters);
  rest.remove_prefix(bar + 1);
  while (!rest.empty()) {
    const size_t next = rest.find('|');
    const std::string_view part = rest.substr(0, next);
    // A colon marks the key index. "KEY|2^31" has only a lifetime and passes, while "KEY|2^31|1:4"
    // is refused at its third part.
    if (part.find(':') != std::string_view::npos) return false;
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  return true;
}

// An entry needs both a known suite and a key without an index. The suite and length can already
// be written when the key text is then refused, so callers may use them only when the result is
// true.
bool supported_entry(const SdesCryptoLine& line, int& suite, size_t& length) {
  std::string key;
  return parse_srtp_suite(line.suite_name, suite, length) && key_text_of(line.key_parameters, key);
}

// The offered entry whose suite comes first in our order (the earlier on a tie).
const SdesCryptoLine* best_audio_entry(const std::vector<SdesCryptoLine>& lines, int& suite, size_t& length) {
  // Suite numbers from most to least wanted. When suites 0 and 4 are offered, 4 has rank 2 and 0
  // has rank 5, so 4 is taken whatever order the peer listed them in.
  static const std::vector<int> kOrder{6, 7, 4, 5, 2, 0, 3, 1};
  const SdesCryptoLine* best = nullptr;
  size_t best_rank = kOrder.size();
  for (const auto& line : lines) {
    // Tested into locals, so that a refused or lower ranked entry can't overwrite the suite and
    // length of the best one so far.
    int s = -1;
    size_t l = 0;
    if (!supported_entry(line, s, l)) continue;
    // A suite missing from the order gets rank 8, the starting value of best_rank, and so is never
    // chosen. A suite added to parse_srtp_suite must be added to kOrder as well to be usable for
    // audio.
    const size_t rank = static_cast<size_t>(std::find(kOrder.begin(), kOrder.end(), s) - kOrder.begin());
    if (rank < best_rank) {
      best = &line;
      best_rank = rank;
      suite = s;
      length = l;
    }
  }
  return best;
}

// Video follows the peer's order and takes its first usable entry, unlike audio, which ranks the
// entries by our own order. On null the suite and length have no meaning, since a refused entry
// may have set them.
const SdesCryptoLine* first_supported_entry(const std::vector<SdesCryptoLine>& lines, int& suite, size_t& length) {
  for (const auto& line : lines) {
    if (supported_entry(line, suite, length)) return &line;
  }
  return nullptr;
}

// The decoded key must have exactly the key and salt length of its suite. A failure wipes whatever
// was decoded, and the text form of the key is wiped on both paths.
bool decode_key(const SdesCryptoLine& line, size_t length, std::vector<uint8_t>& out) {
  std::string key;
  if (!key_text_of(line.key_parameters, key) || !decode_base64(key, out) || out.size() != length) {
    wipe(out);
    wipe(key);
    return false;
  }
  wipe(key);
  return true;
}

// DTMF entries by clock rate, the last of each rate winning.
struct DtmfChoice {
  std::map<uint32_t, int> by_rate;
  // Prefers the telephone-event entry with the codec's own clock and falls back to the 8000 Hz
  // one. With 101 at 8000 and 102 at 16000, a 16000 Hz codec gets 102; with only 101 listed it
  // gets 101. The result is -1 when neither rate is there.
  int for_clock(uint32_t clock) const {
    if (auto it = by_rate.find(clock); it != by_rate.end()) return it->second;
    if (auto it = by_rate.find(8000); it != by_rate.end()) return it->second;
    return -1;
  }
};

// Compares parsed values instead of text, so spacing or parameter order alone doesn't make two
// formats differ. The highest AMR mode is not compared, so an answer naming another mode still
// matches.
bool same_fmtp_values(const PayloadFormat& a, const PayloadFormat& b) {
  CodecParameters pa, pb;
  const bool ok_a = parse_codec_fmtp(a, pa);
  const bool ok_b = parse_codec_fmtp(b, pb);
  return ok_a == ok_b && pa.ilbc_frame_ms == pb.ilbc_frame_ms && pa.amr_octet_aligned == pb.amr_octet_aligned;
}

bool is_dtmf(const PayloadFormat& f) { return iequal(f.encoding_name, "telephone-event"); }


// Collects the telephone-event entries by rate and picks the audio codec:
// the first usable one, or with `by_rank` the best ranked (the first of
// equals). A rank of 1000 or more means not wanted.
template <class Rank, class Accept>
const PayloadFormat* choose_audio_payload(const std::vector<PayloadFormat>& payloads, bool by_rank, Rank rank_of,
                                          Accept accept, DtmfChoice& dtmf) {
  const PayloadFormat* chosen = nullptr;
  int chosen_rank = 1000;
  // The loop runs to the end even after a codec is found, because telephone-event entries often
  // follow the codecs and dtmf must collect them too.
  for (const auto& format : payloads) {
    if (is_dtmf(format)) {
      dtmf.by_rate[format.clock_rate] = format.payload_type;
      if (format.clock_rate == 8000) continue;
    }
    uint32_t codec = 0;
    const int rank = rank_of(format);
    if (!accept(format) || !payload_codec_id(format, codec) || rank >= 1000) continue;
    // The strict comparison keeps the first of equal ranks. For ranks 3, 1, 1 the second entry
    // wins with by_rank and the first entry wins without it.
    if (chosen == nullptr || (by_rank && rank < chosen_rank)) {
      chosen = &format;
      chosen_rank = rank;
    }
  }
  return chosen;
}

// One PBX product (named in its answers' origin) answers a single offered
// video section with two copies of it, and a removed video stream with an
// active but inactive one. Both are repaired before the answer is checked.
constexpr std::string_view kRepairedPeerOrigin = "FreeSWITCH";

bool is_video(const MediaDescription& m) { return m.media_type == "video"; }

std::vector<size_t> video_sections(const SessionDescription& d) {
  std::vector<size_t> at;
  for (size_t i = 0; i < d.media.size(); ++i) {
    if (is_video(d.media[i])) at.push_back(i);
  }
  return at;
}

bool plain_or_secure_avp(const std::string& protocol) { return protocol == "RTP/AVP" || protocol == "RTP/SAVP"; }

// The section written out alone with the reference's protocol; crypto lines
// count only when both sections use the same secure protocol.
bool alone_as_text(const SessionDescription& answer, const MediaDescription& section, const MediaDescription& reference,
                   std::string& text) {
  // The whole session is copied so that both texts carry the same session lines and can differ
  // only in their one media section.
  SessionDescription one = answer;
  MediaDescription copy = section;
  const bool keep_crypto = section.protocol == reference.protocol && reference.protocol != "RTP/AVP";
  copy.protocol = reference.protocol;
  if (!keep_crypto) {
    std::erase_if(copy.attributes, [](const SdpAttribute& a) { return a.name == "crypto"; });
  }
  one.media = {std::move(copy)};
  std::string error;
  return serialize_session_description(one, text, error);
}

// Sections are equal when their written text is equal. Only the protocol and crypto lines are
// adjusted beforehand, so a copy with another port or format counts as a distinct stream.
bool same_video_section(const SessionDescription& answer, const MediaDescription& section,
                        const MediaDescription& reference) {
  std::string a, b;
  return alone_as_text(answer, section, reference, a) && alone_as_text(answer, reference, reference, b) && a == b;
}

// A direction on the media section overrides the session's; with neither, SDP's default of
// sendrecv applies.
std::string_view direction_of(const SessionDescription& d, const MediaDescription& m) {
  if (m.direction) return *m.direction;
  if (d.session_direction) return *d.session_direction;
  return "sendrecv";
}

// Returns true both when the duplicate was removed and when there was nothing to repair. False
// means that the second active video section really is a different stream, and error then says so.
bool drop_duplicate_video_answer(const SessionDescription& offer, SessionDescription& answer, std::string& error) {
  if (answer.origin_user_name != kRepairedPeerOrigin) return true;
  std::vector<size_t> ours = video_sections(offer);
  // Sections we offered with port 0 are streams already off; they don't count as the single
  // offered video.
  std::erase_if(ours, [&](size_t i) { return offer.media[i].port == 0; });
  const std::vector<size_t> theirs = video_sections(answer);
  if (ours.size() != 1 || theirs.size() != 2) return true;
  const std::string& protocol = offer.media[ours[0]].protocol;
  // The copy to keep is the first active one in the protocol we offered. If there is none, the
  // answer goes on unrepaired.
  std::optional<size_t> reference;
  for (size_t i : theirs) {
    if (answer.media[i].port != 0 && answer.media[i].protocol == protocol) {
      reference = i;
      break;
    }
  }
  if (!reference) return true;
  std::vector<size_t> drop;
  for (size_t i : theirs) {
    const MediaDescription& m = answer.media[i];
    // A section with port 0 is already rejected and carries no stream, so it isn't treated as a
    // duplicate.
    if (i == *reference || m.port == 0) continue;
    if (!plain_or_secure_avp(m.protocol) || !same_video_section(answer, m, answer.media[*reference])) {
      error = "SDP answer contains a distinct or unoffered video stream.";
      return false;
    }
    drop.push_back(i);
  }
  for (auto it = drop.rbegin(); it != drop.rend(); ++it) answer.media.erase(answer.media.begin() + *it);
  return true;
}

// Acts only when our offer turned off all of its video. It returns without a verdict, because an
// answer it can't repair is left for the later answer check.
void repair_video_removal_answer(const SessionDescription& offer, SessionDescription& answer) {
  if (answer.origin_user_name != kRepairedPeerOrigin) return;
  const std::vector<size_t> ours = video_sections(offer);
  if (ours.empty()) return;
  for (size_t i : ours) {
    // One video section still offered means this is no removal, and an active answer to it is
    // legitimate.
    if (offer.media[i].port != 0) return;
  }
  std::vector<size_t> theirs = video_sections(answer);
  for (size_t i : theirs) {
    // A section that still claims to send or receive must not be silently turned into a rejected
    // one.
    if (answer.media[i].port != 0 && direction_of(answer, answer.media[i]) != "inactive") return;
  }
  if (ours.size() == 1 && theirs.size() == 2) {
    const std::string& protocol = offer.media[ours[0]].protocol;
    // Keeps the copy whose protocol matches our offer, whichever of the two places it holds; the
    // test after it covers the case where neither matches.
    const size_t reference = answer.media[theirs[0]].protocol == protocol ? theirs[0] : theirs[1];
    const size_t other = reference == theirs[0] ? theirs[1] : theirs[0];
    if (answer.media[reference].protocol != protocol || !plain_or_secure_avp(answer.media[reference].protocol) ||
        !plain_or_secure_avp(answer.media[other].protocol) ||
        !same_video_section(answer, answer.media[other], answer.media[reference])) {
      return;
    }
    answer.media.erase(answer.media.begin() + static_cast<long>(other));
    // Erasing moved the later sections down, so the indices must be collected again.
    theirs = video_sections(answer);
  }
  for (size_t i : theirs) {
    const MediaDescription& m = answer.media[i];
    if (m.port == 0) continue;
    // Protocols are checked for all sections before any port changes, so the ports are cleared
    // either everywhere or nowhere.
    const bool offered = std::any_of(ours.begin(), ours.end(), [&](size_t o) { return offer.media[o].protocol == m.protocol; });
    if (!offered) return;
  }
  // Port 0 is how SDP rejects a stream, which is the reply our own port 0 calls for.
  for (size_t i : theirs) answer.media[i].port = 0;
}

// Matches only at the start of a line and with the blank after "video", so the same words inside
// another attribute aren't taken for a section.
bool offer_has_video_line(const std::string& text) {
  return text.rfind("m=video ", 0) == 0 || text.find("\nm=video ") != std::string::npos;
}

}  // namespace

// Rebuilds audio_config from nothing. It reads remote_audio_address to decide the direction, so
// callers must store the peer's address before they call it.
bool AudioCall::fill_audio_config(const PayloadFormat& chosen, int dtmf_payload_type, MediaDirection direction,
                                  const ParsedMediaSection& section, int suite, std::string& error) {
  audio_config = {};
  audio_config.size = sizeof(audio_config);
  audio_config.remote_rtp_port = section.rtp_port;
  audio_config.remote_rtcp_port = section.rtcp_port;
  audio_config.send_payload_type = chosen.payload_type;
  audio_config.receive_payload_type = chosen.payload_type;
  audio_config.clock_rate = chosen.clock_rate;
  audio_config.direction = unspecified_address(remote_audio_address) ? receive_only(direction)
                                                                      : static_cast<uint32_t>(direction);
  uint32_t codec = 0;
  // The result isn't tested because choose_audio_payload accepts only formats that have already
  // passed this lookup.
  payload_codec_id(chosen, codec);
  audio_config.audio_codec = codec;
  CodecParameters parameters;
  if (!parse_codec_fmtp(chosen, parameters)) {
    error = "Unsupported audio codec parameters.";
    return false;
  }
  audio_config.amr_mode = parameters.highest_amr_mode;
  // Only codec id 5 takes the iLBC frame length; the other codecs pass 0.
  audio_config.frame_duration_ms = codec == 5 ? parameters.ilbc_frame_ms : 0;
  audio_config.amr_octet_aligned = parameters.amr_octet_aligned ? 1 : 0;
  audio_config.telephone_event_payload_type = dtmf_payload_type;
  audio_config.srtp_suite = suite;
  point_configs();
  return true;
}

// --- Remote transport --------------------------------------------------------

bool AudioCall::apply_remote_transport(const SessionDescription& remote, const OfferTransports& transports,
                                       bool video, bool answer, std::string& error) {
  // Nothing is taken from an offer on NAT64 or without ICE; its DTLS is
  // refused all the same.
  const bool take = answer || (!nat64 && media.ice_enabled != 0);
  // Cleared on each pass, so that an old request to drop ICE can't linger. It is set again below
  // when a running ICE stream's peer no longer lists ICE, and activate_stream then moves the
  // stream to plain media.
  if (take) (video ? video_ice_dropped : audio_ice_dropped) = false;
  const MediaDescription* section = find_remote_section(remote, video ? "video" : "audio", true);
  // A missing section is an error only when its transport would have been used.
  if (section == nullptr) return !take;
  TransportAttributes transport;
  if (!transport_attributes_of(remote, transports, *section, transport, error)) return false;
  if (transport.dtls) {
    error = "DTLS is outside the owned RTP/SDES media profile.";
    return false;
  }
  if (!take) return true;
  const bool active = video ? video_active : audio_active;
  // References to the chosen stream's state let one body serve audio and video, and what is
  // assigned below changes the call itself.
  bool& rtcp_mux = video ? video_rtcp_mux : audio_rtcp_mux;
  std::optional<IceAttributes>& local_ice = video ? video_local_ice : audio_local_ice;
  std::optional<IceAttributes>& remote_ice = video ? video_remote_ice : audio_remote_ice;
  // The sockets of a running stream are already used in one layout, so an answer can't switch RTCP
  // multiplexing on or off.
  if (answer && active && transport.rtcp_mux != rtcp_mux) {
    error = "SDP answer changed established RTCP multiplexing.";
    return false;
  }
  // Component 2 is the separate RTCP path. Once RTCP shares the RTP port those candidates have no
  // use, and they are removed before the policy check and the comparison with the stored set.
  if (transport.rtcp_mux && transport.ice && (answer || rtcp_mux)) {
    erase_if(transport.ice->candidates, [](const IceCandidate& c) { return c.component == 2; });
  }
  const bool ice_on = !nat64 && media.ice_enabled != 0;
  if (ice_on && transport.ice) {
    // Without local candidates the stream was set up as direct media, and the peer can't turn it
    // into an ICE stream from its side.
    if (!local_ice) {
      error = "Peer added ICE to a direct media session.";
      return false;
    }
    bool single = false;
    const int family = sip::ip_literal_family(local_media_address);
    if (!check_ice_policy(*transport.ice, transport.rtcp_mux, section->find_attribute("rtcp-mux-only") != nullptr,
                          family, single, error)) {
      return false;
    }
    // The number of components the peer's candidates call for must fit the layout in use. For an
    // answer that is the answer's own multiplexing, since rtcp_mux isn't updated until further
    // down.
    if (single != (answer ? transport.rtcp_mux : rtcp_mux)) {
      error = "ICE answer changed the reserved RTCP components.";
      return false;
    }
  }
  // Only an answer for a stream not yet running settles multiplexing. Our own component 2
  // candidates go too, so both sides are left with the same components.
  if (answer && !active) {
    rtcp_mux = transport.rtcp_mux;
    if (rtcp_mux && local_ice) {
      erase_if(local_ice->candidates, [](const IceCandidate& c) { return c.component == 2; });
    }
  }
  if (ice_on) {
    if (!active) {
      // Before activation the peer's ICE is simply replaced. If it sent none, our candidates are
      // dropped as well, and activate_stream then takes the plain path, because ICE needs both
      // sides.
      remote_ice = transport.ice;
      if (remote_ice) {
        // An ICE-lite peer can't take the controlling role, so it falls to us. Nothing here clears
        // the flag again.
        if (remote_ice->ice_lite) (video ? video_ice_controlling : audio_ice_controlling) = true;
      } else {
        local_ice.reset();
      }
    } else if (!remote_ice || transport.ice) {
      // Takes both records by value, so rewriting addresses and sorting candidates don't touch the
      // stored ones. A peer that lists the same candidates in another order still counts as
      // unchanged.
      auto same = [](IceAttributes a, IceAttributes b) {
        // Addresses compare in their standard text: a peer may write one
        // IPv6 address in capitals or with its zeros spelled out.
        for (IceAttributes* attributes : {&a, &b}) {
          for (IceCandidate& c : attributes->candidates) {
            c.address = sip::canonical_ip_text(c.address);
            c.related_address = sip::canonical_ip_text(c.related_address);
          }
        }
        auto key = [](const IceCandidate& c) {
          return std::tie(c.foundation, c.address, c.type, c.related_address, c.component, c.priority, c.port,
                          c.related_port);
        };
        auto order = [&](const IceCandidate& x, const IceCandidate& y) { return key(x) < key(y); };
        std::sort(a.candidates.begin(), a.candidates.end(), order);
        std::sort(b.candidates.begin(), b.candidates.end(), order);
        return a == b;
      };
      if (!remote_ice || !transport.ice || !same(*remote_ice, *transport.ice)) {
        error = "ICE transport changed; an ICE restart is required.";
        return false;
      }
    } else {
      (video ? video_ice_dropped : audio_ice_dropped) = true;
    }
  }
  return true;
}

// --- Answering an offer -------------------------------------------------------

bool AudioCall::answer_offer(const std::string& offer, const std::string& local_host, int32_t id,
                             std::string& sdp, std::string& error) {
  SessionDescription remote;
  return parse_session_description(offer, remote, error, kSdpLimits) &&
         answer_offer(offer, remote, local_host, id, sdp, error);
}

bool AudioCall::answer_offer(const std::string& offer, const SessionDescription& remote,
                             const std::string& local_host_in, int32_t id, std::string& sdp, std::string& error) {
  // Validation comes before reset(), so a malformed offer is refused without disturbing the state
  // the object holds.
  OfferTransports transports;
  if (!validate_offer(remote, true, transports, error)) return false;
  // Everything after this builds on an empty call. media_id must be set after the reset, not
  // before it.
  reset();
  media_id = id;
  // Drops the sockets and keys gathered so far and then reports the sentence. `text` may be
  // `error` itself; reset() has no access to it and the self-assignment keeps it intact.
  auto fail = [&](const std::string& text) {
    reset();
    error = text;
    return false;
  };
  ParsedMediaSection section;
  const SdpSectionSelector selector{uses_sdes(), hosted == 0};
  error.clear();
  if (!read_audio_sdp(remote, section, error, selector) || section.rtp_port == 0 || local_host_in.empty()) {
    return false;
  }
  std::string local_host = local_host_in;
  // An unspecified address names no peer, so there is no route to look up and the given local host
  // stays.
  if (route_by_policy && !unspecified_address(section.connection_address)) {
    MediaRoute route = media_route(section.connection_address, section.rtp_port, ip_policy, nat64_allowed);
    if (route.local_address.empty()) {
      error = "No media route matches the peer address and account IP policy.";
      return false;
    }
    local_host = route.local_address;
    // Must be known before ICE is considered below, because a NAT64 call runs without ICE. The
    // peer address is replaced as well, so media goes to the address the route gave.
    nat64 = route.nat64;
    section.connection_address = route.remote_address;
  }
  local_media_address = local_host;
  const MediaDescription* offered = find_remote_section(remote, "audio", true);
  TransportAttributes transport;
  if (offered != nullptr) {
    if (!transport_attributes_of(remote, transports, *offered, transport, error)) return fail(error);
    if (transport.dtls) return fail("DTLS is outside the owned RTP/SDES media profile.");
  }
  // Multiplexing is used when the peer offers it or when its ICE candidates cover a single
  // component. This must be settled before reserve(), which is told which layout to set up.
  bool rtcp_mux = section.rtcp_mux;
  const bool use_ice = !nat64 && media.ice_enabled != 0 && transport.ice.has_value();
  if (use_ice) {
    bool single = false;
    if (!check_ice_policy(*transport.ice, section.rtcp_mux, offered->find_attribute("rtcp-mux-only") != nullptr,
                          family_of(local_host), single, error)) {
      return fail(error);
    }
    rtcp_mux = rtcp_mux || single;
  }
  DtmfChoice dtmf;
  // A hosted account picks by our codec order; others take the first usable codec in the peer's
  // order.
  const PayloadFormat* chosen = choose_audio_payload(
      section.payloads, hosted != 0, [this](const PayloadFormat& f) { return codec_rank(f); },
      [](const PayloadFormat&) { return true; }, dtmf);
  if (chosen == nullptr) return fail("SDP offer has no supported audio codec.");
  int result = 0;
  if (!reserve(false, rtcp_mux ? 1 : 0, audio_session, audio_rtp_port, audio_rtcp_port, result)) {
    return fail("Unable to reserve RTP/RTCP sockets (" + std::to_string(result) + ").");
  }
  if (!prepare_media_security(error) || !apply_remote_zrtp_hashes(remote, error)) return fail(error);
  int suite = -1;
  std::vector<SdesCryptoLine> answer_crypto;
  // The offer's profile must match our SDES setting, with one exception: a hosted account also
  // takes a plain offer while SDES is on. In a plain call suite stays -1 and no crypto line is
  // written.
  if (uses_sdes() == section.secure_profile) {
    if (section.secure_profile) {
      size_t length = 0;
      const SdesCryptoLine* entry = best_audio_entry(section.crypto_lines, suite, length);
      if (entry == nullptr) return fail("Secure SDP offer has no supported SDES suite.");
      if (!decode_key(*entry, length, audio_remote_key)) return fail("SDES receive key has an invalid size or encoding.");
      audio_local_key.assign(length, 0);
      if (!fill_random(audio_local_key, error)) return fail(error);
      // The answer repeats the tag and suite of the chosen entry, so the peer knows which one was
      // taken, and carries our own new key.
      answer_crypto.push_back({entry->tag, entry->suite_name, encode_base64(audio_local_key)});
    }
  } else if (!(hosted != 0 && !section.secure_profile)) {
    error = "Peer media encryption does not match the provisioned SRTP setting.";
    return false;
  }
  PayloadFormat chosen_format = *chosen;
  // The answer states "annexb=no" whatever the offer said, so the silence frames of G.729 Annex B
  // are not agreed.
  if (iequal(chosen_format.encoding_name, "G729")) chosen_format.format_parameters = "annexb=no";
  std::vector<PayloadFormat> formats{chosen_format};
  const int dtmf_type = dtmf.for_clock(chosen_format.clock_rate);
  if (dtmf_type >= 0) {
    // Follows the fallback in for_clock: when the codec's rate has no entry of its own, the type
    // came from the 8000 Hz entry and must be written with that rate. A 16000 Hz codec with only
    // 101 at 8000 gives telephone-event/8000.
    const uint32_t rate = dtmf.by_rate.count(chosen_format.clock_rate) != 0 ? chosen_format.clock_rate : 8000;
    formats.push_back({static_cast<uint8_t>(dtmf_type), "telephone-event", rate, 1, ""});
  }
  const MediaDirection direction = answer_direction(section.direction, false);
  std::string text = write_audio_sdp(local_host, audio_rtp_port, audio_rtcp_port, formats, direction, rtcp_mux,
                                     answer_crypto, 1, 1);
  // Video in a first offer is declined with port 0 and not left out, because an answer must have a
  // section for each one offered.
  if (offer_has_video_line(offer)) {
    ParsedVideoSection video;
    std::string video_error;
    if (read_video_sdp(remote, video, video_error, SdpSectionSelector{})) {
      // A section needs at least one format even when declined, so the peer's first is repeated or
      // our default is used.
      std::vector<VideoPayload> declined{video.payloads.empty() ? default_video_formats().front()
                                                                : video.payloads.front()};
      std::vector<SdesCryptoLine> video_crypto;
      if (video.secure_profile && (hosted != 0 || uses_sdes())) {
        int video_suite = -1;
        size_t length = 0;
        if (const SdesCryptoLine* entry = first_supported_entry(video.crypto_lines, video_suite, length)) {
          // The key only completes the crypto line of the declined secure section. No stream uses
          // it, so it is wiped at once, and a failure to make it merely leaves the line out.
          std::vector<uint8_t> throwaway(length);
          std::string random_error;
          if (fill_random(throwaway, random_error)) {
            video_crypto.push_back({entry->tag, entry->suite_name, encode_base64(throwaway)});
          }
          wipe(throwaway);
        }
      }
      text = write_video_sdp(text, 0, 0, declined, MediaDirection::inactive, false, video_crypto);
      wipe_lines(video_crypto);
    }
  }
  // From here on, state that later answers and re-offers rely on is stored. The formats are kept
  // as both offered and negotiated, since in an answer they are the same list.
  negotiated_audio_formats = offered_audio_formats = formats;
  negotiated_audio_crypto = answer_crypto;
  audio_rtcp_mux = rtcp_mux;
  if (use_ice) {
    audio_remote_ice = transport.ice;
    if (rtcp_mux) erase_if(audio_remote_ice->candidates, [](const IceCandidate& c) { return c.component == 2; });
    // The answering side is normally the controlled one; it takes control only when the peer is
    // ICE-lite.
    audio_ice_controlling = transport.ice->ice_lite;
    if (!make_local_ice(false, error) || !write_ice_attributes(text, error)) return fail(error);
  }
  offered_audio_crypto = answer_crypto;
  wipe_lines(answer_crypto);
  wipe_all(local_audio_keys);
  // Keys are stored in the same order as the offered crypto lines, and apply_answer looks a key up
  // by its line's position. A plain call stores one empty key.
  local_audio_keys.push_back(audio_local_key);
  remote_audio_address = section.connection_address;
  // Old-style hold addresses skip the check, because fill_audio_config handles them by not
  // sending.
  if (!unspecified_address(remote_audio_address) && !check_remote_address(remote_audio_address, error)) {
    return fail(error);
  }
  if (!fill_audio_config(chosen_format, dtmf_type, direction, section, suite, error)) return fail(error);
  remote_description = remote;
  if (!finalize_local_sdp(text, error, false)) {
    wipe(text);
    return fail(error);
  }
  // The peer's full list is kept, not only the chosen codec, so that a later answer repeating one
  // of its static types can be repaired.
  candidate_audio_formats = section.payloads;
  // Set only once everything before it has succeeded; start_media and apply_answer refuse to go on
  // without it.
  audio_prepared = true;
  direction_state = DirectionState{section.direction, MediaDirection::sendrecv, false};
  sdp = std::move(text);
  error.clear();
  return true;
}

bool AudioCall::answer_reoffer(const std::string& offer, bool held, std::string& sdp, std::string& error) {
  sip::SipPhaseTimer phase("prepare-reanswer", static_cast<int32_t>(media_id), false);
  SessionDescription remote;
  return parse_session_description(offer, remote, error, kSdpLimits) &&
         reanswer(offer, remote, held, sdp, error);
}

bool AudioCall::answer_reoffer(const std::string& offer, const SessionDescription& remote, bool held,
                               std::string& sdp, std::string& error) {
  sip::SipPhaseTimer phase("prepare-reanswer", static_cast<int32_t>(media_id), false);
  return reanswer(offer, remote, held, sdp, error);
}

bool AudioCall::reanswer(const std::string& offer, const SessionDescription& remote, bool held, std::string& sdp,
                         std::string& error) {
  OfferTransports transports;
  if (!validate_offer(remote, true, transports, error)) return false;
  // Taken before the first change. A failure below returns with the call partly altered, and
  // rollback_reinvite has this snapshot to restore from.
  save_reinvite_snapshot();
  if (!apply_remote_transport(remote, transports, false, false, error) || !apply_remote_zrtp_hashes(remote, error)) {
    return false;
  }
  if (!audio_active || audio_session == nullptr || local_media_address.empty()) {
    error = "Audio media is not active.";
    return false;
  }
  ParsedMediaSection section;
  error.clear();
  if (!read_audio_sdp(remote, section, error, SdpSectionSelector{uses_sdes(), hosted == 0}) ||
      section.rtp_port == 0) {
    return false;
  }
  // Multiplexing in use can't be taken away. If it is not in use and the re-offer lists it, the
  // answer still carries the layout the call started with.
  if (audio_rtcp_mux && !section.rtcp_mux) {
    error = "SDP re-offer removed established RTCP multiplexing.";
    return false;
  }
  DtmfChoice dtmf;
  const PayloadFormat* chosen = choose_audio_payload(
      section.payloads, hosted != 0, [this](const PayloadFormat& f) { return codec_rank(f); },
      [](const PayloadFormat&) { return true; }, dtmf);
  if (chosen == nullptr) {
    error = "SDP re-offer has no supported audio codec.";
    return false;
  }
  int suite = -1;
  std::vector<SdesCryptoLine> answer_crypto;
  // Each secure re-offer gives the call a new local key and takes the peer's key again, even when
  // the suite stays the same.
  if (uses_sdes() && section.secure_profile) {
    size_t length = 0;
    const SdesCryptoLine* entry = best_audio_entry(section.crypto_lines, suite, length);
    if (entry == nullptr) {
      error = "Secure SDP re-offer has no supported SDES suite.";
      return false;
    }
    // Both new keys are completed in locals before the old ones are wiped, so a bad remote key or
    // failed random source leaves the keys of the running call in place.
    std::vector<uint8_t> remote_key;
    if (!decode_key(*entry, length, remote_key)) {
      error = "SDES re-offer receive key has an invalid size or encoding.";
      return false;
    }
    std::vector<uint8_t> local_key(length);
    if (!fill_random(local_key, error)) {
      wipe(remote_key);
      return false;
    }
    wipe(audio_local_key);
    wipe(audio_remote_key);
    audio_local_key = std::move(local_key);
    audio_remote_key = std::move(remote_key);
    answer_crypto.push_back({entry->tag, entry->suite_name, encode_base64(audio_local_key)});
  } else if (!section.secure_profile && (!uses_sdes() || hosted != 0)) {
    // Here audio_config is still the record in use. The test must stay above the point where it is
    // cleared, or every call would look like a plain one.
    if (audio_config.srtp_suite >= 0) {
      error = "An established secure call cannot be downgraded to RTP.";
      return false;
    }
  } else {
    error = "Peer media encryption does not match the provisioned SRTP setting.";
    return false;
  }
  PayloadFormat chosen_format = *chosen;
  if (iequal(chosen_format.encoding_name, "G729")) chosen_format.format_parameters = "annexb=no";
  std::vector<PayloadFormat> formats{chosen_format};
  const int dtmf_type = dtmf.for_clock(chosen_format.clock_rate);
  if (dtmf_type >= 0) {
    const uint32_t rate = dtmf.by_rate.count(chosen_format.clock_rate) != 0 ? chosen_format.clock_rate : 8000;
    formats.push_back({static_cast<uint8_t>(dtmf_type), "telephone-event", rate, 1, ""});
  }
  // With `held`, the direction also reflects our own hold and not only what the peer offered.
  const MediaDirection direction = answer_direction(section.direction, held);
  // Raised once for each answer written. A first answer carries version 1, so the answer to the
  // first re-offer carries 2.
  ++sdp_version;
  std::string text = write_audio_sdp(local_media_address, audio_rtp_port, audio_rtcp_port, formats, direction,
                                     audio_rtcp_mux, answer_crypto, 1, sdp_version);
  negotiated_audio_formats = offered_audio_formats = formats;
  // The old crypto lines hold key text, so they are overwritten before the new ones replace them.
  wipe_lines(negotiated_audio_crypto);
  wipe_lines(offered_audio_crypto);
  negotiated_audio_crypto = offered_audio_crypto = answer_crypto;
  wipe_lines(answer_crypto);
  wipe_all(local_audio_keys);
  local_audio_keys.push_back(audio_local_key);
  remote_audio_address = section.connection_address;
  audio_config = {};
  if (!unspecified_address(remote_audio_address) && !check_remote_address(remote_audio_address, error)) return false;
  if (!fill_audio_config(chosen_format, dtmf_type, direction, section, suite, error)) return false;
  if (offer_has_video_line(offer)) {
    ParsedVideoSection video;
    // The first read looks for a section that fits our encryption. The second, with the default
    // selector, gives a section to work from when none does, so that video we don't want can still
    // be declined.
    if (!read_video_sdp(remote, video, error, SdpSectionSelector{video_uses_sdes(), true}) &&
        !read_video_sdp(remote, video, error, SdpSectionSelector{})) {
      return false;
    }
    // Port 0 or video not allowed leads to a declined section, not to an error. The encryption and
    // codec tests that follow apply only to a stream we are going to run.
    const bool accepted = video_allowed() && video.rtp_port != 0;
    if (accepted && video.secure_profile != video_uses_sdes()) {
      error = "Video encryption differs from the provisioned SRTP setting.";
      return false;
    }
    const VideoPayload* h264 = nullptr;
    // Takes the first H.264 entry at 90000 Hz whose parameters name packetization mode 1; an entry
    // without that text is passed over.
    for (const auto& p : video.payloads) {
      if (iequal(p.encoding_name, "H264") && p.clock_rate == 90000 &&
          p.format_parameters.find("packetization-mode=1") != std::string::npos) {
        h264 = &p;
        break;
      }
    }
    if (accepted && h264 == nullptr) {
      error = "SDP re-offer has no supported H.264 stream.";
      return false;
    }
    std::vector<SdesCryptoLine> video_crypto;
    int video_suite = -1;
    const bool ice_on = !nat64 && media.ice_enabled != 0;
    std::optional<IceAttributes> offered_ice;
    if (accepted) {
      bool rtcp_mux = video.rtcp_mux;
      if (const MediaDescription* offered = find_remote_section(remote, "video", true)) {
        TransportAttributes transport;
        if (!transport_attributes_of(remote, transports, *offered, transport, error)) return false;
        if (transport.dtls) {
          error = "DTLS is outside the owned RTP/SDES media profile.";
          return false;
        }
        if (ice_on && transport.ice) {
          bool single = false;
          if (!check_ice_policy(*transport.ice, video.rtcp_mux,
                                offered->find_attribute("rtcp-mux-only") != nullptr, family_of(local_media_address),
                                single, error)) {
            return false;
          }
          rtcp_mux = rtcp_mux || single;
          offered_ice = transport.ice;
        }
      }
      // Without a video session no sockets are reserved yet and the layout is free to choose. Once
      // they exist, the re-offer must keep the layout they were reserved with.
      if (video_session == nullptr) video_rtcp_mux = rtcp_mux;
      else if (rtcp_mux != video_rtcp_mux) {
        error = "Video re-offer changed the reserved RTCP components.";
        return false;
      }
      // Video already running has its transport checked before its keys are replaced. Video not
      // yet running is handled further down, after its sockets and local ICE exist.
      if (video_active && !apply_remote_transport(remote, transports, true, false, error)) return false;
      if (video.secure_profile) {
        size_t length = 0;
        const SdesCryptoLine* entry = first_supported_entry(video.crypto_lines, video_suite, length);
        if (entry == nullptr) {
          error = "Secure video re-offer has no supported SDES suite.";
          return false;
        }
        // As for audio, both new keys must be ready before the ones in use are wiped.
        std::vector<uint8_t> remote_key;
        if (!decode_key(*entry, length, remote_key)) {
          error = "Video re-offer receive key has an invalid size or encoding.";
          return false;
        }
        std::vector<uint8_t> local_key(length);
        std::string random_error;
        if (!fill_random(local_key, random_error)) {
          wipe(remote_key);
          error = "Secure video answer key generation failed.";
          return false;
        }
        wipe(video_local_key);
        wipe(video_remote_key);
        video_local_key = std::move(local_key);
        video_remote_key = std::move(remote_key);
        video_crypto.push_back({entry->tag, entry->suite_name, encode_base64(video_local_key)});
      }
      // Sockets from an earlier video phase are used again, so the port the peer knows stays the
      // same.
      if (video_session == nullptr) {
        int result = 0;
        if (!reserve(true, video_rtcp_mux ? 1 : 0, video_session, video_rtp_port, video_rtcp_port, result)) {
          error = "Unable to reserve video RTP sockets (" + std::to_string(result) + ").";
          return false;
        }
      }
      if (!video_active) {
        if (offered_ice) {
          // Local candidates must exist before apply_remote_transport runs, which refuses the
          // peer's ICE when we have none.
          if (!video_local_ice && !make_local_ice(true, error)) return false;
          video_ice_controlling = offered_ice->ice_lite;
        }
        if (!apply_remote_transport(remote, transports, true, false, error)) return false;
      }
    }
    VideoPayload format;
    if (accepted) {
      format = *h264;
      format.format_parameters = answer_h264_fmtp(h264->format_parameters);
    } else {
      // The declined section reuses the peer's first payload type, or 102 when it listed none. An
      // offer starting with 97 is declined with H264 under 97.
      format = {static_cast<uint8_t>(video.payloads.empty() ? 102 : video.payloads.front().payload_type), "H264",
                90000, "packetization-mode=1;profile-level-id=42e028;level-asymmetry-allowed=1"};
    }
    // Video runs only when the call isn't held by either side. An audio direction of sendonly or
    // inactive counts as the peer's hold, and video then stays inactive whatever its own line
    // says.
    MediaDirection video_direction = MediaDirection::inactive;
    if (accepted && !held && section.direction != MediaDirection::sendonly &&
        section.direction != MediaDirection::inactive) {
      video_direction = answer_direction(video.direction, false);
    }
    // Port 0 in the answer declines the stream while its section keeps its place.
    text = write_video_sdp(text, accepted ? video_rtp_port : 0, accepted ? video_rtcp_port : 0, {format},
                           video_direction, video_rtcp_mux, video_crypto);
    video_change_pending = true;
    // Both flags follow the decision, so a declined video line also withdraws the wish for video
    // from an earlier exchange.
    video_wanted = video_negotiated = accepted;
    if (accepted) {
      remote_video_address = video.connection_address;
      if (!check_remote_address(remote_video_address, error)) return false;
      wipe_lines(offered_video_crypto);
      offered_video_crypto = video_crypto;
      wipe_all(local_video_keys);
      if (!video_local_key.empty()) local_video_keys.push_back(video_local_key);
      // The record is built from nothing so that no value from an earlier stream survives. The
      // payload type is the same in both directions, and -1 for telephone events means none.
      video_config = {};
      video_config.size = sizeof(video_config);
      video_config.remote_rtp_port = video.rtp_port;
      video_config.remote_rtcp_port = video.rtcp_port;
      video_config.send_payload_type = video_config.receive_payload_type = format.payload_type;
      video_config.clock_rate = 90000;
      video_config.direction = static_cast<uint32_t>(video_direction);
      video_config.telephone_event_payload_type = -1;
      video_config.srtp_suite = video.secure_profile ? video_suite : -1;
      video_config.amr_mode = -1;
      point_configs();
      fprintf(stderr, "QV_VIDEO reanswer call=%d remote=%s rtp=%u rtcp=%u pt=%u direction=%d suite=%d\n", media_id,
              remote_video_address.c_str(), video.rtp_port, video.rtcp_port, format.payload_type,
              static_cast<int>(video_direction), video_config.srtp_suite);
    }
    wipe_lines(video_crypto);
  } else {
    // A re-offer without a video line is treated like a declined one: a change is pending, and it
    // ends with no video.
    video_change_pending = true;
    video_wanted = video_negotiated = false;
  }
  // Stored late, when the offer's audio and video have both been accepted.
  remote_description = remote;
  if (!write_ice_attributes(text, error) || !finalize_local_sdp(text, error, false)) {
    // The text contains our keys in its crypto lines, so it is overwritten when it won't be sent.
    wipe(text);
    return false;
  }
  candidate_audio_formats = section.payloads;
  direction_state = DirectionState{section.direction, MediaDirection::sendrecv, false};
  sdp = std::move(text);
  error.clear();
  return true;
}

// --- Answers to our offers ----------------------------------------------------

bool AudioCall::apply_answer(const std::string& text, std::string& error) {
  SessionDescription answer;
  return parse_session_description(text, answer, error, kSdpLimits) && apply_answer(std::move(answer), error);
}

// Takes the answer by value because the repairs below edit it. Checks run in this order: repair,
// comparison with our offer, transport, audio, then video. Some members are already changed when a
// later step fails.
bool AudioCall::apply_answer(SessionDescription answer, std::string& error) {
  // Our own offer, parsed once for the checks below and our direction.
  SessionDescription offer;
  // Without a stored offer the comparison and the repairs are skipped, and direction_state is
  // cleared at the end.
  const bool have_offer = !local_offer_sdp.empty();
  if (have_offer) {
    if (!parse_session_description(local_offer_sdp, offer, error, kSdpLimits)) return false;
    // Must come before the offer comparison, which would otherwise see a live stream where we
    // offered none.
    if (audio_active && video_change_pending && !video_wanted) repair_video_removal_answer(offer, answer);
    if (!answer.validate_offer(true, error) || !drop_duplicate_video_answer(offer, answer, error)) return false;
    // A peer may leave out sections that were off. They are put back so that both descriptions
    // line up by index. If we offered active audio and video with port 0 and only audio came back,
    // our own video section is copied in as the rejected one.
    if (answer.media.size() < offer.media.size()) {
      std::vector<MediaDescription> rebuilt;
      size_t cursor = 0;
      for (const auto& ours : offer.media) {
        if (cursor < answer.media.size()) {
          const auto& theirs = answer.media[cursor];
          // A match needs the same type and protocol, and the peer must not have rejected a stream
          // we offered as active. Such a rejection in a shortened answer falls through to the
          // error below.
          if (theirs.media_type == ours.media_type && theirs.protocol == ours.protocol &&
              !(theirs.port == 0 && ours.port != 0)) {
            rebuilt.push_back(theirs);
            ++cursor;
            continue;
          }
        }
        if (ours.port != 0) {
          error = "SDP answer omitted or changed an active media stream.";
          return false;
        }
        MediaDescription copy = ours;
        rebuilt.push_back(std::move(copy));
      }
      // Sections left over after the walk fit none of ours in order, so the answer can't be lined
      // up.
      if (cursor < answer.media.size()) {
        error = "SDP answer contains unmatched media streams.";
        return false;
      }
      answer.media = std::move(rebuilt);
    }
    // Applies only to re-offers in a running call on an account that isn't hosted. Elsewhere an
    // extra payload type goes to the check as it is.
    if (audio_active && hosted == 0) drop_added_static_payloads(offer, answer, candidate_audio_formats);
    if (!offer.validate_answer(answer, error)) return false;
    // A repaired answer must still write out as SDP; the readers below take
    // the description itself rather than parse that text again.
    std::string written;
    if (!serialize_session_description(answer, written, error)) return false;
  }
  OfferTransports transports;
  if (!validate_offer(answer, true, transports, error)) return false;
  if (!apply_remote_transport(answer, transports, false, true, error) || !apply_remote_zrtp_hashes(answer, error)) {
    return false;
  }
  if (!audio_prepared || audio_session == nullptr || offered_audio_formats.empty()) {
    error = "Audio offer has not been prepared.";
    return false;
  }
  // Taken from the crypto lines actually in our offer and not from the account setting, so the
  // answer is held to what the peer was sent.
  const bool secure = !negotiated_audio_crypto.empty();
  ParsedMediaSection section;
  std::string reader_error;
  if (!read_audio_sdp(answer, section, reader_error, SdpSectionSelector{secure, true}) || section.rtp_port == 0 ||
      section.secure_profile != secure) {
    error = "SDP answer encryption differs from the provisioned offer.";
    return false;
  }
  DtmfChoice dtmf;
  // The choice goes by our ranking even when the peer lists several codecs. A format counts only
  // if payload type, name, clock, channels and parsed parameters all agree with one we offered.
  const PayloadFormat* chosen = choose_audio_payload(
      section.payloads, true, [this](const PayloadFormat& f) { return codec_rank(f); },
      [this](const PayloadFormat& format) {
        return std::any_of(offered_audio_formats.begin(), offered_audio_formats.end(), [&](const auto& o) {
          return o.payload_type == format.payload_type && iequal(o.encoding_name, format.encoding_name) &&
                 o.clock_rate == format.clock_rate && o.channels == format.channels && same_fmtp_values(o, format);
        });
      },
      dtmf);
  if (chosen == nullptr) {
    error = "SDP answer selected no offered audio codec.";
    return false;
  }
  int suite = -1;
  if (secure) {
    bool selected = false;
    for (const auto& entry : section.crypto_lines) {
      // The peer names the line it took by tag and suite, and both must match the same offered
      // line. A tag used with another suite is passed over.
      auto match = std::find_if(negotiated_audio_crypto.begin(), negotiated_audio_crypto.end(), [&](const auto& o) {
        return o.tag == entry.tag && iequal(o.suite_name, entry.suite_name);
      });
      int s = -1;
      size_t length = 0;
      if (match == negotiated_audio_crypto.end() || !supported_entry(entry, s, length)) continue;
      // The crypto lines and local_audio_keys share one order, so the position of the matched line
      // gives the key we sent with it. If the peer answers our second line, key 1 is used.
      const size_t position = static_cast<size_t>(match - negotiated_audio_crypto.begin());
      if (position >= local_audio_keys.size()) {
        error = "SDP answer selected no offered SDES suite.";
        return false;
      }
      std::vector<uint8_t> remote_key;
      if (!decode_key(entry, length, remote_key)) {
        error = "SDES answer key has an invalid size or encoding.";
        return false;
      }
      wipe(audio_remote_key);
      wipe(audio_local_key);
      audio_remote_key = std::move(remote_key);
      // Copied, not moved: after an early answer the final one may select from the same offered
      // keys again.
      audio_local_key = local_audio_keys[position];
      suite = s;
      selected = true;
      break;
    }
    if (!selected) {
      error = "SDP answer selected no offered SDES suite.";
      return false;
    }
  }
  remote_audio_address = section.connection_address;
  audio_config = {};
  if (!unspecified_address(remote_audio_address) && !check_remote_address(remote_audio_address, error)) return false;
  const MediaDirection direction = answer_direction(section.direction, false);
  if (!fill_audio_config(*chosen, dtmf.for_clock(chosen->clock_rate), direction, section, suite, error)) {
    return false;
  }
  // On a first call the peer may refuse video and the call goes on with audio. In a running call
  // the wish stays, and the next block then fails the video change.
  if (!audio_active && video_wanted) {
    const bool has_video = std::any_of(answer.media.begin(), answer.media.end(),
                                       [](const auto& m) { return m.media_type == "video" && m.port != 0; });
    if (!has_video) video_wanted = false;
  }
  if (video_change_pending && video_wanted) {
    ParsedVideoSection video;
    // Also applies the video transport, so a mismatch in its ICE or multiplexing ends the change
    // here.
    if (!read_video_sdp(answer, video, error, SdpSectionSelector{video_uses_sdes(), true}) || video.rtp_port == 0 ||
        video.secure_profile != video_uses_sdes() || !apply_remote_transport(answer, transports, true, true, error)) {
      if (error.empty()) error = "SDP answer selected no supported H.264 stream.";
      return false;
    }
    const VideoPayload* h264 = nullptr;
    for (const auto& p : video.payloads) {
      if (iequal(p.encoding_name, "H264") && p.clock_rate == 90000 &&
          p.format_parameters.find("packetization-mode=1") != std::string::npos) {
        h264 = &p;
        break;
      }
    }
    if (h264 == nullptr) {
      error = "SDP answer selected no supported H.264 stream.";
      return false;
    }
    int video_suite = -1;
    if (video.secure_profile) {
      bool selected = false;
      for (const auto& entry : video.crypto_lines) {
        auto match = std::find_if(offered_video_crypto.begin(), offered_video_crypto.end(), [&](const auto& o) {
          return o.tag == entry.tag && iequal(o.suite_name, entry.suite_name);
        });
        int s = -1;
        size_t length = 0;
        if (match == offered_video_crypto.end() || !supported_entry(entry, s, length)) continue;
        const size_t position = static_cast<size_t>(match - offered_video_crypto.begin());
        std::vector<uint8_t> remote_key;
        // Ending the loop leaves nothing selected, which the test after it reports. The keys in
        // use aren't touched until the new one has decoded.
        if (position >= local_video_keys.size() || !decode_key(entry, length, remote_key)) break;
        wipe(video_remote_key);
        wipe(video_local_key);
        video_remote_key = std::move(remote_key);
        video_local_key = local_video_keys[position];
        video_suite = s;
        selected = true;
        break;
      }
      if (!selected) {
        error = "SDP answer selected no valid video SDES key.";
        return false;
      }
    }
    remote_video_address = video.connection_address;
    if (!check_remote_address(remote_video_address, error)) return false;
    video_config = {};
    video_config.size = sizeof(video_config);
    video_config.remote_rtp_port = video.rtp_port;
    video_config.remote_rtcp_port = video.rtcp_port;
    video_config.send_payload_type = video_config.receive_payload_type = h264->payload_type;
    video_config.clock_rate = 90000;
    // Video follows its own direction only while audio runs both ways; when audio is on hold, the
    // line's own direction isn't looked at.
    video_config.direction = direction != MediaDirection::sendrecv
                                 ? 3
                                 : static_cast<uint32_t>(answer_direction(video.direction, false));
    video_config.telephone_event_payload_type = -1;
    video_config.srtp_suite = video_suite;
    video_config.amr_mode = -1;
    point_configs();
    video_negotiated = true;
    fprintf(stderr, "QV_VIDEO answer call=%d remote=%s rtp=%u rtcp=%u pt=%u direction=%d suite=%d\n", media_id,
            remote_video_address.c_str(), video.rtp_port, video.rtcp_port, h264->payload_type,
            static_cast<int>(video_config.direction), video_suite);
  }
  if (remote_description) remote_description = answer;
  ParsedMediaSection ours;
  std::string ours_error;
  // The last field marks that this state comes from an answer, and our direction is read back from
  // the offer that was sent. If that can't be read, no state is kept.
  if (have_offer && read_audio_sdp(offer, ours, ours_error, SdpSectionSelector{})) {
    direction_state = DirectionState{section.direction, ours.direction, true};
  } else {
    direction_state.reset();
  }
  error.clear();
  return true;
}

bool AudioCall::apply_early_answer(const std::string& text, std::string& error) {
  // The same provisional answer can arrive more than once. A repeat succeeds without negotiating
  // again or touching the running stream.
  if (!text.empty() && text == early_answer_sdp) {
    error.clear();
    return true;
  }
  // The first early answer activates audio and later ones reconfigure it. Video isn't started
  // here; it waits for the final answer.
  if (!apply_answer(text, error) || !activate_stream(false, audio_active, error)) {
    if (!early_answer_sdp.empty()) {
      // The failed attempt may have overwritten addresses, keys and the record, so the earlier
      // answer is applied again to bring them back. Its own result is ignored, and the caller
      // still gets the first error.
      std::string ignored;
      const std::string previous = early_answer_sdp;
      apply_answer(previous, ignored);
    }
    return false;
  }
  audio_active = true;
  wipe(early_answer_sdp);
  early_answer_sdp = text;
  error.clear();
  return true;
}

bool AudioCall::apply_final_answer(const std::string& text, std::string& error) {
  // Without early media, the final answer is both the negotiation and the start.
  if (early_answer_sdp.empty()) {
    if (!apply_answer(text, error)) return false;
    return start_media(error);
  }
  // An empty or unchanged final answer confirms what is already running, so audio is left alone
  // and only video that waited is started. A different text goes through negotiation and
  // reconfigures the streams.
  if (text.empty() || text == early_answer_sdp) {
    if (video_wanted && video_negotiated && !video_active) {
      if (!activate_stream(true, false, error)) return false;
      video_active = true;
    }
    video_change_pending = false;
  } else if (!apply_answer(text, error) || !reconfigure_media(error)) {
    return false;
  }
  wipe(early_answer_sdp);
  error.clear();
  return true;
}

bool AudioCall::start_media(std::string& error) {
  if (!audio_prepared || audio_session == nullptr) {
    error = "Audio media has not been negotiated.";
    return false;
  }
  // Call control may start media after a final answer that already did:
  // a running stream is not activated twice.
  if (!audio_active && !activate_stream(false, false, error)) {
    reset();
    return false;
  }
  audio_active = true;
  // Video starts only when it is both wanted and negotiated, so a peer that refused it leaves an
  // audio-only call.
  if (video_wanted && video_negotiated && !video_active) {
    if (!activate_stream(true, false, error)) {
      reset();
      return false;
    }
    video_active = true;
  }
  video_change_pending = false;
  error.clear();
  return true;
}

// Runs one stream by one of four ways: first activation, plain reconfiguration, starting an ICE
// thread, or reconfiguring media over connected ICE. `reconfigure` matters only to the plain path.
bool AudioCall::activate_stream(bool video, bool reconfigure, std::string& error) {
  sip::SipPhaseTimer phase(video ? "configure-video-transport" : "configure-audio-transport",
                           static_cast<int32_t>(media_id), false);
  qv_owned_media_session* session = video ? video_session : audio_session;
  std::unique_ptr<IceThread>& thread = video ? video_ice_thread : audio_ice_thread;
  std::optional<IceAttributes>& local_ice = video ? video_local_ice : audio_local_ice;
  std::optional<IceAttributes>& remote_ice = video ? video_remote_ice : audio_remote_ice;
  bool& dropped = video ? video_ice_dropped : audio_ice_dropped;
  const bool rtcp_mux = video ? video_rtcp_mux : audio_rtcp_mux;
  const qv_owned_media_activate_config& config = video ? video_config : audio_config;
  // The layout must be set before the session is activated or its ICE thread starts, since both
  // use it.
  if (qv_owned_media_session_select_rtcp_mux(session, rtcp_mux ? 1 : 0) != 0) {
    error = "Unable to select negotiated RTCP multiplexing.";
    return false;
  }
  // The peer gave up ICE. The thread is stopped first because it works on the session, and then
  // the session is deactivated. It must afterwards be activated afresh, so reconfigure is cleared.
  if (thread && dropped) {
    replace_ice_thread(thread, nullptr);
    if (qv_owned_media_session_deactivate(session) != 0) {
      error = "Unable to stop ICE media.";
      return false;
    }
    local_ice.reset();
    remote_ice.reset();
    dropped = false;
    reconfigure = false;
  }
  int result = 0;
  if (!thread) {
    // ICE runs only when both sides have candidates; with one side missing the stream uses the
    // plain path below.
    if (local_ice && remote_ice) {
      std::array<uint8_t, 8> random{};
      if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
        error = "Secure media key generation failed.";
        return false;
      }
      uint64_t tie_breaker = 0;
      // Packs the eight random bytes into 64 bits, first byte highest: bytes 00 to 07 give
      // 0x0001020304050607. A result of zero is replaced by 1.
      for (uint8_t b : random) tie_breaker = (tie_breaker << 8) | b;
      if (tie_breaker == 0) tie_breaker = 1;
      thread = std::make_unique<IceThread>();
      const bool controlling = video ? video_ice_controlling : audio_ice_controlling;
      if (!start_ice_thread(*thread, session, *local_ice, *remote_ice, rtcp_mux, controlling, tie_breaker, config,
                            error)) {
        thread.reset();
        return false;
      }
      // Success here means that the thread was started, not that ICE has connected. The thread
      // publishes its progress in its state.
      return true;
    }
    result = reconfigure ? qv_owned_media_session_reconfigure(session, &config)
                         : qv_owned_media_session_activate(session, &config);
  } else {
    // Media over ICE can be changed only in state 2. A change that arrives while ICE is still
    // connecting is refused, and the thread keeps running.
    if (thread->state.load() != 2) {
      error = "ICE media is not connected.";
      return false;
    }
    // Only the media settings change here; the running ICE thread stays in place.
    result = qv_owned_media_session_reconfigure_ice_media(session, &config);
  }
  if (result != 0) {
    error = "Unable to activate negotiated media (" + std::to_string(result) + ").";
    return false;
  }
  return true;
}

}  // namespace quillon::media
