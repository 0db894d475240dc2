#pragma once

// The audio and video sections of an SDP text, reduced to what the media
// engine acts on, and the codec parameters read from fmtp text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engines/media/sdp/session_description.h"
#include "sip/core/inline_text.h"

namespace quillon::media {

enum class MediaDirection : int { sendrecv = 0, sendonly = 1, recvonly = 2, inactive = 3 };

// The fmtp text of a payload, held in place: an offer's fmtp lines are
// mostly longer than a std::string holds in place. Audio ones are short;
// video ones (H264 profiles) run to about 70 bytes.
using AudioFormatText = sip::InlineText<39>;
using VideoFormatText = SdpFormatText;
using EncodingName = SdpEncodingName;

struct AudioPayload {
  uint8_t payload_type = 0;
  EncodingName encoding_name;
  uint32_t clock_rate = 0;
  uint8_t channels = 1;
  AudioFormatText format_parameters;
  bool operator==(const AudioPayload&) const = default;
};

struct VideoPayload {
  uint8_t payload_type = 0;
  EncodingName encoding_name;
  uint32_t clock_rate = 0;
  VideoFormatText format_parameters;
  bool operator==(const VideoPayload&) const = default;
};

// One a=crypto line as written: `key_parameters` is the third token without
// "inline:", lifetime and key index included. The key text is a secret
// that the call code wipes: it stays a std::string, as a copy held in place
// would be left behind by every move.
struct SdesCryptoLine {
  int tag = 1;
  SdpName suite_name;
  std::string key_parameters;
  bool operator==(const SdesCryptoLine&) const = default;
};

template <typename Payload>
struct MediaSectionOf {
  std::string connection_address;
  uint16_t rtp_port = 0;
  uint16_t rtcp_port = 0;
  bool rtcp_mux = false;
  bool secure_profile = false;
  MediaDirection direction = MediaDirection::sendrecv;
  std::vector<Payload> payloads;
  std::vector<SdesCryptoLine> crypto_lines;
  bool operator==(const MediaSectionOf&) const = default;
};

using ParsedMediaSection = MediaSectionOf<AudioPayload>;
using ParsedVideoSection = MediaSectionOf<VideoPayload>;

// RTP/SAVP, RTP/SAVPF and their UDP/TLS forms: the profiles that the
// readers below mark secure, and that call code looks sections up by.
bool secure_rtp_profile(std::string_view protocol);

// Which sections qualify: with `match_security` set, only those whose
// protocol is secure exactly when `secure_wanted` is set.
struct SdpSectionSelector {
  bool secure_wanted = false;
  bool match_security = false;
};

struct CodecParameters {
  int highest_amr_mode = -1;  // -1: no mode allowed, or not AMR
  int ilbc_frame_ms = 20;     // 20 or 30
  bool amr_octet_aligned = true;
  bool operator==(const CodecParameters&) const = default;
};

// Pick and reduce the audio (video) section. On failure `out` is untouched.
bool parse_audio_sdp(std::string_view text, ParsedMediaSection& out, std::string& error,
                     SdpSectionSelector selector);
bool parse_video_sdp(std::string_view text, ParsedVideoSection& out, std::string& error,
                     SdpSectionSelector selector);
// The same from a description already parsed (with kSdpLimits), so that a
// received body is parsed once for every reader.
bool read_audio_sdp(const SessionDescription& sdp, ParsedMediaSection& out, std::string& error,
                    SdpSectionSelector selector);
bool read_video_sdp(const SessionDescription& sdp, ParsedVideoSection& out, std::string& error,
                    SdpSectionSelector selector);

// Codec parameters of iLBC, AMR and AMR-WB; false when unsupported.
bool parse_codec_fmtp(const AudioPayload& payload, CodecParameters& parameters);

// The encoding of a static audio payload without rtpmap; an empty name for
// payload types without a default.
AudioPayload static_payload_defaults(int payload_type);

}  // namespace quillon::media
