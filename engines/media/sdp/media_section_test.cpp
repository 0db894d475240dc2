/*
 * Feeds small SDP texts to parse_audio_sdp and parse_video_sdp and compares the reduced sections
 * field by field, then calls static_payload_defaults and parse_codec_fmtp directly, without SDP
 * text. Section texts are mostly built by sdp(), which puts a common session head before the lines
 * under test, and a selector says which sections qualify. Larger sets of cases sit in tables run
 * by one loop, where the case name is streamed into each check so that a failure can be traced to
 * its row. Refusals are pinned by their exact sentence, so rewording one in the reader means
 * changing it here as well. The tests share only constants and can run in any order.
 */
#include "engines/media/sdp/media_section.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon::media {
namespace {

// Holds no c= line on purpose: each text brings its own, for the session or for a section. The
// address in o= never stands in for it, as the "no connection" case below shows.
constexpr std::string_view kHead = "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nt=0 0\r\n";
// With match_security unset, secure_wanted has no effect and sections of either kind qualify.
constexpr SdpSectionSelector kAny{};
// The order is secure_wanted, then match_security; swapping them in the struct would silently turn
// kPlainOnly into kAny.
constexpr SdpSectionSelector kSecureOnly{true, true};
constexpr SdpSectionSelector kPlainOnly{false, true};

// `rest` must be whole lines with their CRLF. Lines before its first m= belong to the session,
// lines after it to that section, so their order decides what a case tests.
std::string sdp(std::string_view rest) { return std::string(kHead) + std::string(rest); }

// The section has no c= or direction of its own and takes both from the session lines above it.
// Payloads come out in the order of the m= line, not of the rtpmap lines.
TEST(AudioSection, ReducesTheChosenSection) {
  const std::string text = sdp(
      "c=IN IP4 192.0.2.9\r\n"
      "a=recvonly\r\n"
      "m=audio 4000 RTP/SAVP 96 0 18 3 97\r\n"
      "a=rtpmap:96 opus/48000/2\r\n"
      "a=fmtp:96 useinbandfec=1\r\n"
      "a=fmtp:0 ignored=1\r\n"
      "a=rtcp:4009 IN IP4 192.0.2.9\r\n"
      "a=rtcp:4011\r\n"
      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:YWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXoxMjM0|2^20|1:4 "
      "UNENCRYPTED_SRTP\r\n"
      "a=crypto:2 SOME_SUITE inline:x\r\n");
  ParsedMediaSection audio;
  // A successful call must also clear the error text left by an earlier one.
  std::string error = "stale";
  ASSERT_TRUE(parse_audio_sdp(text, audio, error, kAny)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(audio.connection_address, "192.0.2.9");
  EXPECT_EQ(audio.rtp_port, 4000);
  EXPECT_EQ(audio.rtcp_port, 4011);  // the last a=rtcp wins
  EXPECT_FALSE(audio.rtcp_mux);
  EXPECT_TRUE(audio.secure_profile);
  EXPECT_EQ(audio.direction, MediaDirection::recvonly);  // from the session
  // 97 has no rtpmap and no default: left out; 3 as well.
  ASSERT_EQ(audio.payloads.size(), 3u);
  EXPECT_EQ(audio.payloads[0], (AudioPayload{96, "opus", 48000, 2, "useinbandfec=1"}));
  // Payload 0 has no rtpmap, so name, rate and channels come from static_payload_defaults, while
  // its fmtp text is still attached.
  EXPECT_EQ(audio.payloads[1], (AudioPayload{0, "PCMU", 8000, 1, "ignored=1"}));
  EXPECT_EQ(audio.payloads[2], (AudioPayload{18, "G729", 8000, 1, ""}));
  ASSERT_EQ(audio.crypto_lines.size(), 2u);
  // Lifetime and key index stay in the key text, but the fourth token, the session parameter, is
  // dropped.
  EXPECT_EQ(audio.crypto_lines[0],
            (SdesCryptoLine{1, "AES_CM_128_HMAC_SHA1_80",
                            "YWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXoxMjM0|2^20|1:4"}));
  // Neither the suite name nor the key length is judged at this stage: an unknown suite with a
  // one-character key is listed. Looking up the suite and decoding the key is left to
  // parse_sdes_crypto.
  EXPECT_EQ(audio.crypto_lines[1], (SdesCryptoLine{2, "SOME_SUITE", "x"}));
}

TEST(AudioSection, RtcpMuxKeepsTheRtpPort) {
  ParsedMediaSection audio;
  std::string error;
  // With rtcp-mux in the section, RTCP shares port 5000 and the 6000 of a=rtcp has no effect.
  ASSERT_TRUE(parse_audio_sdp(
      sdp("m=audio 5000 RTP/AVP 8\r\nc=IN IP6 2001:db8::5\r\na=rtcp-mux\r\na=rtcp:6000\r\n"
          "a=sendonly\r\n"),
      audio, error, kAny))
      << error;
  EXPECT_TRUE(audio.rtcp_mux);
  EXPECT_EQ(audio.rtcp_port, 5000);
  EXPECT_EQ(audio.connection_address, "2001:db8::5");
  EXPECT_EQ(audio.direction, MediaDirection::sendonly);
  // Parses into the same `audio` again, so the mux flag and the sendonly of the first text must
  // not survive in the result.
  ASSERT_TRUE(parse_audio_sdp(sdp("c=IN IP4 192.0.2.1\r\na=rtcp-mux\r\nm=audio 5000 RTP/AVP 8\r\n"),
                              audio, error, kAny));
  EXPECT_FALSE(audio.rtcp_mux);  // a session-level rtcp-mux does not count
  // Without mux or a=rtcp in the section, RTCP takes the next port: 5000 + 1.
  EXPECT_EQ(audio.rtcp_port, 5001);
  EXPECT_EQ(audio.direction, MediaDirection::sendrecv);
  // rtcp-mux after a=rtcp counts as well.
  ASSERT_TRUE(parse_audio_sdp(
      sdp("c=IN IP4 192.0.2.1\r\nm=audio 5000 RTP/AVP 8\r\na=rtcp:6000\r\na=rtcp-mux\r\n"), audio,
      error, kAny));
  EXPECT_TRUE(audio.rtcp_mux);
  EXPECT_EQ(audio.rtcp_port, 5000);
}

// Texts longer than the outputs hold in place are kept whole, and crypto
// tokens are split at any run of blanks.
TEST(AudioSection, LongTextsAndBlankRunsAreKeptAsWritten) {
  // 61 characters, past the 39 that AudioFormatText is declared with.
  const std::string long_fmtp = "mode-set=0,1,2,3,4,5,6,7;octet-align=1;robust-sorting=0;crc=0";
  const std::string long_name = "an-encoding-name-of-thirty-b";
  const std::string long_suite = "A_SUITE_NAME_LONGER_THAN_TWENTY_THREE";
  ParsedMediaSection audio;
  std::string error;
  // The crypto value starts with a blank and separates its tokens by tab and space, two tabs, and
  // two spaces. Splitting at single blanks would yield empty tokens and shift the suite and key.
  ASSERT_TRUE(parse_audio_sdp(
      sdp("c=IN IP4 192.0.2.1\r\nm=audio 5000 RTP/SAVP 96 97\r\na=rtpmap:96 AMR/8000\r\n"
          "a=fmtp:96 " + long_fmtp + "\r\na=rtpmap:97 " + long_name + "/8000\r\n"
          "a=crypto: 7\t " + long_suite + "\t\tinline:abcdefgh|2^20  extra\r\n"),
      audio, error, kAny))
      << error;
  ASSERT_EQ(audio.payloads.size(), 2u);
  EXPECT_EQ(audio.payloads[0].format_parameters, long_fmtp);
  EXPECT_EQ(audio.payloads[1].encoding_name, long_name);
  ASSERT_EQ(audio.crypto_lines.size(), 1u);
  EXPECT_EQ(audio.crypto_lines[0], (SdesCryptoLine{7, long_suite, "abcdefgh|2^20"}));
  // Copying has to carry the texts that do not fit in place too; the defaulted comparison covers
  // every field, payload and crypto line.
  const ParsedMediaSection copy = audio;
  EXPECT_EQ(copy, audio);

  // 86 characters, more than the usual length of a video fmtp.
  const std::string video_fmtp =
      "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f;max-fs=8160;x=y";
  ParsedVideoSection video;
  ASSERT_TRUE(parse_video_sdp(sdp("c=IN IP4 192.0.2.1\r\nm=video 6000 RTP/AVP 102\r\n"
                                  "a=rtpmap:102 H264/90000\r\na=fmtp:102 " + video_fmtp + "\r\n"),
                              video, error, kAny))
      << error;
  ASSERT_EQ(video.payloads.size(), 1u);
  EXPECT_EQ(video.payloads[0].format_parameters, video_fmtp);
}

// Among the qualifying sections, one with a live port is preferred over an earlier one with port
// 0; when all have port 0 the call still succeeds and reports port 0. The profile is judged only
// after the choice: UDP/TLS/SCTP counts as secure and is chosen, then refused as unsupported. When
// sections exist but none qualifies, the sentence is the same as for no audio at all.
TEST(AudioSection, ChoosesBySecurityAndPort) {
  const struct Case {
    const char* name;
    std::string media;
    SdpSectionSelector selector;
    uint16_t port;  // 0 with `error` set means failure
    // Empty when the case must succeed; the loop derives the expected return value from it.
    const char* error;
  } kCases[] = {
      {"rejected first, live second",
       "m=audio 0 RTP/AVP 0\r\nm=audio 7000 RTP/AVP 0\r\n", kAny, 7000, ""},
      {"only rejected sections: the first",
       "m=audio 0 RTP/AVP 0\r\nm=audio 0 RTP/AVP 8\r\n", kAny, 0, ""},
      {"plain when secure wanted", "m=audio 7000 RTP/AVP 0\r\n", kSecureOnly, 0,
       "SDP has no audio media."},
      {"plain without matching", "m=audio 7000 RTP/AVP 0\r\n", kAny, 7000, ""},
      {"secure skipped for plain", "m=audio 7000 RTP/SAVP 0\r\nm=audio 7002 RTP/AVP 0\r\n",
       kPlainOnly, 7002, ""},
      {"secure chosen", "m=audio 7000 RTP/AVP 0\r\nm=audio 7002 RTP/SAVPF 0\r\n", kSecureOnly,
       7002, ""},
      {"dtls counts as secure", "m=audio 7004 UDP/TLS/RTP/SAVP 0\r\n", kSecureOnly, 7004, ""},
      {"other UDP/TLS secure but unsupported", "m=audio 7004 UDP/TLS/SCTP 0\r\n", kSecureOnly, 0,
       "Unsupported SDP RTP profile."},
      {"video only", "m=video 7000 RTP/AVP 96\r\n", kAny, 0, "SDP has no audio media."},
      {"type is case-sensitive", "m=Audio 7000 RTP/AVP 0\r\n", kAny, 0, "SDP has no audio media."},
      {"unknown profile", "m=audio 7000 RTP/AVP/TCP 0\r\n", kAny, 0,
       "Unsupported SDP RTP profile."},
  };
  for (const auto& c : kCases) {
    ParsedMediaSection audio;
    std::string error;
    // The c= line goes before the first m=, so every section of a case inherits an address and
    // none fails for lack of one.
    const bool ok =
        parse_audio_sdp(sdp("c=IN IP4 192.0.2.1\r\n" + c.media), audio, error, c.selector);
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(ok, std::string(c.error).empty()) << c.name;
    if (ok) {
      EXPECT_EQ(audio.rtp_port, c.port) << c.name;
    }
  }
}

// Several cases sit one past a limit: payload type 128 (7 bits), 256 channels (uint8_t), RTCP port
// 65536 (uint16_t) and crypto tag 2147483648 (int). A c= line counts only with a bare IP literal;
// a host name, a TTL suffix or brackets are reported as if the address were absent. A malformed
// a=rtcp is refused even when rtcp-mux makes its port irrelevant.
TEST(AudioSection, RefusesWithOneSentence) {
  const struct Case {
    const char* name;
    // The whole text, not just the tail, because the first case needs a version line of its own.
    std::string text;
    const char* error;
  } kCases[] = {
      {"parse error passes through", "v=1\r\n", "SDP must begin with v=0."},
      {"no connection", sdp("m=audio 1 RTP/AVP 0\r\n"), "SDP media has no connection address."},
      {"host name connection", sdp("c=IN IP4 media.example.com\r\nm=audio 1 RTP/AVP 0\r\n"),
       "SDP media has no connection address."},
      {"multicast ttl form", sdp("m=audio 1 RTP/AVP 0\r\nc=IN IP4 224.2.1.1/127\r\n"),
       "SDP media has no connection address."},
      {"bracketed v6", sdp("m=audio 1 RTP/AVP 0\r\nc=IN IP6 [::1]\r\n"),
       "SDP media has no connection address."},
      {"format not a number", sdp("c=IN IP4 192.0.2.1\r\nm=audio 1 RTP/AVP 0 x\r\n"),
       "Invalid SDP RTP payload."},
      {"format 128", sdp("c=IN IP4 192.0.2.1\r\nm=audio 1 RTP/AVP 128\r\n"),
       "Invalid SDP RTP payload."},
      {"256 channels",
       sdp("c=IN IP4 192.0.2.1\r\nm=audio 1 RTP/AVP 96\r\na=rtpmap:96 L16/8000/256\r\n"),
       "Unsupported audio channel count."},
      {"rtcp without value", sdp("c=IN IP4 192.0.2.1\r\nm=audio 1 RTP/AVP 0\r\na=rtcp\r\n"),
       "Empty SDP RTCP attribute."},
      {"rtcp two tokens", sdp("c=IN IP4 192.0.2.1\r\nm=audio 1 RTP/AVP 0\r\na=rtcp:9 IN\r\n"),
       "Invalid SDP RTCP port."},
      {"rtcp five tokens",
       sdp("c=IN IP4 192.0.2.1\r\nm=audio 1 RTP/AVP 0\r\na=rtcp:9 IN IP4 192.0.2.1 x\r\n"),
       "Invalid SDP RTCP port."},
      {"rtcp empty", sdp("c=IN IP4 192.0.2.1\r\nm=audio 1 RTP/AVP 0\r\na=rtcp:\r\n"),
       "Invalid SDP RTCP port."},
      {"rtcp port too big", sdp("c=IN IP4 192.0.2.1\r\nm=audio 1 RTP/AVP 0\r\na=rtcp:65536\r\n"),
       "Invalid SDP RTCP port."},
      {"rtcp checked with mux",
       sdp("c=IN IP4 192.0.2.1\r\nm=audio 1 RTP/AVP 0\r\na=rtcp-mux\r\na=rtcp:x\r\n"),
       "Invalid SDP RTCP port."},
      {"crypto without value", sdp("c=IN IP4 192.0.2.1\r\nm=audio 1 RTP/SAVP 0\r\na=crypto\r\n"),
       "Empty SDP crypto attribute."},
      {"crypto two tokens",
       sdp("c=IN IP4 192.0.2.1\r\nm=audio 1 RTP/SAVP 0\r\na=crypto:1 AES_CM_128_HMAC_SHA1_80\r\n"),
       "Invalid SDP crypto attribute."},
      {"crypto tag 0",
       sdp("c=IN IP4 192.0.2.1\r\nm=audio 1 RTP/SAVP 0\r\na=crypto:0 S inline:abcd\r\n"),
       "Invalid SDP crypto attribute."},
      {"crypto tag too big",
       sdp("c=IN IP4 192.0.2.1\r\nm=audio 1 RTP/SAVP 0\r\na=crypto:2147483648 S inline:abcd\r\n"),
       "Invalid SDP crypto attribute."},
      {"crypto inline without key",
       sdp("c=IN IP4 192.0.2.1\r\nm=audio 1 RTP/SAVP 0\r\na=crypto:1 S inline:\r\n"),
       "Invalid SDP crypto attribute."},
      {"crypto not inline",
       sdp("c=IN IP4 192.0.2.1\r\nm=audio 1 RTP/SAVP 0\r\na=crypto:1 S outline:abc\r\n"),
       "Invalid SDP crypto attribute."},
  };
  for (const auto& c : kCases) {
    ParsedMediaSection audio;
    // No case uses port 42, so any write to `audio` before the refusal that touches the port would
    // show below.
    audio.rtp_port = 42;
    std::string error;
    EXPECT_FALSE(parse_audio_sdp(c.text, audio, error, kAny)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(audio.rtp_port, 42) << c.name;
  }
}

// An rtpmap overrides the static default here, even for payload 0. Refusing such a remapping is
// the job of validate_offer, so code that relies on that rule must call it separately.
TEST(AudioSection, RenamedStaticPayloadIsTakenAsWritten) {
  ParsedMediaSection audio;
  std::string error;
  ASSERT_TRUE(parse_audio_sdp(
      sdp("c=IN IP4 192.0.2.1\r\nm=audio 1 RTP/AVP 0\r\na=rtpmap:0 PCMA/8000\r\n"), audio, error,
      kAny));
  EXPECT_EQ(audio.payloads[0].encoding_name, "PCMA");
}

// Payload 34 has no rtpmap and is left out: video has no fallback to default encodings as audio
// does. The section's own c= is used, not the one of the audio section before it.
TEST(VideoSection, ListsOnlyMappedPayloads) {
  ParsedVideoSection video;
  std::string error;
  ASSERT_TRUE(parse_video_sdp(
      sdp("m=audio 1 RTP/AVP 0\r\nc=IN IP4 192.0.2.1\r\n"
          "m=video 6000 RTP/AVPF 34 102 96\r\nc=IN IP4 192.0.2.7\r\na=rtcp-mux\r\n"
          "a=rtpmap:102 H264/90000\r\na=fmtp:102 profile-level-id=42e01f;packetization-mode=1\r\n"
          "a=rtpmap:96 VP8/90000\r\na=inactive\r\n"),
      video, error, kAny))
      << error;
  EXPECT_EQ(video.connection_address, "192.0.2.7");
  EXPECT_EQ(video.rtp_port, 6000);
  EXPECT_EQ(video.rtcp_port, 6000);
  EXPECT_FALSE(video.secure_profile);
  EXPECT_EQ(video.direction, MediaDirection::inactive);
  ASSERT_EQ(video.payloads.size(), 2u);
  EXPECT_EQ(video.payloads[0],
            (VideoPayload{102, "H264", 90000, "profile-level-id=42e01f;packetization-mode=1"}));
  EXPECT_EQ(video.payloads[1], (VideoPayload{96, "VP8", 90000, ""}));
  // Reuses the filled `video`: a refused parse must leave the earlier result in place, as the port
  // check at the end confirms.
  EXPECT_FALSE(parse_video_sdp(sdp("c=IN IP4 192.0.2.1\r\nm=audio 1 RTP/AVP 0\r\n"), video, error,
                               kAny));
  EXPECT_EQ(error, "SDP has no video media.");
  EXPECT_EQ(video.rtp_port, 6000);
}

TEST(StaticPayloads, KnowsTheFourDefaults) {
  EXPECT_EQ(static_payload_defaults(0), (AudioPayload{0, "PCMU", 8000, 1, ""}));
  EXPECT_EQ(static_payload_defaults(8), (AudioPayload{8, "PCMA", 8000, 1, ""}));
  // G722 samples at 16 kHz, but its RTP clock rate is 8000 by definition, so this is not a typing
  // error.
  EXPECT_EQ(static_payload_defaults(9), (AudioPayload{9, "G722", 8000, 1, ""}));
  EXPECT_EQ(static_payload_defaults(18), (AudioPayload{18, "G729", 8000, 1, ""}));
  // An empty name marks a type without a default; it is why payloads 3 and 97 are missing from the
  // list in ReducesTheChosenSection.
  EXPECT_EQ(static_payload_defaults(3).encoding_name, "");
  EXPECT_EQ(static_payload_defaults(3).clock_rate, 0u);
}

// The fmtp text matters only for iLBC, AMR and AMR-WB; other codecs succeed with the default
// parameters, even on garbage. Without fmtp, iLBC gives 30 ms, not the 20 of the struct default,
// and AMR gives mode 7 without octet alignment. Names ignore case, so "crc" and "CRC" count as a
// repeat, and one trailing semicolon is accepted but not two. A mode-set yields its highest mode,
// at most 7 for AMR and 8 for AMR-WB; 4294967296 is 2^32, which would wrap to a valid 0 in 32
// bits.
TEST(CodecFmtp, ReadsIlbcAndAmrParameters) {
  const struct Case {
    const char* name;
    const char* encoding;
    uint8_t channels;
    const char* fmtp;
    bool ok;
    // In the order highest AMR mode, iLBC frame length in ms, octet alignment.
    CodecParameters expected;  // checked only when ok
  } kCases[] = {
      {"opus stereo", "opus", 2, "stereo=1", true, {-1, 20, true}},
      {"PCMU garbage ignored", "PCMU", 1, ";;;", true, {-1, 20, true}},
      {"iLBC no fmtp", "iLBC", 1, "", true, {-1, 30, true}},
      {"iLBC mode 30", "iLBC", 1, "mode=30", true, {-1, 30, true}},
      {"iLBC mode 20", "ilbc", 1, " MODE = 20 ;", true, {-1, 20, true}},
      {"iLBC mode 25", "iLBC", 1, "mode=25", false, {}},
      {"iLBC two channels", "iLBC", 2, "", false, {}},
      {"AMR defaults", "AMR", 1, "", true, {7, 20, false}},
      {"AMR mode-set", "AMR", 1, "mode-set=0,2,5,7", true, {7, 20, false}},
      {"AMR mode-set 2", "AMR", 1, "mode-set=2;octet-align=1", true, {2, 20, true}},
      {"AMR mode-set blanks", "AMR", 1, "mode-set= 2 , 4 ", true, {4, 20, false}},
      {"AMR minus zero", "AMR", 1, "mode-set=-0", true, {0, 20, false}},
      {"AMR mode 8", "AMR", 1, "mode-set=8", false, {}},
      {"AMR-WB mode 8", "AMR-WB", 1, "mode-set=8", true, {8, 20, false}},
      {"AMR negative", "AMR", 1, "mode-set=-1", false, {}},
      {"AMR trailing comma", "AMR", 1, "mode-set=1,", false, {}},
      {"AMR empty mode-set", "AMR", 1, "mode-set=", false, {}},
      {"AMR non-digit", "AMR", 1, "mode-set=1a", false, {}},
      {"AMR huge", "AMR", 1, "mode-set=4294967296", false, {}},
      {"octet-align 0", "AMR", 1, "octet-align=0", true, {7, 20, false}},
      {"octet-align 2", "AMR", 1, "octet-align=2", false, {}},
      {"crc 1", "AMR", 1, "crc=1", false, {}},
      {"crc 0", "AMR", 1, "crc=0;robust-sorting=0;interleaving=0", true, {7, 20, false}},
      {"robust-sorting 1", "AMR-WB", 1, "robust-sorting=1", false, {}},
      {"interleaving 3", "AMR", 1, "interleaving=3", false, {}},
      {"AMR two channels", "AMR", 2, "", false, {}},
      {"repeated name", "AMR", 1, "crc=0;CRC=0", false, {}},
      {"piece without equals", "AMR", 1, "octet-align", false, {}},
      {"empty piece", "AMR", 1, "crc=0;;octet-align=1", false, {}},
      {"two trailing semicolons", "AMR", 1, "crc=0;;", false, {}},
  };
  for (const auto& c : kCases) {
    // The clock rate is 8000 for every codec, so these cases pin nothing about other rates.
    AudioPayload payload{97, c.encoding, 8000, c.channels, c.fmtp};
    // Starts from values that no case expects together: 3 is neither a frame length nor an
    // expected highest mode, so a field that a successful call forgets to set is caught.
    CodecParameters parameters{3, 3, false};
    EXPECT_EQ(parse_codec_fmtp(payload, parameters), c.ok) << c.name;
    // After a refusal the content of `parameters` is not pinned, so callers should not rely on it.
    if (c.ok) {
      EXPECT_EQ(parameters, c.expected) << c.name;
    }
  }
}

}  // namespace
}  // namespace quillon::media
