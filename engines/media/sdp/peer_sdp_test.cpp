// SDP written by other implementations: offers and an answer captured from
// baresip 1.0 on loopback, and the examples of the SDP, ICE and SDES RFCs.

#include <gtest/gtest.h>

#include <string>

#include "engines/media/sdp/media_section.h"
#include "engines/media/sdp/offer_answer.h"
#include "engines/media/sdp/sdp_writer.h"
#include "engines/media/sdp/session_description.h"
#include "engines/media/sdp/transport_attributes.h"

namespace quillon::media {
namespace {

// The captures use CR LF; the literals are written with LF.
std::string crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

constexpr std::string_view kBaresipOffer = R"(v=0
o=- 1121305489 497498078 IN IP4 127.0.0.1
s=-
c=IN IP4 127.0.0.1
t=0 0
a=tool:baresip 1.0.0
m=audio 20212 RTP/AVP 0 8 9 96 97 98 101
a=rtpmap:0 PCMU/8000
a=rtpmap:8 PCMA/8000
a=rtpmap:9 G722/8000
a=rtpmap:96 opus/48000/2
a=fmtp:96 stereo=1;sprop-stereo=1
a=rtpmap:97 AMR-WB/16000
a=fmtp:97 octet-align=1
a=rtpmap:98 AMR/8000
a=fmtp:98 octet-align=1
a=rtpmap:101 telephone-event/8000
a=fmtp:101 0-15
a=sendrecv
a=label:1
a=rtcp-rsize
a=ssrc:4174469776 cname:sip:alice@127.0.0.1
a=minptime:20
a=ptime:20
)";

constexpr std::string_view kBaresipSrtpOffer = R"(v=0
o=- 26369757 1999312437 IN IP4 127.0.0.1
s=-
c=IN IP4 127.0.0.1
t=0 0
a=tool:baresip 1.0.0
m=audio 20226 RTP/SAVP 0 101
a=rtpmap:0 PCMU/8000
a=rtpmap:101 telephone-event/8000
a=fmtp:101 0-15
a=sendrecv
a=label:1
a=rtcp-rsize
a=ssrc:1284900318 cname:sip:alice@127.0.0.1
a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:IVl+ntcBjWQkRBYuKeXssUvot79NNybZ1LjHrk13
a=minptime:20
a=ptime:20
)";

// With the ice and vp8 modules: credentials on the session level, host
// candidates of both families in the audio section (the video section's
// IPv6 pair is left out here).
constexpr std::string_view kBaresipIceVideoOffer = R"(v=0
o=- 4000774664 1646504669 IN IP4 127.0.0.1
s=-
c=IN IP4 127.0.0.1
t=0 0
a=tool:baresip 1.0.0
a=ice-ufrag:oLJfHKz
a=ice-pwd:hrskXbgeeoBNi1AyMoxgULE2jlUosZc
m=audio 20236 RTP/AVP 0 8 9 96 101
c=IN IP4 192.0.2.2
a=rtpmap:0 PCMU/8000
a=rtpmap:8 PCMA/8000
a=rtpmap:9 G722/8000
a=rtpmap:96 opus/48000/2
a=fmtp:96 stereo=1;sprop-stereo=1
a=rtpmap:101 telephone-event/8000
a=fmtp:101 0-15
a=rtcp:20237 IN IP4 192.0.2.2
a=sendrecv
a=label:1
a=rtcp-rsize
a=ssrc:3823252317 cname:sip:alice@127.0.0.1
a=minptime:20
a=ptime:20
a=candidate:c0000202 1 UDP 2113929471 192.0.2.2 20236 typ host
a=candidate:c0000202 2 UDP 2113929470 192.0.2.2 20237 typ host
a=candidate:020000fd 1 UDP 2113929471 fd00::2 20236 typ host
a=candidate:020000fd 2 UDP 2113929470 fd00::2 20237 typ host
m=video 20222 RTP/AVP 96
c=IN IP4 192.0.2.2
a=rtpmap:96 VP8/90000
a=fmtp:96 max-fs=3600
a=rtcp:20223 IN IP4 192.0.2.2
a=sendrecv
a=label:2
a=rtcp-rsize
a=ssrc:4103268939 cname:sip:alice@127.0.0.1
a=framerate:25.00
a=rtcp-fb:* nack pli
a=content:main
a=candidate:c0000202 1 UDP 2113929471 192.0.2.2 20222 typ host
a=candidate:c0000202 2 UDP 2113929470 192.0.2.2 20223 typ host
)";

constexpr std::string_view kBaresipDtlsOffer = R"(v=0
o=- 29888007 1738943561 IN IP4 127.0.0.1
s=-
c=IN IP4 127.0.0.1
t=0 0
a=tool:baresip 1.0.0
a=setup:actpass
a=fingerprint:SHA-256 85:99:F1:B7:3A:DE:31:60:86:98:CD:69:5E:E8:00:83:F6:AE:9A:F7:25:F1:3B:59:DB:7B:9B:99:B8:3C:78:B4
m=audio 20292 UDP/TLS/RTP/SAVPF 0 101
a=rtpmap:0 PCMU/8000
a=rtpmap:101 telephone-event/8000
a=fmtp:101 0-15
a=sendrecv
a=label:1
a=rtcp-rsize
a=ssrc:697136731 cname:sip:alice@127.0.0.1
a=minptime:20
a=ptime:20
)";

// baresip's answer to the offer that write_audio_sdp gives for these values.
const std::vector<AudioPayload> kOurPayloads = {
    {111, "opus", 48000, 2, ""}, {9, "G722", 8000, 1, ""}, {0, "PCMU", 8000, 1, ""},
    {8, "PCMA", 8000, 1, ""},    {101, "telephone-event", 8000, 1, "0-15"},
};
const std::vector<SdesCryptoLine> kOurCrypto = {
    {1, "AES_CM_128_HMAC_SHA1_80", "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz"}};

constexpr std::string_view kBaresipSrtpAnswer = R"(v=0
o=- 3353263548 546718841 IN IP4 127.0.0.1
s=-
c=IN IP4 127.0.0.1
t=0 0
a=tool:baresip 1.0.0
m=audio 20208 RTP/SAVP 111 9 0 8 101
a=rtpmap:111 opus/48000/2
a=fmtp:111 stereo=1;sprop-stereo=1
a=rtpmap:9 G722/8000
a=rtpmap:0 PCMU/8000
a=rtpmap:8 PCMA/8000
a=rtpmap:101 telephone-event/8000
a=fmtp:101 0-15
a=sendrecv
a=label:1
a=ssrc:1641930100 cname:sip:bob@127.0.0.1
a=minptime:20
a=ptime:20
a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:D5bXt+YxJ5WwzicydHSVRpBMok7vx4pJEMMPxvYj
)";

// RFC 8866 section 5, with its ignored i=, u=, e= and p= lines.
constexpr std::string_view kRfc8866Example = R"(v=0
o=jdoe 3724394400 3724394405 IN IP4 198.51.100.1
s=Call to John Smith
i=SDP Offer #1
u=http://www.jdoe.example.com/home.html
e=Jane Doe <jane@jdoe.example.com>
p=+1 617 555-6011
c=IN IP4 198.51.100.1
t=0 0
m=audio 49170 RTP/AVP 0
m=audio 49180 RTP/AVP 0
m=video 51372 RTP/AVP 99
c=IN IP6 2001:db8::2
a=rtpmap:99 h263-1998/90000
)";

// RFC 8839 section 5 (its s= line is empty there; see RefusesAnEmptySessionName).
constexpr std::string_view kRfc8839Example = R"(v=0
o=jdoe 2890844526 2890842807 IN IP4 203.0.113.141
s=-
c=IN IP4 192.0.2.3
t=0 0
a=ice-options:ice2
a=ice-pacing:50
a=ice-pwd:asd88fgpdd777uzjYhagZg
a=ice-ufrag:8hhY
m=audio 45664 RTP/AVP 0
b=RS:0
b=RR:0
a=rtpmap:0 PCMU/8000
a=candidate:1 1 UDP 2130706431 203.0.113.141 8998 typ host
a=candidate:2 1 UDP 1694498815 192.0.2.3 45664 typ srflx raddr 203.0.113.141 rport 8998
)";

SessionDescription parse(std::string_view text) {
  SessionDescription sdp;
  std::string error;
  EXPECT_TRUE(parse_session_description(text, sdp, error, kSdpLimits)) << error;
  return sdp;
}

TEST(PeerSdp, BaresipOfferReadsAndReserialisesUnchanged) {
  const std::string text = crlf(kBaresipOffer);
  const SessionDescription sdp = parse(text);
  std::string error;
  EXPECT_TRUE(sdp.validate_offer(true, error)) << error;
  EXPECT_FALSE(sdp.validate_offer(false, error));
  EXPECT_EQ(error, "RTP profile is disallowed.");

  ParsedMediaSection audio;
  ASSERT_TRUE(parse_audio_sdp(text, audio, error, {})) << error;
  EXPECT_EQ(audio.connection_address, "127.0.0.1");
  EXPECT_EQ(audio.rtp_port, 20212);
  EXPECT_EQ(audio.rtcp_port, 20213);
  EXPECT_EQ(audio.direction, MediaDirection::sendrecv);
  ASSERT_EQ(audio.payloads.size(), 7u);
  EXPECT_EQ(audio.payloads[3], (AudioPayload{96, "opus", 48000, 2, "stereo=1;sprop-stereo=1"}));
  CodecParameters amr_wb;
  CodecParameters amr;
  ASSERT_TRUE(parse_codec_fmtp(audio.payloads[4], amr_wb));
  ASSERT_TRUE(parse_codec_fmtp(audio.payloads[5], amr));
  EXPECT_EQ(amr_wb, (CodecParameters{8, 20, true}));
  EXPECT_EQ(amr, (CodecParameters{7, 20, true}));

  std::string again;
  ASSERT_TRUE(serialize_session_description(sdp, again, error)) << error;
  EXPECT_EQ(again, text);
}

TEST(PeerSdp, BaresipSrtpOfferCarriesAUsableKey) {
  const std::string text = crlf(kBaresipSrtpOffer);
  const SessionDescription sdp = parse(text);
  std::string error;
  EXPECT_TRUE(sdp.validate_offer(false, error)) << error;
  ParsedMediaSection audio;
  ASSERT_TRUE(parse_audio_sdp(text, audio, error, {true, true})) << error;
  EXPECT_TRUE(audio.secure_profile);
  ASSERT_EQ(audio.crypto_lines.size(), 1u);
  SdesCrypto crypto;
  ASSERT_TRUE(parse_sdes_crypto(*sdp.media[0].find_attribute("crypto"), crypto, error));
  EXPECT_EQ(crypto.tag, 1);
  EXPECT_EQ(crypto.master_key_and_salt.size(), 30u);
  EXPECT_FALSE(parse_audio_sdp(text, audio, error, {false, true}));
  EXPECT_EQ(error, "SDP has no audio media.");
}

TEST(PeerSdp, BaresipIceOfferWithVideo) {
  const std::string text = crlf(kBaresipIceVideoOffer);
  const SessionDescription sdp = parse(text);
  std::string error;
  EXPECT_TRUE(sdp.validate_offer(true, error)) << error;

  TransportAttributes audio_transport;
  ASSERT_TRUE(parse_transport_attributes(sdp, sdp.media[0], audio_transport, error)) << error;
  ASSERT_TRUE(audio_transport.ice);
  EXPECT_EQ(audio_transport.ice->user_fragment, "oLJfHKz");
  ASSERT_EQ(audio_transport.ice->candidates.size(), 4u);
  EXPECT_EQ(audio_transport.ice->candidates[3],
            (IceCandidate{"020000fd", "fd00::2", "host", "", 2, 2113929470u, 20237, 0}));
  bool mux_used = true;
  // Our agent does not pair across families: baresip offers both.
  EXPECT_FALSE(check_ice_policy(*audio_transport.ice, false, false, 4, mux_used, error));
  EXPECT_EQ(error, "Mixed-family ICE candidates are not enabled.");

  TransportAttributes video_transport;
  ASSERT_TRUE(parse_transport_attributes(sdp, sdp.media[1], video_transport, error)) << error;
  EXPECT_TRUE(check_ice_policy(*video_transport.ice, false, false, 4, mux_used, error)) << error;
  EXPECT_FALSE(mux_used);

  ParsedMediaSection audio;
  ASSERT_TRUE(parse_audio_sdp(text, audio, error, {})) << error;
  EXPECT_EQ(audio.connection_address, "192.0.2.2");
  EXPECT_EQ(audio.rtcp_port, 20237);
  ParsedVideoSection video;
  ASSERT_TRUE(parse_video_sdp(text, video, error, {})) << error;
  EXPECT_EQ(video.rtp_port, 20222);
  EXPECT_EQ(video.rtcp_port, 20223);
  ASSERT_EQ(video.payloads.size(), 1u);
  EXPECT_EQ(video.payloads[0], (VideoPayload{96, "VP8", 90000, "max-fs=3600"}));

  std::string again;
  ASSERT_TRUE(serialize_session_description(sdp, again, error)) << error;
  EXPECT_EQ(again, text);
}

TEST(PeerSdp, BaresipDtlsOfferReadsSessionFingerprint) {
  const SessionDescription sdp = parse(crlf(kBaresipDtlsOffer));
  std::string error;
  EXPECT_TRUE(sdp.validate_offer(false, error)) << error;
  TransportAttributes transport;
  ASSERT_TRUE(parse_transport_attributes(sdp, sdp.media[0], transport, error)) << error;
  ASSERT_TRUE(transport.dtls);
  EXPECT_EQ(transport.dtls->setup_role, "actpass");
  const auto& digest = transport.dtls->fingerprints.at("sha-256");
  ASSERT_EQ(digest.size(), 32u);
  EXPECT_EQ(digest[0], 0x85);
  EXPECT_EQ(digest[31], 0xB4);
}

TEST(PeerSdp, BaresipAnswerMatchesOurOffer) {
  const std::string offer_text = write_audio_sdp("127.0.0.1", 30000, 30000, kOurPayloads,
                                                 MediaDirection::sendrecv, true, kOurCrypto, 1, 1);
  const SessionDescription offer = parse(offer_text);
  const std::string answer_text = crlf(kBaresipSrtpAnswer);
  const SessionDescription answer = parse(answer_text);
  std::string error = "stale";
  EXPECT_TRUE(offer.validate_answer(answer, error)) << error;
  EXPECT_EQ(error, "");
  ParsedMediaSection audio;
  ASSERT_TRUE(parse_audio_sdp(answer_text, audio, error, {true, true})) << error;
  EXPECT_FALSE(audio.rtcp_mux);  // baresip does not take rtcp-mux up
  EXPECT_EQ(audio.rtcp_port, 20209);
  EXPECT_EQ(audio.payloads.front().encoding_name, "opus");
}

TEST(PeerSdp, RfcExamples) {
  const std::string sdp_text = crlf(kRfc8866Example);
  const SessionDescription sdp = parse(sdp_text);
  EXPECT_EQ(sdp.origin_user_name, "jdoe");
  EXPECT_EQ(sdp.session_id, 3724394400u);
  EXPECT_EQ(sdp.session_name, "Call to John Smith");
  ASSERT_EQ(sdp.media.size(), 3u);
  EXPECT_EQ(sdp.media[2].connection->address, "2001:db8::2");
  EXPECT_EQ(sdp.media[2].rtp_maps.at(99).encoding_name, "h263-1998");
  std::string error;
  EXPECT_TRUE(sdp.validate_offer(true, error)) << error;
  ParsedVideoSection video;
  ASSERT_TRUE(parse_video_sdp(sdp_text, video, error, {})) << error;
  EXPECT_EQ(video.connection_address, "2001:db8::2");

  const SessionDescription ice_sdp = parse(crlf(kRfc8839Example));
  TransportAttributes transport;
  ASSERT_TRUE(parse_transport_attributes(ice_sdp, ice_sdp.media[0], transport, error)) << error;
  ASSERT_TRUE(transport.ice);
  EXPECT_EQ(transport.ice->user_fragment, "8hhY");
  EXPECT_EQ(transport.ice->password, "asd88fgpdd777uzjYhagZg");
  EXPECT_FALSE(transport.ice->trickle);
  ASSERT_EQ(transport.ice->candidates.size(), 2u);
  EXPECT_EQ(transport.ice->candidates[1].related_address, "203.0.113.141");
  EXPECT_EQ(transport.ice->candidates[1].related_port, 8998);
  bool mux_used = false;
  EXPECT_FALSE(check_ice_policy(*transport.ice, false, false, 4, mux_used, error));
  EXPECT_EQ(error, "Missing RTP/RTCP candidate component.");

  // RFC 4568 section 4.
  SdesCrypto crypto;
  EXPECT_TRUE(parse_sdes_crypto(
      {"crypto", "1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR|2^20|1:4"},
      crypto, error))
      << error;
  EXPECT_EQ(crypto.master_key_and_salt.size(), 30u);
}

TEST(PeerSdp, RefusesAnEmptySessionName) {
  std::string text = crlf(kRfc8839Example);
  text.replace(text.find("s=-"), 3, "s=");
  SessionDescription sdp;
  std::string error;
  EXPECT_FALSE(parse_session_description(text, sdp, error, kSdpLimits));
  EXPECT_EQ(error, "Invalid SDP session name.");
}

}  // namespace
}  // namespace quillon::media
