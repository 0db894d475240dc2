/*
 * Runs the SDES line parser, the offer check, the answer check and the ICE policy over small SDP
 * texts and compares the exact error sentence of each failure. Most tests are tables: a row gives
 * the input and the expected sentence, where an empty sentence means that the call must succeed.
 * The loops preset `error` to "stale", so a success that does not clear it fails as well. `parse`
 * and `crypto` build the descriptions, and `candidate` builds the ICE input. Failures inside the
 * loops print the row's name, and the loop goes on with the next row.
 */
#include "engines/media/sdp/offer_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon::media {
namespace {

// Session-level lines shared by the descriptions under test. It ends in a line break, so the text
// appended to it must start with a whole line.
constexpr std::string_view kHead = "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n";
// Keys of 30, 46, 28 and 44 bytes.
const std::string kKey30 = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0e";
// 46 bytes are 15 groups of three and one byte over, hence 64 characters with two pads. The keys
// of this group begin with byte 1 and end with a byte equal to their length, which the SDES test
// relies on to spot lost or shifted bytes.
const std::string kKey46 = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLg==";
// 28 bytes are nine groups of three and one byte over: 40 characters, as many as the 30-byte key
// has. The text length alone therefore cannot tell which suite a key fits.
const std::string kKey28 = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHA==";
// 44 bytes are 14 groups of three and two bytes over: 60 characters with a single pad.
const std::string kKey44 = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKyw=";

// `rest` follows directly on the session lines, so attributes placed before its first m= line
// belong to the session and not to a media section. The answer table uses this for a session-wide
// a=recvonly.
SessionDescription parse(std::string_view rest) {
  SessionDescription sdp;
  std::string error;
  const std::string text = std::string(kHead) + std::string(rest);
  // EXPECT and not ASSERT, because the fatal macros work only in functions that return void. After
  // a parse failure the caller goes on with whatever `sdp` holds; the printed text shows which
  // input was at fault.
  EXPECT_TRUE(parse_session_description(text, sdp, error, kSdpLimits)) << error << "\n" << text;
  return sdp;
}

// Returns a complete line with its line break, so that results can be joined to each other and to
// a media section. Nothing is validated here, which lets rows ask for unknown suites and keys of
// the wrong size.
std::string crypto(int tag, const std::string& suite, const std::string& key) {
  return "a=crypto:" + std::to_string(tag) + " " + suite + " inline:" + key + "\r\n";
}

// The rows with a broken encoding keep the key at 40 characters, so they pass the length test and
// reach the decoder: 39 good characters and "-", or 38 and "=A". Likewise the oversized key has
// 132 characters, a multiple of 4, so that only the limit of 128 can refuse it. Keep these sums
// when changing a row, or it will report a different sentence.
TEST(SdesCrypto, ReadsSuitesKeysLifetimesAndMki) {
  const struct Case {
    const char* name;
    std::string value;
    // Empty when the line must be accepted.
    const char* error;
    // Decoded size in bytes. Read for accepted lines only; failing rows put 0.
    size_t key_length;
  } kCases[] = {
      {"AES_CM_128_HMAC_SHA1_80", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey30, "", 30},
      {"AES_CM_128_HMAC_SHA1_32", "2 AES_CM_128_HMAC_SHA1_32 inline:" + kKey30, "", 30},
      {"AES_256_CM_HMAC_SHA1_80", "3 AES_256_CM_HMAC_SHA1_80 inline:" + kKey46, "", 46},
      {"AES_256_CM_HMAC_SHA1_32", "4 AES_256_CM_HMAC_SHA1_32 inline:" + kKey46, "", 46},
      {"AEAD_AES_128_GCM", "5 AEAD_AES_128_GCM inline:" + kKey28, "", 28},
      {"AEAD_AES_128_GCM_8", "6 AEAD_AES_128_GCM_8 inline:" + kKey28, "", 28},
      {"AEAD_AES_256_GCM", "7 AEAD_AES_256_GCM inline:" + kKey44, "", 44},
      {"AEAD_AES_256_GCM_8", "2147483647 AEAD_AES_256_GCM_8 inline:" + kKey44, "", 44},
      {"lifetime", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey30 + "|2^31", "", 30},
      {"lifetime and MKI", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey30 + "|2^20|1:4", "", 30},
      {"MKI only", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey30 + "|1:1", "", 30},
      {"lower-case suite", "1 aes_cm_128_hmac_sha1_80 inline:" + kKey30, "Unsupported SDES suite.",
       0},
      {"unknown suite", "1 F8_128_HMAC_SHA1_80 inline:" + kKey30, "Unsupported SDES suite.", 0},
      {"192-bit suite", "1 AES_192_CM_HMAC_SHA1_80 inline:" + kKey30, "Unsupported SDES suite.", 0},
      {"session parameter", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey30 + " KDR=1",
       "Unsupported SDES key parameters.", 0},
      {"two tokens", "1 AES_CM_128_HMAC_SHA1_80", "Unsupported SDES key parameters.", 0},
      {"tag 0", "0 AES_CM_128_HMAC_SHA1_80 inline:" + kKey30, "Unsupported SDES key parameters.", 0},
      {"tag too big", "2147483648 AES_CM_128_HMAC_SHA1_80 inline:" + kKey30,
       "Unsupported SDES key parameters.", 0},
      {"no inline", "1 AES_CM_128_HMAC_SHA1_80 " + kKey30, "Unsupported SDES key parameters.", 0},
      {"inline only", "1 AES_CM_128_HMAC_SHA1_80 inline:", "Invalid SDES base64 length.", 0},
      {"inline and lifetime only", "1 AES_CM_128_HMAC_SHA1_80 inline:|2^20",
       "Invalid SDES base64 length.", 0},
      {"not a multiple of 4", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey30.substr(1),
       "Invalid SDES base64 length.", 0},
      {"over 128", "1 AES_CM_128_HMAC_SHA1_80 inline:" + std::string(132, 'A'),
       "Invalid SDES base64 length.", 0},
      {"bad character", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey30.substr(0, 39) + "-",
       "Invalid SDES base64 encoding.", 0},
      {"bad character in the first 16", "1 AES_CM_128_HMAC_SHA1_80 inline:AQI-" + kKey30.substr(4),
       "Invalid SDES base64 encoding.", 0},
      {"high bytes in the middle",
       "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey30.substr(0, 20) + "\xc3\xa9" + kKey30.substr(22),
       "Invalid SDES base64 encoding.", 0},
      {"padding in the middle",
       "1 AES_CM_128_HMAC_SHA1_80 inline:AQ==" + kKey30.substr(4),
       "Invalid SDES base64 encoding.", 0},
      {"padding then data", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey30.substr(0, 38) + "=A",
       "Invalid SDES base64 encoding.", 0},
      {"three padding", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey30.substr(0, 37) + "===",
       "Invalid SDES base64 encoding.", 0},
      // 39 data characters and "=": 29 bytes when the spare bits are zero.
      {"one pad, zero bits", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey30.substr(0, 36) + "HB0=",
       "SDES key length does not match the suite.", 0},
      {"one pad, spare bits set",
       "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey30.substr(0, 36) + "HB1=",
       "Invalid SDES base64 encoding.", 0},
      {"two pads, spare bits set", "5 AEAD_AES_128_GCM inline:" + kKey28.substr(0, 36) + "HB==",
       "Invalid SDES base64 encoding.", 0},
      {"30 bytes for a 256-bit suite", "1 AES_256_CM_HMAC_SHA1_80 inline:" + kKey30,
       "SDES key length does not match the suite.", 0},
  };
  for (const auto& c : kCases) {
    SdesCrypto out;
    std::string error = "stale";
    const bool ok = parse_sdes_crypto(SdpAttribute{"crypto", c.value}, out, error);
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(ok, std::string(c.error).empty()) << c.name;
    // `front` and `back` are undefined on an empty vector, so the key is looked at only after a
    // success.
    if (ok) {
      EXPECT_EQ(out.master_key_and_salt.size(), c.key_length) << c.name;
      EXPECT_EQ(out.master_key_and_salt.front(), 1) << c.name;
      // The test keys count upwards, so the last byte equals the length: 30 for a 30-byte key, 46
      // for a 46-byte one. A decoder that dropped or misplaced the tail would give another value.
      EXPECT_EQ(out.master_key_and_salt.back(), c.key_length) << c.name;
    }
    // The offer check reads the line without decoding its key: the same
    // verdict, but a line of an unknown suite is passed over.
    const SessionDescription offer = parse("m=audio 1 RTP/SAVP 0\r\na=crypto:" + c.value + "\r\n");
    std::string check_error = "stale";
    // The result is not looked at here; the sentence compared below already tells success from
    // failure. Plain RTP is refused, which does not matter for the RTP/SAVP section used.
    offer.validate_offer(false, check_error);
    // The crypto line is the only one in its section. Once it is passed over for its suite, no
    // usable line is left, and the check reports that instead of the parser's sentence.
    const std::string_view expected =
        std::string_view(c.error) == "Unsupported SDES suite." ? "No supported SDES suite." : c.error;
    EXPECT_EQ(check_error, expected) << c.name;
  }
  SdesCrypto out;
  std::string error;
  // ASSERT, since the lines below read the tag and suite that this call fills in.
  ASSERT_TRUE(parse_sdes_crypto({"crypto", "9 AES_CM_128_HMAC_SHA1_32 inline:" + kKey30}, out,
                                error));
  EXPECT_EQ(out.tag, 9);
  EXPECT_EQ(out.suite_name, "AES_CM_128_HMAC_SHA1_32");
  // An a=crypto without any value is refused with the same sentence as an attribute of another
  // name.
  EXPECT_FALSE(parse_sdes_crypto({"crypto", std::nullopt}, out, error));
  EXPECT_EQ(error, "Expected SDES crypto attribute.");
  // The value is a valid one, so only the attribute's name can cause the refusal.
  EXPECT_FALSE(parse_sdes_crypto({"key", "1 AES_CM_128_HMAC_SHA1_80 inline:" + kKey30}, out,
                                 error));
  EXPECT_EQ(error, "Expected SDES crypto attribute.");
}

// One good crypto line does not excuse a bad one: a supported suite with a key of the wrong size
// fails the section, whereas a line of an unknown suite is ignored. Its tag is ignored too, so tag
// 1 on such a line does not clash with a readable tag 1.
TEST(OfferCheck, ChecksActiveAudioAndVideoSections) {
  const std::string good = crypto(1, "AES_CM_128_HMAC_SHA1_80", kKey30);
  // Tag 2 keeps this line distinct from `good`, so rows that join the two test the suite alone.
  const std::string foreign = crypto(2, "F8_128_HMAC_SHA1_80", kKey30);
  const struct Case {
    const char* name;
    std::string media;
    // Passed to validate_offer. It admits plain profiles such as RTP/AVP, but a profile the check
    // does not know is refused even when this is true.
    bool allow_plain;
    const char* error;
  } kCases[] = {
      {"plain allowed", "m=audio 1 RTP/AVP 0\r\n", true, ""},
      {"plain refused", "m=audio 1 RTP/AVPF 0\r\n", false, "RTP profile is disallowed."},
      {"unknown profile", "m=video 1 RTP/AVP/TCP 0\r\n", true, "RTP profile is disallowed."},
      {"port 0 is not checked", "m=audio 0 TCP/MSRP *\r\n", true, ""},
      {"application is not checked", "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n", true,
       ""},
      {"PCMU in lower case", "m=audio 1 RTP/AVP 0\r\na=rtpmap:0 pcmu/8000\r\n", true, ""},
      {"payload 0 without rtpmap", "m=audio 1 RTP/AVP 0 8 9\r\n", true, ""},
      {"payload 0 as PCMA", "m=audio 1 RTP/AVP 0\r\na=rtpmap:0 PCMA/8000\r\n", true,
       "Static RTP payload was remapped."},
      {"PCMA at 16000", "m=audio 1 RTP/AVP 8\r\na=rtpmap:8 PCMA/16000\r\n", true,
       "Static RTP payload was remapped."},
      {"G722 stereo", "m=audio 1 RTP/AVP 9\r\na=rtpmap:9 G722/8000/2\r\n", true,
       "Static RTP payload was remapped."},
      {"remapped in video", "m=video 1 RTP/AVP 0\r\na=rtpmap:0 H264/90000\r\n", true,
       "Static RTP payload was remapped."},
      {"sdes with one good line", "m=audio 1 RTP/SAVP 0\r\n" + good, false, ""},
      {"sdes good and foreign", "m=audio 1 RTP/SAVPF 0\r\n" + foreign + good, false, ""},
      {"sdes only foreign", "m=audio 1 RTP/SAVP 0\r\n" + foreign, false,
       "No supported SDES suite."},
      {"sdes without attributes", "m=audio 1 RTP/SAVP 0\r\n", false, "No supported SDES suite."},
      {"sdes without crypto", "m=audio 1 RTP/SAVP 0\r\na=ptime:20\r\n", false,
       "No supported SDES suite."},
      {"sdes bad key", "m=audio 1 RTP/SAVP 0\r\n" + good + crypto(3, "AES_CM_128_HMAC_SHA1_80", "AAAA"),
       false, "SDES key length does not match the suite."},
      {"two readable tag 1", "m=audio 1 RTP/SAVP 0\r\n" + good + good, false,
       "Duplicate SDES crypto tag."},
      {"unreadable tag 1 beside readable tag 1",
       "m=audio 1 RTP/SAVP 0\r\n" + crypto(1, "F8_128_HMAC_SHA1_80", kKey30) + good, false, ""},
      {"dtls profile with its attributes",
       "m=audio 1 UDP/TLS/RTP/SAVPF 0\r\na=setup:active\r\na=fingerprint:sha-1 "
       "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33\r\n",
       false, ""},
      {"dtls profile without them", "m=audio 1 UDP/TLS/RTP/SAVP 0\r\n", false,
       "Incomplete DTLS attributes."},
      {"transport sentence", "m=video 1 RTP/AVP 96\r\na=ice-pwd:0123456789abcdefghijkl\r\n", true,
       "Invalid or incomplete ICE credentials."},
      {"second section checked too", "m=audio 1 RTP/AVP 0\r\nm=video 2 RTP/AVP 96\r\na=rtcp-mux:x\r\n",
       true, "rtcp-mux must be valueless."},
  };
  for (const auto& c : kCases) {
    const SessionDescription sdp = parse(c.media);
    std::string error = "stale";
    EXPECT_EQ(sdp.validate_offer(c.allow_plain, error), std::string(c.error).empty()) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

// The transports kept per section, past the two held in place, and a
// failed check leaves what the caller passed in as it was.
TEST(OfferCheck, KeepsTransportsPerSectionAndLeavesThemOnFailure) {
  // Four sections, more than the two that OfferTransports holds in place, so the entries live in
  // its vector. Sections one and four are active; the second has port 0 and the third is an
  // application section, and neither of those is checked.
  const SessionDescription good =
      parse("m=audio 1 RTP/AVP 0\r\na=rtcp-mux\r\nm=video 0 RTP/AVP 96\r\n"
            "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nm=video 2 RTP/AVP 96\r\n");
  // A single section. Had the failed check written its result, `kept` would have shrunk from four
  // entries to one.
  const SessionDescription bad = parse("m=audio 1 RTP/AVP 0\r\na=rtcp-mux:x\r\n");
  std::string error;
  OfferTransports kept;
  ASSERT_TRUE(validate_offer(good, true, kept, error)) << error;
  // Skipped sections count too, so that an index into `kept` is also the index of the media
  // section. ASSERT guards the indexing below.
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_TRUE(kept[0] && kept[0]->rtcp_mux);
  EXPECT_FALSE(kept[1]);
  EXPECT_FALSE(kept[2]);
  // The entry is present although rtcp-mux is absent: "read, without mux" differs from "not read",
  // which is an empty entry.
  EXPECT_TRUE(kept[3] && !kept[3]->rtcp_mux);
  // A copy with its own entries, so that later changes to `kept` cannot show up in it.
  const OfferTransports before = kept;
  EXPECT_FALSE(validate_offer(bad, true, kept, error));
  EXPECT_EQ(error, "rtcp-mux must be valueless.");
  // Must hold before the loop, which uses the size of `kept` to index `before`.
  ASSERT_EQ(kept.size(), before.size());
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], before[i]) << i;
  // The same failure with a fresh object: it must not gain an entry for the section that failed.
  OfferTransports empty;
  EXPECT_FALSE(validate_offer(bad, true, empty, error));
  EXPECT_TRUE(empty.empty());
}

// Rows also pin the order of the checks. An answer with port 0 may list an unoffered payload, yet
// a changed media type is still refused, so the type is compared before a rejected section is let
// off. Formats are compared as text, which makes "00" differ from "0", while encoding names ignore
// case: OPUS matches opus.
TEST(AnswerCheck, FollowsOfferAnswerRules) {
  const std::string key1 = crypto(1, "AES_CM_128_HMAC_SHA1_80", kKey30);
  // Differs from `key1` in both tag and suite. An answer has to match one offered line in both,
  // but brings its own key: the accepted row answers tag 2 with other key text.
  const std::string key2 = crypto(2, "AES_CM_128_HMAC_SHA1_32", kKey30);
  // Offers payloads 0, 96 and 101 and names no direction, which counts as sendrecv. It ends inside
  // the media section, so a row can append an attribute such as a=sendonly to it.
  const std::string audio = "m=audio 4000 RTP/AVP 0 96 101\r\na=rtpmap:96 opus/48000/2\r\n"
                            "a=rtpmap:101 telephone-event/8000\r\n";
  const struct Case {
    const char* name;
    std::string offer;
    std::string answer;
    const char* error;
  } kCases[] = {
      {"plain answer", audio, "m=audio 5000 RTP/AVP 96\r\na=rtpmap:96 OPUS/48000/2\r\n", ""},
      {"count changed", audio, audio + "m=video 0 RTP/AVP 96\r\n",
       "SDP answer changed the media count."},
      {"answer fails the offer check", audio, "m=audio 5000 RTP/AVP 0\r\na=rtpmap:0 PCMA/8000\r\n",
       "Static RTP payload was remapped."},
      {"type changed", audio, "m=video 5000 RTP/AVP 0\r\n",
       "SDP answer changed media type or security profile."},
      {"rejected with port 0", audio, "m=audio 0 RTP/AVP 8\r\na=sendonly\r\n", ""},
      {"rejected keeps the type check", audio, "m=video 0 RTP/AVP 0\r\n",
       "SDP answer changed media type or security profile."},
      {"enabled rejected media", "m=audio 0 RTP/AVP 0\r\n", "m=audio 5000 RTP/AVP 0\r\n",
       "SDP answer enabled rejected media."},
      {"hold answered inactive", audio + "a=sendonly\r\n", "m=audio 5000 RTP/AVP 0\r\na=inactive\r\n",
       ""},
      {"hold answered recvonly by session", audio + "a=sendonly\r\n",
       "a=recvonly\r\nm=audio 5000 RTP/AVP 0\r\n", ""},
      {"hold answered sendrecv", audio + "a=sendonly\r\n", "m=audio 5000 RTP/AVP 0\r\n",
       "SDP answer changed media direction incompatibly."},
      {"recvonly answered sendonly", audio + "a=recvonly\r\n",
       "m=audio 5000 RTP/AVP 0\r\na=sendonly\r\n", ""},
      {"recvonly answered recvonly", audio + "a=recvonly\r\n",
       "m=audio 5000 RTP/AVP 0\r\na=recvonly\r\n",
       "SDP answer changed media direction incompatibly."},
      {"inactive answered sendonly", audio + "a=inactive\r\n",
       "m=audio 5000 RTP/AVP 0\r\na=sendonly\r\n",
       "SDP answer changed media direction incompatibly."},
      {"sendrecv answered anything", audio, "m=audio 5000 RTP/AVP 0\r\na=inactive\r\n", ""},
      {"unoffered payload", audio, "m=audio 5000 RTP/AVP 8\r\n",
       "SDP answer selected an unoffered payload."},
      {"leading zeros are another format", audio, "m=audio 5000 RTP/AVP 00\r\n",
       "SDP answer selected an unoffered payload."},
      {"changed clock", audio, "m=audio 5000 RTP/AVP 96\r\na=rtpmap:96 opus/16000/2\r\n",
       "SDP answer changed an offered RTP mapping."},
      {"changed channels", audio, "m=audio 5000 RTP/AVP 96\r\na=rtpmap:96 opus/48000\r\n",
       "SDP answer changed an offered RTP mapping."},
      {"mapping only in the answer", "m=audio 4000 RTP/AVP 97\r\n",
       "m=audio 5000 RTP/AVP 97\r\na=rtpmap:97 iLBC/8000\r\n", ""},
      {"unoffered rtcp-mux", audio, "m=audio 5000 RTP/AVP 0\r\na=rtcp-mux\r\n",
       "SDP answer enabled unoffered RTCP mux."},
      {"offered rtcp-mux", audio + "a=rtcp-mux\r\n", "m=audio 5000 RTP/AVP 0\r\na=rtcp-mux\r\n", ""},
      {"sdes selected", "m=audio 4000 RTP/SAVP 0\r\n" + key1 + key2,
       "m=audio 5000 RTP/SAVP 0\r\n" + crypto(2, "AES_CM_128_HMAC_SHA1_32",
                                              "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd"),
       ""},
      {"sdes answer with other tag", "m=audio 4000 RTP/SAVP 0\r\n" + key1,
       "m=audio 5000 RTP/SAVP 0\r\n" + crypto(3, "AES_CM_128_HMAC_SHA1_80", kKey30),
       "SDP answer did not select offered SDES keying."},
      {"sdes answer with other suite", "m=audio 4000 RTP/SAVP 0\r\n" + key1,
       "m=audio 5000 RTP/SAVP 0\r\n" + crypto(1, "AES_CM_128_HMAC_SHA1_32", kKey30),
       "SDP answer did not select offered SDES keying."},
      {"secure offer, plain answer", "m=audio 4000 RTP/SAVP 0\r\n" + key1,
       "m=audio 5000 RTP/AVP 0\r\n", "SDP answer changed media type or security profile."},
  };
  for (const auto& c : kCases) {
    const SessionDescription offer = parse(c.offer);
    const SessionDescription answer = parse(c.answer);
    std::string error = "stale";
    // Called on the offer, with the answer as argument. There is no switch for plain RTP here: a
    // plain answer passes when the offer was plain, and fails as a changed profile when the offer
    // was RTP/SAVP.
    EXPECT_EQ(offer.validate_answer(answer, error), std::string(c.error).empty()) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

// Without `related` this makes a host candidate, with it a server-reflexive one.
IceCandidate candidate(uint32_t component, std::string address, std::string related = "") {
  // `related` is copied and not moved, because the last initializer reads it again. Braced
  // initializers run from left to right, so a move would leave that test looking at a moved-from
  // string.
  return IceCandidate{"1", std::move(address), related.empty() ? "host" : "srflx", related,
                      component, 1, 1000, static_cast<uint16_t>(related.empty() ? 0 : 9)};
}

// With mux offered, component 1 alone is enough and mux is used; if component 2 is present as
// well, the call succeeds without mux. Without mux both components are required. The row for
// component 3 includes 1 and 2, so that only the extra one can fail. A candidate's related address
// must be of the media family too.
TEST(IcePolicy, ChecksComponentsFamiliesAndTrickle) {
  const struct Case {
    const char* name;
    IceCandidates candidates;
    bool trickle;
    bool mux;
    // Stricter than `mux`: a component 2 candidate, or a peer without rtcp-mux, makes the check
    // fail.
    bool mux_only;
    int family;
    const char* error;
    // The value the call must store, which is false in the failing rows.
    bool mux_used;
  } kCases[] = {
      {"muxed, component 1 only", {candidate(1, "192.0.2.1")}, false, true, false, 4, "", true},
      {"mux offered, both components",
       {candidate(1, "192.0.2.1"), candidate(2, "192.0.2.1")}, false, true, false, 4, "", false},
      {"mux offered, both needed", {candidate(2, "192.0.2.1")}, false, true, false, 4,
       "Missing RTP/RTCP candidate component.", false},
      {"no mux, RTP only", {candidate(1, "192.0.2.1")}, false, false, false, 4,
       "Missing RTP/RTCP candidate component.", false},
      {"no candidates", {}, false, true, false, 6, "Missing RTP/RTCP candidate component.", false},
      {"mux-only and muxed", {candidate(1, "::1")}, false, true, true, 6, "", true},
      {"mux-only with RTCP", {candidate(1, "::1"), candidate(2, "::1")}, false, true, true, 6,
       "RTCP mux-only ICE contains a separate RTCP component.", false},
      {"mux-only without rtcp-mux", {candidate(1, "::1")}, false, false, true, 6,
       "RTCP mux-only ICE contains a separate RTCP component.", false},
      {"component 3", {candidate(1, "::1"), candidate(2, "::1"), candidate(3, "::1")}, false,
       false, false, 6, "Unselected ICE component.", false},
      {"family 0", {candidate(1, "192.0.2.1")}, false, true, false, 0,
       "Unsupported reserved media address family.", false},
      {"trickle", {candidate(1, "192.0.2.1")}, true, true, false, 4, "Trickle ICE is not enabled.",
       false},
      {"IPv6 candidate for IPv4", {candidate(1, "2001:db8::1")}, false, true, false, 4,
       "Mixed-family ICE candidates are not enabled.", false},
      {"IPv4 with IPv6 related, family 4", {candidate(1, "192.0.2.1", "2001:db8::1")}, false, true,
       false, 4, "Mixed-family ICE candidates are not enabled.", false},
      {"IPv4 with IPv6 related, family 6", {candidate(1, "192.0.2.1", "2001:db8::1")}, false, true,
       false, 6, "Mixed-family ICE candidates are not enabled.", false},
      {"related of the same family", {candidate(1, "192.0.2.1", "10.0.0.1")}, false, true, false, 4,
       "", true},
  };
  for (const auto& c : kCases) {
    // Positional initializers: only the trickle flag and the candidates vary, and the credentials
    // stay constant so that they cannot affect a row.
    IceAttributes ice{"abcd", "0123456789abcdefghijkl", false, c.trickle, false, c.candidates};
    // Starts as the opposite of the expected value, so the comparison below passes only if the
    // call wrote it. This covers failures as well, where true must become false.
    bool mux_used = !c.mux_used;
    std::string error = "stale";
    EXPECT_EQ(check_ice_policy(ice, c.mux, c.mux_only, c.family, mux_used, error),
              std::string(c.error).empty())
        << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(mux_used, c.mux_used) << c.name;
  }
}

}  // namespace
}  // namespace quillon::media
