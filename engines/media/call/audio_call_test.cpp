/*
 * Runs whole audio and video calls in one process: a call object turns an account into an SDP
 * offer, a second one answers it, and both then exchange RTP over loopback through a PulseAudio
 * daemon started for the test program. The path through most tests is make_offer, answer_offer,
 * start_media on the answering side and apply_final_answer on the offering side, followed by
 * re-offers that are committed with reconfigure_media or undone with rollback_reinvite. SDP texts
 * are compared after ports, keys and credentials have been masked, and failures are compared by
 * their full error sentence. Running media is observed through JSON statistics looked up by the
 * numeric media id given to make_offer or answer_offer, so each live call needs its own id. Waits
 * poll up to a deadline, so a slow machine delays a test instead of failing it at once.
 */
#include "engines/media/call/audio_call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "sip/transport/sip_timing_log.h"
#include "tests/peers/coturn.h"
#include "tests/peers/peer_process.h"
#include "tests/peers/pulseaudio.h"

namespace quillon::media {
namespace {

// Gives the whole test program one PulseAudio daemon, started before the first test and stopped
// after the last, so that calls have an audio device on machines without sound hardware.
class PulseEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    // A fatal failure in a global environment keeps googletest from running the tests, so a
    // missing daemon shows up as this one error and not as a failure in each call test.
    ASSERT_TRUE(daemon().start(error)) << error;
  }
  void TearDown() override { daemon().stop(); }
  static quillon::testing::PulseDaemon& daemon() {
    // Built on first use and shared by SetUp and TearDown, so it does not depend on the order in
    // which static objects are initialised.
    static quillon::testing::PulseDaemon d;
    return d;
  }
};
// The initialiser registers the environment before main runs. Googletest takes ownership of the
// object and deletes it, so nothing here may delete kPulse.
const auto* const kPulse = ::testing::AddGlobalTestEnvironment(new PulseEnvironment);

// Ports, keys and ICE credentials change with every run.
std::string masked(std::string sdp) {
  // The port pattern must start with 1 to 9, so a port of zero stays visible: "m=audio 40002
  // RTP/AVP" becomes "m=audio PORT RTP/AVP", while "m=video 0 RTP/SAVP" is left alone and a
  // declined stream can still be told from an open one.
  sdp = std::regex_replace(sdp, std::regex("m=(audio|video) [1-9][0-9]*"), "m=$1 PORT");
  sdp = std::regex_replace(sdp, std::regex("a=rtcp:[0-9]+"), "a=rtcp:PORT");
  // Takes everything up to the end of the line, so a lifetime such as "|2^20" after the key would
  // be masked along with it.
  sdp = std::regex_replace(sdp, std::regex("inline:[^\r\n]+"), "inline:KEY");
  sdp = std::regex_replace(sdp, std::regex("a=zrtp-hash:[^\r\n]+"), "a=zrtp-hash:HASH");
  // Matches lower-case hex digits and nothing else. A credential with another character would
  // leave a tail behind the X, so looking for "a=ice-ufrag:X" followed by a line end checks the
  // alphabet as well.
  sdp = std::regex_replace(sdp, std::regex("a=ice-(ufrag|pwd):[0-9a-f]+"), "a=ice-$1:X");
  sdp = std::regex_replace(sdp, std::regex(" udp ([0-9]+) 127.0.0.1 [0-9]+ typ host"), " udp $1 127.0.0.1 PORT typ host");
  // The expected texts are written with bare line feeds; this brings the SDP's CRLF line ends into
  // the same form.
  sdp = std::regex_replace(sdp, std::regex("\r\n"), "\n");
  return sdp;
}

// Builds the account for a named scenario. A name that matches no branch, such as "plain", gives
// the default account with the loopback domain, so a misspelt kind quietly tests a plain call.
storage::SipAccount account_with(const std::string& kind) {
  storage::SipAccount a;
  a.domain = "127.0.0.1";
  if (kind == "sdes" || kind == "sdes-video") a.encrypt_audio = true;
  if (kind == "sdes-video") a.video_enabled = true;
  // Video is switched on here although ZRTP calls carry none: the tests use it to show that the
  // key exchange overrides the account's video setting.
  if (kind == "zrtp") {
    a.encrypt_audio = true;
    a.media_key_exchange = "ZRTP";
    a.video_enabled = true;
    // The process id keeps test programs that run side by side off the same cache file. Within one
    // process the path is the same for each "zrtp" account, so the tests delete the file after
    // use.
    a.zrtp_cache_path = (std::filesystem::temp_directory_path() / ("quillon_call_test_" + std::to_string(getpid()) + ".zid")).string();
  }
  if (kind == "hosted") a.hosted_profile = true;
  // The order is significant and "g711u" is another name for PCMU: the offer expected for this
  // account lists payload types 8 and 0, in that order, and then the telephone event.
  if (kind == "prefs") a.wifi_audio_codecs = {"PCMA", "g711u"};
  if (kind == "ice") a.ice_enabled = true;
  return a;
}

// The origin line is not masked, so it pins the session version: 1 in a first offer or answer, 2
// in the re-offer that follows.
const char* const kSession = "v=0\no=Quillon 1 1 IN IP4 127.0.0.1\ns=Quillon\nc=IN IP4 127.0.0.1\nt=0 0\n";
// There is one telephone-event entry for each clock rate among these codecs: 101 for 8000 Hz, 100
// for the 48000 Hz of opus and 105 for the 16000 Hz of AMR-WB. Payload type 102 means iLBC here
// and H264 in the video section, which is allowed because the numbers are scoped to their m=
// section.
const char* const kAllCodecs =
    "a=rtpmap:111 opus/48000/2\na=rtpmap:9 G722/8000\na=rtpmap:0 PCMU/8000\na=rtpmap:8 PCMA/8000\n"
    "a=rtpmap:18 G729/8000\na=fmtp:18 annexb=no\na=rtpmap:102 iLBC/8000\na=fmtp:102 mode=20\n"
    "a=rtpmap:103 AMR/8000\na=fmtp:103 octet-align=1\na=rtpmap:104 AMR-WB/16000\na=fmtp:104 octet-align=1\n"
    "a=rtpmap:101 telephone-event/8000\na=rtpmap:100 telephone-event/48000\na=rtpmap:105 telephone-event/16000\n";
// The attributes of a video section that is offered with port zero: inactive, but with its codec
// still described.
const char* const kVideoInactive =
    "a=inactive\na=rtpmap:102 H264/90000\n"
    "a=fmtp:102 packetization-mode=1;profile-level-id=42e01f;level-asymmetry-allowed=1\n"
    "a=rtcp-fb:102 nack\na=rtcp-fb:102 nack pli\na=rtcp-fb:102 ccm fir\n";

// The lines expected for an SDES offer, with tags 1 to 8 in order of preference.
// AES_CM_128_HMAC_SHA1_80, for example, stands sixth and so gets tag 6.
std::string crypto_lines() {
  std::string out;
  const char* suites[] = {"AEAD_AES_256_GCM_8",      "AEAD_AES_256_GCM",        "AEAD_AES_128_GCM_8",
                          "AEAD_AES_128_GCM",        "AES_256_CM_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_80",
                          "AES_256_CM_HMAC_SHA1_32", "AES_CM_128_HMAC_SHA1_32"};
  // The bound 8 is the length of the suites array written by hand; a suite added there needs this
  // number changed too.
  for (int i = 0; i < 8; ++i) out += "a=crypto:" + std::to_string(i + 1) + " " + suites[i] + " inline:KEY\n";
  return out;
}

// Compares each account's complete offer, so an extra, missing or reordered line fails, and then
// checks the version and direction of a re-offer made before any answer has arrived.
TEST(AudioCallOffer, WholeTextsOverAccounts) {
  const std::string audio_line = "m=audio PORT %s 111 9 0 8 18 102 103 104 101 100 105\na=rtcp:PORT\na=sendrecv\n";
  // Fills the profile into the shared audio line by replacing the two characters "%s"; no printf
  // formatting takes place.
  auto audio = [&](const char* profile) {
    std::string line = audio_line;
    line.replace(line.find("%s"), 2, profile);
    return line;
  };
  // The "hosted" entry expects the same secure text as "sdes" although its account does not set
  // encrypt_audio: the hosted profile alone brings RTP/SAVP and the crypto lines.
  struct Case {
    std::string kind;
    std::string expected;
  } cases[] = {
      {"plain", std::string(kSession) + audio("RTP/AVP") + kAllCodecs},
      {"prefs", std::string(kSession) +
                    "m=audio PORT RTP/AVP 8 0 101\na=rtcp:PORT\na=sendrecv\na=rtpmap:8 PCMA/8000\n"
                    "a=rtpmap:0 PCMU/8000\na=rtpmap:101 telephone-event/8000\n"},
      {"sdes-video", std::string(kSession) + audio("RTP/SAVP") + kAllCodecs + crypto_lines() +
                         "m=video 0 RTP/SAVP 102\n" + kVideoInactive + crypto_lines()},
      {"sdes", std::string(kSession) + audio("RTP/SAVP") + kAllCodecs + crypto_lines()},
      {"hosted", std::string(kSession) + audio("RTP/SAVP") + kAllCodecs + crypto_lines()},
  };
  for (const auto& c : cases) {
    AudioCall call(account_with(c.kind));
    std::string sdp, error;
    // The last argument asks for no video. An account that allows video still gets an "m=video 0"
    // section, as the "sdes-video" text shows, while "sdes" has no video section at all.
    ASSERT_TRUE(call.make_offer("127.0.0.1", 11, sdp, error, false)) << c.kind << ": " << error;
    EXPECT_EQ(masked(sdp), c.expected) << c.kind;
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(call.audio_prepared);
    std::string again;
    // Direction 1 is send-only, the form used for hold. The re-offer has to raise the session
    // version from 1 to 2, since that is how a peer recognises a changed description.
    ASSERT_TRUE(call.make_reoffer(1, again, error)) << error;
    EXPECT_NE(again.find("o=Quillon 1 2 IN IP4"), std::string::npos) << c.kind;
    EXPECT_NE(again.find("a=sendonly"), std::string::npos) << c.kind;
  }
}

// Checks these offers by fragments, because the hash, the credentials and the candidates vary.
// Each block has its own scope, so the ZRTP call is destroyed before the ICE call is created.
TEST(AudioCallOffer, ZrtpAndIceLines) {
  {
    AudioCall call(account_with("zrtp"));
    std::string sdp, error;
    ASSERT_TRUE(call.make_offer("127.0.0.1", 12, sdp, error, false)) << error;
    EXPECT_NE(sdp.find("m=audio "), std::string::npos);
    // ZRTP agrees its keys inside the media stream, so the offer uses the plain RTP/AVP profile
    // and must not carry a=crypto lines next to the hash.
    EXPECT_NE(sdp.find(" RTP/AVP 111"), std::string::npos);
    EXPECT_NE(sdp.find("a=zrtp-hash:"), std::string::npos);
    EXPECT_EQ(sdp.find("m=video"), std::string::npos) << "no video under ZRTP";
    EXPECT_EQ(sdp.find("a=crypto"), std::string::npos);
    std::filesystem::remove(call.media.zrtp_cache_path);
  }
  {
    AudioCall call(account_with("ice"));
    std::string sdp, error;
    ASSERT_TRUE(call.make_offer("127.0.0.1", 13, sdp, error, false)) << error;
    const std::string text = masked(sdp);
    EXPECT_NE(text.find("a=ice-ufrag:X\n"), std::string::npos) << text;
    EXPECT_NE(text.find("a=ice-pwd:X\n"), std::string::npos) << text;
    EXPECT_NE(text.find("a=candidate:"), std::string::npos) << text;
    // The ASSERT ends the test before the two lines below can dereference local ICE data that was
    // not set.
    ASSERT_TRUE(call.audio_local_ice);
    // The lengths are fixed at 16 and 32 characters, well above the 4 and 22 that ICE demands at
    // least.
    EXPECT_EQ(call.audio_local_ice->user_fragment.size(), 16u);
    EXPECT_EQ(call.audio_local_ice->password.size(), 32u);
  }
}

// Each case spoils one thing in a plain account or in the arguments and expects make_offer to fail
// with exactly one sentence. After the table, a call that was never prepared is asked for
// re-offers.
TEST(AudioCallOffer, FailureSentences) {
  struct Case {
    std::string name;
    // Alters the plain account for this case, so that the row shows just the settings that matter
    // for its failure.
    std::function<void(storage::SipAccount&)> change;
    std::string host;
    bool video;
    std::string error;
  } cases[] = {
      {"no host", [](auto&) {}, "", false, "A local media address is required."},
      {"video under ZRTP", [](auto& a) { a.encrypt_audio = true; a.media_key_exchange = "ZRTP"; a.video_enabled = true; },
       "127.0.0.1", true, "Video is disabled in account settings."},
      {"video off", [](auto&) {}, "127.0.0.1", true, "Video is disabled in account settings."},
      {"H.264 name in lower case", [](auto& a) { a.video_enabled = true; a.wifi_video_codecs = {"h264"}; },
       "127.0.0.1", true, "Video is disabled in account settings."},
      {"key exchange in other case", [](auto& a) { a.encrypt_audio = true; a.media_key_exchange = "sdes"; },
       "127.0.0.1", false, "Unsupported media key exchange"},
      {"codecs outside the table", [](auto& a) { a.wifi_audio_codecs = {"SILK", "speex"}; }, "127.0.0.1", false,
       "No supported codec is enabled by the provisioned codec list."},
      {"IPv6 host, IPv4 only", [](auto& a) { a.ip_version = "IPV4Only"; a.domain = "::1"; }, "::1", false,
       "No IPv4 media route is available for this account."},
      {"STUN server with a user", [](auto& a) { a.stun_enabled = true; a.stun_server = "me@127.0.0.1"; },
       "127.0.0.1", false, "The STUN server must not carry a user part."},
  };
  for (const auto& c : cases) {
    storage::SipAccount account = account_with("plain");
    c.change(account);
    AudioCall call(account);
    // Stands in for the routing lookup of a host that has IPv6 alone: an IPv6 destination gets the
    // local address "::1", an IPv4 one gets an empty string, which means that there is no route.
    // The result does not depend on the network of the test machine.
    call.address_probe = [](const std::string& address, uint16_t) {
      return address.find(':') != std::string::npos ? std::string("::1") : std::string();
    };
    std::string sdp, error;
    EXPECT_FALSE(call.make_offer(c.host, 14, sdp, error, c.video)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    // A failure of the last pass keeps the reserved session for the caller.
    if (c.name != "STUN server with a user") {
      EXPECT_EQ(call.audio_session, nullptr) << c.name;
    }
  }
  // The two requests have different preconditions, and each has its own sentence: make_reoffer
  // needs prepared audio, while make_video_offer needs audio that is already running.
  AudioCall call(account_with("plain"));
  std::string sdp, error;
  EXPECT_FALSE(call.make_reoffer(0, sdp, error));
  EXPECT_EQ(error, "Audio media is not prepared.");
  EXPECT_FALSE(call.make_video_offer(false, false, sdp, error));
  EXPECT_EQ(error, "Audio media is not active.");
}

TEST(AudioCallRoute, PolicyAndNat64) {
  AudioCall call(account_with("plain"));
  // Acts as a host without IPv4: a destination that contains a colon gets a local address, any
  // other gets none.
  auto v6_only = [](const std::string& address, uint16_t) {
    return address.find(':') != std::string::npos ? std::string("2001:db8::5") : std::string();
  };
  auto synth = [](const std::string& v4) { return "64:ff9b::" + v4; };
  // An IPv4 target under an IPv6-only policy: the synthesised address contains a colon, so the
  // probe finds "2001:db8::5" for it, and the route is marked as going through NAT64.
  MediaRoute r = call.route_for_address("192.0.2.1", 4, "IPV6Only", true, v6_only, synth);
  EXPECT_EQ(r.local_address, "2001:db8::5");
  EXPECT_EQ(r.remote_address, "64:ff9b::192.0.2.1");
  EXPECT_TRUE(r.nat64);
  // The same target with NAT64 forbidden has no route. An empty local address is how a missing
  // route is reported, here and in the next two checks.
  EXPECT_TRUE(call.route_for_address("192.0.2.1", 4, "IPV6Only", false, v6_only, synth).local_address.empty());
  EXPECT_TRUE(call.route_for_address("2001:db8::1", 6, "IPV4Only", true, v6_only, synth).local_address.empty());
  // Names under .invalid are reserved and do not resolve, so this checks that a failed lookup ends
  // in an empty route and not in an error of another kind.
  EXPECT_TRUE(call.media_route("no-such-host.invalid", 5060, "", false).local_address.empty());
  r = call.media_route("127.0.0.1", 5060, "", false);
  EXPECT_EQ(r.local_address, "127.0.0.1");
  EXPECT_FALSE(r.nat64);

  storage::SipAccount inband = account_with("plain");
  inband.dtmf_mode = "INBAND";
  // The mode is compared with its case: "INBAND" does not switch in-band tones on, "inband" does.
  EXPECT_FALSE(AudioCall(inband).inband_dtmf);
  inband.dtmf_mode = "inband";
  EXPECT_TRUE(AudioCall(inband).inband_dtmf);
  storage::SipAccount zrtp = account_with("zrtp");
  // The account has video_enabled set, so the refusal comes from its ZRTP key exchange.
  EXPECT_FALSE(AudioCall(zrtp).video_allowed());
}

// An IPv6-only host offering to an IPv4 registrar: the route goes through
// NAT64 only where the account allows it, and then needs an IPv4 STUN
// server for its public address; without NAT64 there is no route at all.
TEST(AudioCallRoute, OfferThroughNat64) {
  struct Case {
    bool allowed;
    const char* error;
  } cases[] = {{true, "NAT64 media requires an IPv4 STUN server in account settings."},
               {false, "No IPv4 media route is available for this account."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    storage::SipAccount account = account_with("ice");
    account.domain = "192.0.2.10";
    account.ip_version = "IPV4Only";
    account.nat64 = c.allowed;
    AudioCall call(account);
    call.address_probe = [](const std::string& address, uint16_t) {
      return address.find(':') != std::string::npos ? std::string("::1") : std::string();
    };
    call.nat64_synthesizer = [](const std::string& v4) { return "64:ff9b::" + v4; };
    std::string sdp, error;
    EXPECT_FALSE(call.make_offer("::1", 12, sdp, error, false));
    EXPECT_EQ(error, c.error);
    // The flag is left set after the failed offer, which shows that the first case really chose
    // NAT64 before it failed.
    EXPECT_EQ(call.nat64, c.allowed);
    call.reset();
  }
}

std::string offer_text(const std::string& profile, const std::string& formats, const std::string& extra) {
  return std::string("v=0\r\no=peer 5 5 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 40000 ") +
         profile + " " + formats + "\r\n" + extra;
}

// Answers each offer twice, once from its text and once with the parsed description handed in, and
// requires both ways to give the same result, SDP and error.
TEST(AudioCallAnswer, WholeAnswersAndFailureSentences) {
  // AES_CM_128_HMAC_SHA1_80 takes a 16-byte key and a 14-byte salt, together 30 bytes or 40 base64
  // characters without padding. The bad keys below depart from this: one is a character short and
  // fails on length, the other keeps 40 characters but has "=" in the middle, so it passes the
  // length check and fails on encoding.
  const std::string key30 = "inline:QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNk";  // 30 bytes
  const std::string te = "a=rtpmap:101 telephone-event/8000\r\n";
  // The answers keep one codec and the telephone event of the same clock rate: PCMU goes with 101
  // at 8000 Hz, opus with 100 at 48000 Hz although 101 was offered as well. A chosen crypto line
  // keeps the offer's tag, 3 in the lifetime case, and G.729 is answered with annexb=no even when
  // the offer says yes.
  struct Case {
    std::string name;
    std::string kind;
    std::string offer;
    std::string expected;  // masked answer, or the error sentence
    bool ok;
  } cases[] = {
      {"plain PCMU", "plain", offer_text("RTP/AVP", "0 101", te),
       std::string(kSession) +
           "m=audio PORT RTP/AVP 0 101\na=rtcp:PORT\na=sendrecv\na=rtpmap:0 PCMU/8000\na=rtpmap:101 telephone-event/8000\n",
       true},
      {"opus uses the 48 kHz event entry", "plain",
       offer_text("RTP/AVP", "111 101 100",
                  "a=rtpmap:111 opus/48000/2\r\n" + te + "a=rtpmap:100 telephone-event/48000\r\n"),
       std::string(kSession) +
           "m=audio PORT RTP/AVP 111 100\na=rtcp:PORT\na=sendrecv\na=rtpmap:111 opus/48000/2\n"
           "a=rtpmap:100 telephone-event/48000\n",
       true},
      {"sendonly is answered recvonly, G.729 fmtp", "plain",
       offer_text("RTP/AVP", "18", "a=sendonly\r\na=fmtp:18 annexb=yes\r\n"),
       std::string(kSession) +
           "m=audio PORT RTP/AVP 18\na=rtcp:PORT\na=recvonly\na=rtpmap:18 G729/8000\na=fmtp:18 annexb=no\n",
       true},
      {"SDES with a lifetime", "sdes",
       offer_text("RTP/SAVP", "8", "a=crypto:3 AES_CM_128_HMAC_SHA1_80 " + key30 + "|2^20\r\n"),
       std::string(kSession) +
           "m=audio PORT RTP/SAVP 8\na=rtcp:PORT\na=sendrecv\na=rtpmap:8 PCMA/8000\n"
           "a=crypto:3 AES_CM_128_HMAC_SHA1_80 inline:KEY\n",
       true},
      {"no codec", "plain", offer_text("RTP/AVP", "3", ""), "SDP offer has no supported audio codec.", false},
      {"plain offer to SDES", "sdes", offer_text("RTP/AVP", "0", ""), "", false},
      {"key with MKI", "sdes",
       offer_text("RTP/SAVP", "0", "a=crypto:1 AES_CM_128_HMAC_SHA1_80 " + key30 + "|2^20|1:4\r\n"),
       "Secure SDP offer has no supported SDES suite.", false},
      {"key of 39 characters", "sdes",
       offer_text("RTP/SAVP", "0", "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmN\r\n"),
       "Invalid SDES base64 length.", false},
      {"'=' inside the key", "sdes",
       offer_text("RTP/SAVP", "0", "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVph=mNk\r\n"),
       "Invalid SDES base64 encoding.", false},
      {"ZRTP account, secure-only offer", "zrtp",
       offer_text("RTP/SAVP", "0", "a=crypto:1 AES_CM_128_HMAC_SHA1_80 " + key30 + "\r\n"), "", false},
      {"hosted answers a plain offer plainly", "hosted", offer_text("RTP/AVP", "0", ""),
       std::string(kSession) + "m=audio PORT RTP/AVP 0\na=rtcp:PORT\na=sendrecv\na=rtpmap:0 PCMU/8000\n", true},
      {"IPv6 peer, IPv4 only", "v4only",
       "v=0\r\no=peer 5 5 IN IP6 ::1\r\ns=-\r\nc=IN IP6 ::1\r\nt=0 0\r\nm=audio 40000 RTP/AVP 0\r\n",
       "No media route matches the peer address and account IP policy.", false},
  };
  for (const auto& c : cases) {
    storage::SipAccount account = account_with(c.kind == "v4only" ? "plain" : c.kind);
    if (c.kind == "v4only") account.ip_version = "IPV4Only";
    AudioCall call(account);
    std::string sdp, error;
    const bool ok = call.answer_offer(c.offer, "127.0.0.1", 21, sdp, error);
    EXPECT_EQ(ok, c.ok) << c.name << ": " << error;
    if (c.ok) {
      EXPECT_EQ(masked(sdp), c.expected) << c.name;
    } else {
      // An empty expected text in a failing case means that the refusal alone is checked and its
      // wording is left open, as for a plain offer to an SDES account.
      if (!c.expected.empty()) {
        EXPECT_EQ(error, c.expected) << c.name;
      }
      // A refused first offer must not leave a reserved media session behind.
      EXPECT_EQ(call.audio_session, nullptr) << c.name;
    }
    // The path is set for the ZRTP case alone. Removing the file here lets the second call below
    // start without a cache, as the first one did.
    if (!call.media.zrtp_cache_path.empty()) std::filesystem::remove(call.media.zrtp_cache_path);
    // The second call takes the same media id 21, so this one gives it up first.
    call.reset();
    // Call control hands over the offer it has parsed; the answer is the same.
    SessionDescription parsed;
    std::string parse_error;
    // Parsing has to succeed for the refused offers too, which shows that their refusals come from
    // judging the media and not from a syntax error.
    ASSERT_TRUE(parse_session_description(c.offer, parsed, parse_error, kSdpLimits)) << c.name << ": " << parse_error;
    AudioCall again(account);
    std::string again_sdp, again_error;
    // Compared with the first call's result and not with the table, because this part is about
    // both overloads agreeing.
    EXPECT_EQ(again.answer_offer(c.offer, parsed, "127.0.0.1", 21, again_sdp, again_error), ok) << c.name;
    // Each call has its own ports and keys, so the two answers can be equal only after masking.
    EXPECT_EQ(masked(again_sdp), masked(sdp)) << c.name;
    EXPECT_EQ(again_error, error) << c.name;
    if (!again.media.zrtp_cache_path.empty()) std::filesystem::remove(again.media.zrtp_cache_path);
  }
}

TEST(AudioCallAnswer, OldStyleHoldAddressSendsNothing) {
  AudioCall call(account_with("plain"));
  std::string sdp, error;
  const std::string offer =
      "v=0\r\no=peer 5 5 IN IP4 0.0.0.0\r\ns=-\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\nm=audio 40000 RTP/AVP 0\r\n";
  ASSERT_TRUE(call.answer_offer(offer, "127.0.0.1", 22, sdp, error)) << error;
  // The zero address belongs to the peer's side alone; our answer still names an address where we
  // can be reached.
  EXPECT_NE(sdp.find("c=IN IP4 127.0.0.1"), std::string::npos);
  EXPECT_EQ(call.audio_config.direction, 2u) << "receive only until a real address comes";
}

// Two of our calls on loopback: offer, answer, activation, re-INVITE and reset.
struct CallPair {
  // Both sides get the same kind of account, so they agree on profile and codecs without further
  // setup.
  explicit CallPair(const std::string& kind) : caller(account_with(kind)), callee(account_with(kind)) {}
  // Runs a complete first exchange with the caller as media id 31 and the callee as 32, the
  // numbers by which the tests read statistics. The chain stops at the first step that fails and
  // leaves its sentence in error. The callee starts its media before the caller applies the
  // answer, so the answering side is ready when the caller begins to send.
  bool connect(std::string& error) {
    std::string offer, answer;
    return caller.make_offer("127.0.0.1", 31, offer, error, false) &&
           callee.answer_offer(offer, "127.0.0.1", 32, answer, error) && callee.start_media(error) &&
           caller.apply_final_answer(answer, error);
  }
  AudioCall caller;
  AudioCall callee;
};

std::string stats(int32_t id) {
  // Zeroed in advance, so if nothing is written for the id the result is an empty string and not
  // leftover stack bytes.
  char buffer[8192] = {};
  qv_owned_media_copy_audio_stats_json(id, buffer, sizeof(buffer));
  return buffer;
}

// Both ways: the far side's packets reach us (however late the pump runs).
bool wait_for_packets(int32_t id) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = stats(id);
    // Both tests are needed: the first rules out a count of zero, the second requires that the
    // counter exists. Without the second, the empty text of an unknown id would pass as received
    // packets.
    if (text.find("\"rxPackets\":0,") == std::string::npos && text.find("\"rxPackets\":") != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(AudioCallLoopback, PlainAndSdesCallsRunReofferRollbackAndReset) {
  for (const std::string kind : {"plain", "sdes"}) {
    // Created anew for each kind. The pair is destroyed at the end of the pass, before the next
    // one uses media ids 31 and 32 again.
    CallPair pair(kind);
    std::string error;
    ASSERT_TRUE(pair.connect(error)) << kind << ": " << error;
    EXPECT_TRUE(pair.caller.audio_active);
    EXPECT_TRUE(pair.callee.audio_active);
    // -1 stands for a call without SRTP.
    EXPECT_EQ(pair.caller.audio_config.srtp_suite, kind == "sdes" ? 6 : -1);
    // The keys have to be crossed over: what one side encrypts with is what the other decrypts
    // with. Comparing both directions catches an exchange in which one side mixed up its own key
    // with the peer's.
    EXPECT_EQ(pair.caller.audio_local_key, pair.callee.audio_remote_key);
    EXPECT_EQ(pair.caller.audio_remote_key, pair.callee.audio_local_key);
    EXPECT_EQ(pair.caller.audio_config.audio_codec, 2u) << "opus first";
    // Opus runs at 48000 Hz, so DTMF has to use the event entry of that clock rate, 100, and not
    // the usual 101.
    EXPECT_EQ(pair.caller.audio_config.telephone_event_payload_type, 100);
    // Checking both ids covers both directions, since packets received by 31 were sent by 32 and
    // the other way round.
    ASSERT_TRUE(wait_for_packets(31)) << stats(31);
    ASSERT_TRUE(wait_for_packets(32)) << stats(32);
    EXPECT_TRUE(pair.caller.check_media_health(error)) << error;
    EXPECT_TRUE(pair.caller.send_dtmf(5, error)) << error;
    // 17 lies outside the accepted DTMF events, while 5 is a plain digit. The sentence covers both
    // an invalid event and inactive media.
    EXPECT_FALSE(pair.caller.send_dtmf(17, error));
    EXPECT_EQ(error, "Audio media is not active or DTMF event is invalid.");
    EXPECT_TRUE(pair.caller.set_muted(true, error));

    // Hold by re-offer, answered and committed.
    std::string reoffer, reanswer;
    ASSERT_TRUE(pair.caller.make_reoffer(1, reoffer, error)) << error;
    // A re-offer takes effect in two steps: answer_reoffer works out the new settings and the
    // answer, reconfigure_media applies them to the running session. The offering side does the
    // same with apply_answer and reconfigure_media. The send-only offer makes the callee
    // receive-only, direction 2.
    ASSERT_TRUE(pair.callee.answer_reoffer(reoffer, false, reanswer, error)) << error;
    EXPECT_NE(reanswer.find("a=recvonly"), std::string::npos);
    ASSERT_TRUE(pair.callee.reconfigure_media(error)) << error;
    ASSERT_TRUE(pair.caller.apply_answer(reanswer, error)) << error;
    ASSERT_TRUE(pair.caller.reconfigure_media(error)) << error;
    EXPECT_EQ(pair.callee.audio_config.direction, 2u);
    // Each media step of the exchange is timed in the SIP timing log.
    const std::string timing = testing::read_text(sip::sip_timing_log_folder() / "windows-sip-timing.log");
    for (const char* name : {"prepare-reanswer", "configure-audio-transport", "media-reconfigure"}) {
      // The id is followed by a line end in the begin entry and by a space in the end entry, so
      // media 32 cannot be mistaken for a longer number such as 320. The callee's id is used
      // because it is the side that prepared the answer.
      const std::string media = " media=" + std::to_string(pair.callee.media_id);
      EXPECT_NE(timing.find(std::string("phase-begin name=") + name + media + "\n"), std::string::npos) << name;
      EXPECT_NE(timing.find(std::string("phase-end name=") + name + media + " elapsed_ms="), std::string::npos) << name;
    }

    // A re-offer changing the codec that fails later rolls back codec and keys.
    const auto old_key = pair.callee.audio_local_key;
    ASSERT_TRUE(pair.caller.make_reoffer(0, reoffer, error)) << error;
    // Turns "RTP/AVP 111 9 0 ..." into "RTP/AVP 0 9 ...", which removes opus and puts PCMU first.
    // The optional S lets one pattern serve the plain and the SDES offer. The next line drops the
    // opus mapping, which would otherwise describe a type that is no longer listed.
    std::string pcmu = std::regex_replace(reoffer, std::regex("RTP/(S?)AVP 111 9 0"), "RTP/$1AVP 0 9");
    pcmu = std::regex_replace(pcmu, std::regex("a=rtpmap:111 [^\r\n]*\r\n"), "");
    ASSERT_TRUE(pair.callee.answer_reoffer(pcmu, false, reanswer, error)) << error;
    // The configuration already shows codec 0, PCMU, before anything was committed, so an
    // abandoned re-offer has to be undone explicitly with rollback_reinvite.
    EXPECT_EQ(pair.callee.audio_config.audio_codec, 0u);
    ASSERT_TRUE(pair.callee.rollback_reinvite(error)) << error;
    EXPECT_EQ(pair.callee.audio_config.audio_codec, 2u);
    EXPECT_EQ(pair.callee.audio_local_key, old_key);
    // The length is stored apart from the key, so the rollback has to restore both; a length left
    // from the abandoned offer would not fit the old key.
    EXPECT_EQ(pair.callee.audio_config.local_key_length, old_key.size());

    // A plain re-offer to a secure call is refused.
    if (kind == "sdes") {
      // Takes out the secure profile and all crypto lines, as an attempt to continue the call
      // without encryption would look.
      std::string plain = std::regex_replace(reoffer, std::regex("RTP/SAVP"), "RTP/AVP");
      plain = std::regex_replace(plain, std::regex("a=crypto[^\r\n]*\r\n"), "");
      EXPECT_FALSE(pair.callee.answer_reoffer(plain, false, reanswer, error));
      // A refused re-offer is rolled back as well, so that the call goes on with its earlier
      // settings.
      EXPECT_TRUE(pair.callee.rollback_reinvite(error)) << error;
    }

    pair.caller.reset();
    // A second reset finds nothing left to release and must be harmless.
    pair.caller.reset();
    EXPECT_EQ(pair.caller.audio_session, nullptr);
    // The checks from here on make sure that no key stays in the object after the call, neither
    // the negotiated one nor those that were merely offered.
    EXPECT_TRUE(pair.caller.audio_local_key.empty());
    EXPECT_TRUE(pair.caller.local_audio_keys.empty());
    EXPECT_TRUE(pair.caller.offered_audio_crypto.empty());
    // With the session gone, these requests must fail with a sentence and not reach for the null
    // session.
    EXPECT_FALSE(pair.caller.send_dtmf(1, error));
    EXPECT_FALSE(pair.caller.set_muted(false, error));
    EXPECT_EQ(error, "Audio media is not active.");
  }
}

// Reads the counter as a number. The marker is 12 characters long, so the text "rxPackets":57,
// gives 57: stoull stops at the comma. A missing counter reads as 0.
uint64_t rx_packets(int32_t id) {
  const std::string text = stats(id);
  const size_t at = text.find("\"rxPackets\":");
  return at == std::string::npos ? 0 : std::stoull(text.substr(at + 12));
}

// The packet count of call `id` grows past `before` (however late the pump).
bool wait_until_more(int32_t id, uint64_t before) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Strictly more than before is required, so packets that were already counted when the caller
  // took its reading do not satisfy the wait.
  while (rx_packets(id) <= before) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Two ICE calls: media starts once both ICE threads have connected; reset,
// twice, stops and joins them (run under ThreadSanitizer too).
TEST(AudioCallLoopback, IceCallsConnectAndResetJoinsTheirThreads) {
  AudioCall caller(account_with("ice"));
  AudioCall callee(account_with("ice"));
  std::string offer, answer, error;
  ASSERT_TRUE(caller.make_offer("127.0.0.1", 61, offer, error, false)) << error;
  ASSERT_TRUE(callee.answer_offer(offer, "127.0.0.1", 62, answer, error)) << error;
  ASSERT_TRUE(callee.start_media(error)) << error;
  ASSERT_TRUE(caller.apply_final_answer(answer, error)) << error;
  // The ICE threads exist as soon as media has been started on each side, but they connect later;
  // the loop below waits for state 2, connected. The state is read with load() because the thread
  // changes it while the test runs.
  ASSERT_NE(caller.audio_ice_thread, nullptr);
  ASSERT_NE(callee.audio_ice_thread, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((caller.audio_ice_thread->state.load() != 2 || callee.audio_ice_thread->state.load() != 2) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The loop also ends at the deadline, so these two checks tell a connection from a timeout and
  // show which side did not get there.
  ASSERT_EQ(caller.audio_ice_thread->state.load(), 2);
  ASSERT_EQ(callee.audio_ice_thread->state.load(), 2);
  EXPECT_TRUE(wait_for_packets(61)) << stats(61);
  EXPECT_TRUE(wait_for_packets(62)) << stats(62);
  EXPECT_TRUE(caller.check_media_health(error)) << error;
  for (AudioCall* call : {&caller, &callee}) {
    call->reset();
    call->reset();
    EXPECT_EQ(call->audio_ice_thread, nullptr);
    EXPECT_EQ(call->audio_session, nullptr);
  }
}

// The call's ICE has connected (however late its thread runs); a rollback
// restarts the media, which needs that.
bool wait_for_ice(const AudioCall& call) {
  // Without an ICE thread there is nothing to wait for, so the answer comes at once and not after
  // 20 seconds.
  if (call.audio_ice_thread == nullptr) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (call.audio_ice_thread->state.load() != 2) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A re-offer during an IPv6 ICE call may write the candidates' addresses in
// another valid form; another address is still an ICE restart.
TEST(AudioCallLoopback, IceReofferComparesCandidateAddressesAsAddresses) {
  storage::SipAccount account = account_with("ice");
  // An IPv6 domain makes both calls gather IPv6 candidates, whose addresses can be written in
  // several ways.
  account.domain = "::1";
  AudioCall caller(account);
  AudioCall callee(account);
  std::string offer, answer, error;
  ASSERT_TRUE(caller.make_offer("::1", 63, offer, error, false)) << error;
  ASSERT_TRUE(callee.answer_offer(offer, "::1", 64, answer, error)) << error;
  ASSERT_TRUE(callee.start_media(error)) << error;
  ASSERT_TRUE(caller.apply_final_answer(answer, error)) << error;
  ASSERT_TRUE(wait_for_ice(callee));
  std::string reoffer;
  ASSERT_TRUE(caller.make_reoffer(0, reoffer, error)) << error;
  // Guards the replacement below: if the offer wrote its candidate differently, the pattern would
  // change nothing and the cases would test an unaltered offer. The number is the standard
  // priority of a host candidate for component 1: 126 * 2^24 + 65535 * 2^8 + 255 = 2130706431.
  ASSERT_NE(reoffer.find(" UDP 2130706431 ::1 "), std::string::npos) << reoffer;
  struct Case {
    const char* address;
    bool same;
  } cases[] = {{"::1", true}, {"0:0:0:0:0:0:0:1", true}, {"0000::0001", true}, {"::2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // Accepts any priority, so the RTCP candidate, whose priority differs, is rewritten together
    // with the RTP one.
    const std::string written =
        std::regex_replace(reoffer, std::regex(" UDP ([0-9]+) ::1 "), std::string(" UDP $1 ") + c.address + " ");
    std::string reanswer;
    EXPECT_EQ(callee.answer_reoffer(written, false, reanswer, error), c.same) << error;
    if (!c.same) {
      EXPECT_EQ(error, "ICE transport changed; an ICE restart is required.");
    }
    // Done after accepted and refused offers alike, so that each case starts from the same settled
    // call.
    ASSERT_TRUE(callee.rollback_reinvite(error)) << error;
  }
  caller.reset();
  callee.reset();
}

// Video added by a re-offer and removed by the next: the sessions are
// reserved, activated on both sides, and destroyed again; audio stays.
TEST(AudioCallLoopback, VideoAddedAndRemovedByReoffers) {
  CallPair pair("sdes-video");
  std::string error;
  ASSERT_TRUE(pair.connect(error)) << error;
  EXPECT_EQ(pair.caller.video_session, nullptr);
  // The second pass builds on the first: it removes the video that the first has added, so the
  // order of the two values matters.
  for (const bool enable : {true, false}) {
    SCOPED_TRACE(enable ? "added" : "removed");
    std::string reoffer, reanswer;
    ASSERT_TRUE(pair.caller.make_video_offer(enable, false, reoffer, error)) << error;
    // Holds when video is being removed too. The peer has not agreed yet, so the session has to
    // survive until the answer is committed.
    EXPECT_NE(pair.caller.video_session, nullptr) << "kept until the answer comes";
    ASSERT_TRUE(pair.callee.answer_reoffer(reoffer, false, reanswer, error)) << error << reoffer;
    ASSERT_TRUE(pair.callee.reconfigure_media(error)) << error;
    ASSERT_TRUE(pair.caller.apply_answer(reanswer, error)) << error << reanswer;
    ASSERT_TRUE(pair.caller.reconfigure_media(error)) << error;
    for (AudioCall* call : {&pair.caller, &pair.callee}) {
      EXPECT_EQ(call->is_video_active(), enable);
      // After the commit on both sides the session exists exactly when video is on, so the removal
      // has really released it and not just stopped it.
      EXPECT_EQ(call->video_session != nullptr, enable);
      EXPECT_TRUE(call->audio_active);
    }
  }
  // The count is taken after video was removed. Further growth shows that audio is still flowing,
  // which the audio_active flag alone would not prove.
  const uint64_t before = rx_packets(32);
  EXPECT_TRUE(wait_until_more(32, before)) << stats(32);
}

// The text of the first m=video section of an SDP body, up to the next one.
std::string video_section_of(const std::string& sdp) {
  const size_t at = sdp.find("m=video ");
  if (at == std::string::npos) return "";
  const size_t next = sdp.find("\r\nm=", at);
  // The extra 2 keeps the section's own closing CRLF, so it can be appended to another SDP body
  // and still form whole lines.
  return sdp.substr(at, next == std::string::npos ? std::string::npos : next + 2 - at);
}

// Replaces the user name in the origin line. That is the one difference between the answers
// apply_answer refuses below and the same bodies it accepts, so the repair depends on the name.
std::string from_repaired_peer(const std::string& sdp) {
  // Only the origin line: a key's base64 may hold "o=" too.
  return std::regex_replace(sdp, std::regex("\r\no=[^ \r\n]+ "), "\r\no=FreeSWITCH ",
                            std::regex_constants::format_first_only);
}

// One PBX's answers: the added video section repeated, and a removed video
// stream answered as an active but inactive one. Other peers' answers of
// that shape are refused.
TEST(AudioCallLoopback, RepairsOfOnePeersVideoAnswers) {
  CallPair pair("sdes-video");
  std::string error;
  ASSERT_TRUE(pair.connect(error)) << error;
  std::string reoffer, reanswer;
  ASSERT_TRUE(pair.caller.make_video_offer(true, false, reoffer, error)) << error;
  ASSERT_TRUE(pair.callee.answer_reoffer(reoffer, false, reanswer, error)) << error;
  ASSERT_TRUE(pair.callee.reconfigure_media(error)) << error;
  const std::string video = video_section_of(reanswer);
  ASSERT_FALSE(video.empty()) << reanswer;
  const std::string doubled = reanswer + video;
  // The same section with another port, so it is no longer an exact repeat of the first.
  const std::string distinct = std::regex_replace(video, std::regex("^m=video [0-9]+"), "m=video 40000");
  // A refused answer leaves the re-offer open, so the same exchange can go on to two further
  // answers. The first refusal is for the repeated section from an ordinary peer, the second for a
  // section that differs, which even the recognised peer may not add.
  EXPECT_FALSE(pair.caller.apply_answer(doubled, error));
  EXPECT_FALSE(pair.caller.apply_answer(from_repaired_peer(reanswer + distinct), error));
  EXPECT_EQ(error, "SDP answer contains a distinct or unoffered video stream.");
  ASSERT_TRUE(pair.caller.apply_answer(from_repaired_peer(doubled), error)) << error;
  ASSERT_TRUE(pair.caller.reconfigure_media(error)) << error;
  EXPECT_TRUE(pair.caller.is_video_active());

  ASSERT_TRUE(pair.caller.make_video_offer(false, false, reoffer, error)) << error;
  ASSERT_TRUE(pair.callee.answer_reoffer(reoffer, false, reanswer, error)) << error;
  ASSERT_TRUE(pair.callee.reconfigure_media(error)) << error;
  // The stream stays in the answer with its port, marked inactive.
  std::string kept = video;
  kept = std::regex_replace(kept, std::regex("a=(sendrecv|sendonly|recvonly)\r\n"), "");
  kept += "a=inactive\r\n";
  // The audio part comes from the current answer; just the declined video section is exchanged for
  // the one that looks active.
  const std::string removed = reanswer.substr(0, reanswer.find("m=video ")) + kept;
  EXPECT_FALSE(pair.caller.apply_answer(removed, error));
  ASSERT_TRUE(pair.caller.apply_answer(from_repaired_peer(removed), error)) << error << removed;
  ASSERT_TRUE(pair.caller.reconfigure_media(error)) << error;
  EXPECT_FALSE(pair.caller.is_video_active());
  // The session is gone although the answer still named a port: our offer to remove the video
  // decides.
  EXPECT_EQ(pair.caller.video_session, nullptr);
  EXPECT_TRUE(pair.caller.audio_active);
}

// The last two hex digits of profile-level-id are ten times the H.264 level. In these cases an
// offered level under 30 is replaced by 40, hex 28: 42e01d is 29 and becomes 42e028, while 42e01e
// is 30 and stays. The profile digits keep their letter case. A missing parameter is appended,
// with a semicolon unless the text is empty or already ends in one. A value that is too short or
// not hex is passed through unchanged.
TEST(AnswerH264Fmtp, OurProfileLevelInTheAnswer) {
  const struct Case {
    const char* offered;
    const char* answered;
  } kCases[] = {
      {"", "profile-level-id=42e028"},
      {"packetization-mode=1", "packetization-mode=1;profile-level-id=42e028"},
      {"packetization-mode=1;", "packetization-mode=1;profile-level-id=42e028"},
      {"a=1", "a=1;profile-level-id=42e028"},
      {"packetization-mode=1;profile-level-id=42e00d", "packetization-mode=1;profile-level-id=42e028"},
      {"packetization-mode=1;profile-level-id=42E00D;level-asymmetry-allowed=1",
       "packetization-mode=1;profile-level-id=42E028;level-asymmetry-allowed=1"},
      {"packetization-mode=1;profile-level-id=42e01d", "packetization-mode=1;profile-level-id=42e028"},
      {"packetization-mode=1;profile-level-id=42e01e", "packetization-mode=1;profile-level-id=42e01e"},
      {"packetization-mode=1;profile-level-id=42e01f", "packetization-mode=1;profile-level-id=42e01f"},
      {"packetization-mode=1;profile-level-id=42e0", "packetization-mode=1;profile-level-id=42e0"},
      {"packetization-mode=1;profile-level-id=42e0zz", "packetization-mode=1;profile-level-id=42e0zz"},
  };
  for (const Case& c : kCases) EXPECT_EQ(answer_h264_fmtp(c.offered), c.answered) << c.offered;
}

// The fmtp line of the first m=video section.
std::string video_fmtp_of(const std::string& sdp) {
  const size_t video = sdp.find("m=video ");
  // Passes "not found" on when there is no video section, so that an audio fmtp line is not
  // returned in its place.
  const size_t at = video == std::string::npos ? video : sdp.find("a=fmtp:", video);
  if (at == std::string::npos) return "";
  return sdp.substr(at, sdp.find("\r\n", at) - at);
}

// Counts the video sections, declined ones included, since a section with port zero still occupies
// a place in the SDP.
size_t video_lines(const std::string& sdp) {
  size_t n = 0;
  for (size_t at = sdp.find("m=video "); at != std::string::npos; at = sdp.find("m=video ", at + 1)) ++n;
  return n;
}

// The answer to a video re-offer names our level where the offer's is too
// low for our pictures, and keeps a higher one.
TEST(AudioCallLoopback, VideoReanswerRaisesALowH264Level) {
  for (const std::string level : {"42e00d", "42e01f"}) {
    SCOPED_TRACE(level);
    CallPair pair("sdes-video");
    std::string error;
    ASSERT_TRUE(pair.connect(error)) << error;
    std::string reoffer, reanswer;
    ASSERT_TRUE(pair.caller.make_video_offer(true, false, reoffer, error)) << error;
    // Edits the text on its way to the callee; the caller's own state is untouched. For 42e01f the
    // replacement changes nothing, so that pass shows an ordinary offer being answered.
    reoffer = std::regex_replace(reoffer, std::regex("profile-level-id=42e01f"), "profile-level-id=" + level);
    ASSERT_TRUE(pair.callee.answer_reoffer(reoffer, false, reanswer, error)) << error;
    // 42e00d stands for level 13 and is raised to 42e028, 42e01f stands for level 31 and is
    // returned as offered. The other parameters come back in the offer's order.
    EXPECT_EQ(video_fmtp_of(reanswer),
              "a=fmtp:102 packetization-mode=1;profile-level-id=" + std::string(level == "42e00d" ? "42e028" : level) +
                  ";level-asymmetry-allowed=1")
        << reanswer;
  }
}

// After the peer's re-offer that carried a declined video stream, our own
// video offer puts video at that stream's place instead of adding another.
TEST(AudioCallLoopback, VideoOfferAfterADeclinedStreamTakesItsPlace) {
  CallPair pair("sdes-video");
  std::string error;
  ASSERT_TRUE(pair.connect(error)) << error;
  std::string reoffer, reanswer;
  // The callee makes this re-offer, so the caller learns of the declined section from the peer and
  // not from an offer of its own.
  ASSERT_TRUE(pair.callee.make_reoffer(0, reoffer, error)) << error;
  ASSERT_EQ(video_lines(reoffer), 1u) << reoffer;
  ASSERT_NE(reoffer.find("m=video 0 "), std::string::npos) << reoffer;
  ASSERT_TRUE(pair.caller.answer_reoffer(reoffer, false, reanswer, error)) << error;
  ASSERT_TRUE(pair.caller.reconfigure_media(error)) << error;
  ASSERT_TRUE(pair.callee.apply_answer(reanswer, error)) << error << reanswer;
  ASSERT_TRUE(pair.callee.reconfigure_media(error)) << error;

  ASSERT_TRUE(pair.caller.make_video_offer(true, false, reoffer, error)) << error;
  // Offer and answer match their sections by position, so a declined section is reused. A second
  // m=video line would leave the dead one in place and shift the new stream.
  EXPECT_EQ(video_lines(reoffer), 1u) << reoffer;
  EXPECT_EQ(reoffer.find("m=video 0 "), std::string::npos) << reoffer;
  ASSERT_TRUE(pair.callee.answer_reoffer(reoffer, false, reanswer, error)) << error << reoffer;
  ASSERT_TRUE(pair.callee.reconfigure_media(error)) << error;
  ASSERT_TRUE(pair.caller.apply_answer(reanswer, error)) << error << reanswer;
  ASSERT_TRUE(pair.caller.reconfigure_media(error)) << error;
  EXPECT_TRUE(pair.caller.is_video_active());
  EXPECT_TRUE(pair.callee.is_video_active());
}

// A video stream added by a re-offer on an ICE call runs over ICE too: the
// answer carries our video candidates and both sides start a video ICE
// session, the answerer in the role the offer's lite flag gives it.
TEST(AudioCallLoopback, VideoAddedByAReofferRunsOverIce) {
  // Plain RTP with ICE and video both enabled, a combination that account_with does not provide.
  storage::SipAccount account = account_with("ice");
  account.video_enabled = true;
  AudioCall caller(account);
  AudioCall callee(account);
  std::string offer, answer, error;
  ASSERT_TRUE(caller.make_offer("127.0.0.1", 65, offer, error, false)) << error;
  ASSERT_TRUE(callee.answer_offer(offer, "127.0.0.1", 66, answer, error)) << error;
  ASSERT_TRUE(callee.start_media(error)) << error;
  ASSERT_TRUE(caller.apply_final_answer(answer, error)) << error;
  ASSERT_TRUE(wait_for_ice(callee));
  ASSERT_TRUE(wait_for_ice(caller));

  std::string reoffer, reanswer;
  ASSERT_TRUE(caller.make_video_offer(true, false, reoffer, error)) << error;
  ASSERT_TRUE(callee.answer_reoffer(reoffer, false, reanswer, error)) << error << reoffer;
  const std::string video = video_section_of(reanswer);
  EXPECT_NE(video.find("a=ice-ufrag:"), std::string::npos) << reanswer;
  EXPECT_NE(video.find("a=candidate:"), std::string::npos) << reanswer;
  ASSERT_TRUE(callee.video_local_ice && callee.video_remote_ice);
  // What the callee holds as remote credentials must be the caller's local ones for video, not
  // those of the audio stream.
  EXPECT_EQ(callee.video_remote_ice->user_fragment, caller.video_local_ice->user_fragment);
  // The caller made the offer as a full ICE agent, so it controls and the answering side is
  // controlled.
  EXPECT_FALSE(callee.video_ice_controlling);
  ASSERT_TRUE(callee.reconfigure_media(error)) << error;
  ASSERT_TRUE(caller.apply_answer(reanswer, error)) << error << reanswer;
  ASSERT_TRUE(caller.reconfigure_media(error)) << error;
  for (AudioCall* call : {&caller, &callee}) {
    EXPECT_TRUE(call->is_video_active());
    ASSERT_NE(call->video_ice_thread, nullptr);
  }
  // Both sides share one deadline of 60 seconds. The loop gives up quietly, and the two checks
  // after it show which side did not reach state 2.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((caller.video_ice_thread->state.load() != 2 || callee.video_ice_thread->state.load() != 2) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(caller.video_ice_thread->state.load(), 2);
  EXPECT_EQ(callee.video_ice_thread->state.load(), 2);
  caller.reset();
  callee.reset();
}

// The snapshot holds what the re-offer may change, our video ICE role among
// it; our local ICE is not part of it.
TEST(AudioCallReinvite, RollbackRestoresTheSnapshotsMembersOnly) {
  // No media is ever prepared: the members are set by hand, so the test covers the snapshot's
  // contents alone. Each value is changed between saving and rolling back; what returns to
  // "before" belongs to the snapshot, and what stays at "after" does not.
  AudioCall call(account_with("sdes-video"));
  IceAttributes before, after;
  before.user_fragment = "before";
  after.user_fragment = "after";
  call.video_ice_controlling = true;
  call.video_local_ice = before;
  call.video_remote_ice = before;
  call.remote_video_address = "127.0.0.2";
  call.sdp_version = 4;
  call.save_reinvite_snapshot();
  call.video_ice_controlling = false;
  call.video_local_ice = after;
  call.video_remote_ice = after;
  call.remote_video_address = "127.0.0.3";
  call.sdp_version = 5;
  std::string error;
  ASSERT_TRUE(call.rollback_reinvite(error)) << error;
  EXPECT_TRUE(call.video_ice_controlling);
  ASSERT_TRUE(call.video_remote_ice);
  EXPECT_EQ(call.video_remote_ice->user_fragment, "before");
  ASSERT_TRUE(call.video_local_ice);
  EXPECT_EQ(call.video_local_ice->user_fragment, "after");
  EXPECT_EQ(call.remote_video_address, "127.0.0.2");
  EXPECT_EQ(call.sdp_version, 4u);
  // A rollback uses up its snapshot, so a later one cannot bring back these old values.
  EXPECT_FALSE(call.reinvite_snapshot);
}

// Asks for DTLS, with actpass leaving the choice of role to the answerer. The fingerprint belongs
// to no certificate used in the tests, because the offers are to be refused before any handshake.
const char* const kDtlsLines =
    "a=setup:actpass\r\n"
    "a=fingerprint:sha-256 "
    "85:99:F1:B7:3A:DE:31:60:86:98:CD:69:5E:E8:00:83:F6:AE:9A:F7:25:F1:3B:59:DB:7B:9B:99:B8:3C:78:B4\r\n";

// Our own SDES offer made DTLS-SRTP: its m=<type> line takes `profile`, its
// last section (that one here) the DTLS lines; the crypto lines stay.
std::string as_dtls(const std::string& sdp, const std::string& type, const std::string& profile) {
  // The port is kept and the other m= lines stay as they are. The DTLS lines go to the end of the
  // body, so they land in the right section only if the named type comes last.
  return std::regex_replace(sdp, std::regex("m=" + type + " ([0-9]+) RTP/SAVP "), "m=" + type + " $1 " + profile + " ") +
         kDtlsLines;
}

// A DTLS-SRTP offer is refused whole, first offer or re-offer, with ICE on
// or off: answering it would decline its audio, or send it SDES-SRTP.
TEST(AudioCallLoopback, DtlsOffersAreRefused) {
  for (const bool ice : {false, true}) {
    for (const std::string profile : {"UDP/TLS/RTP/SAVP", "UDP/TLS/RTP/SAVPF"}) {
      SCOPED_TRACE(profile + (ice ? " with ICE" : " without ICE"));
      storage::SipAccount account = account_with("sdes");
      account.ice_enabled = ice;
      AudioCall caller(account);
      AudioCall callee(account);
      std::string offer, answer, error;
      ASSERT_TRUE(caller.make_offer("127.0.0.1", 81, offer, error, false)) << error;
      // The offer still holds valid crypto lines, so an answerer that looked just for SDES would
      // accept it. The full sentence makes sure that it is refused because of DTLS.
      EXPECT_FALSE(callee.answer_offer(as_dtls(offer, "audio", profile), "127.0.0.1", 82, answer, error)) << answer;
      EXPECT_EQ(error, "DTLS is outside the owned RTP/SDES media profile.");
      EXPECT_EQ(callee.audio_session, nullptr);

      // The same callee then takes the unaltered offer, which shows that the refusal left nothing
      // behind that blocks the call.
      ASSERT_TRUE(callee.answer_offer(offer, "127.0.0.1", 82, answer, error)) << error;
      ASSERT_TRUE(callee.start_media(error)) << error;
      ASSERT_TRUE(caller.apply_final_answer(answer, error)) << error;
      if (ice) {
        // Asked just for the ICE passes, since wait_for_ice returns false for a call without an
        // ICE thread.
        ASSERT_TRUE(wait_for_ice(callee));
      }
      std::string reoffer, reanswer;
      ASSERT_TRUE(caller.make_reoffer(0, reoffer, error)) << error;
      EXPECT_FALSE(callee.answer_reoffer(as_dtls(reoffer, "audio", profile), false, reanswer, error)) << reanswer;
      EXPECT_EQ(error, "DTLS is outside the owned RTP/SDES media profile.");
      // After the rollback the untouched re-offer has to be accepted, so the refusal did not spoil
      // the running call.
      ASSERT_TRUE(callee.rollback_reinvite(error)) << error;
      EXPECT_TRUE(callee.answer_reoffer(reoffer, false, reanswer, error)) << error;
    }
  }
}

// The same for a video stream added by a re-offer.
TEST(AudioCallLoopback, DtlsVideoReofferIsRefused) {
  CallPair pair("sdes-video");
  std::string error;
  ASSERT_TRUE(pair.connect(error)) << error;
  std::string reoffer, reanswer;
  ASSERT_TRUE(pair.caller.make_video_offer(true, false, reoffer, error)) << error;
  // The video section is the last one in this re-offer, so the appended DTLS lines belong to it
  // and the audio section remains plain SDES. One such section is enough to refuse the whole
  // re-offer.
  EXPECT_FALSE(pair.callee.answer_reoffer(as_dtls(reoffer, "video", "UDP/TLS/RTP/SAVPF"), false, reanswer, error))
      << reanswer;
  EXPECT_EQ(error, "DTLS is outside the owned RTP/SDES media profile.");
  ASSERT_TRUE(pair.callee.rollback_reinvite(error)) << error;
  EXPECT_TRUE(pair.callee.answer_reoffer(reoffer, false, reanswer, error)) << error;
}

// STUN against coturn: the offer carries the mapped address of both RTP
// and RTCP (on loopback: our own sockets), and the call runs on it; a STUN
// server that does not answer fails the offer with its sentence.
TEST(AudioCallStun, OfferCarriesTheMappingAndTheCallRuns) {
  testing::Coturn coturn;
  std::string error;
  ASSERT_TRUE(coturn.start(error)) << error;
  storage::SipAccount stun = account_with("plain");
  stun.stun_enabled = true;
  stun.stun_server = "127.0.0.1:" + std::to_string(coturn.port());
  // Just the caller uses STUN; the callee sees an ordinary address and port in the offer.
  AudioCall caller(stun);
  AudioCall callee(account_with("plain"));
  std::string offer, answer;
  ASSERT_TRUE(caller.make_offer("127.0.0.1", 71, offer, error, false)) << error;
  // There is no address translation on loopback, so the mapped ports must equal the caller's own
  // socket ports. That makes the expected line exact.
  EXPECT_NE(offer.find("m=audio " + std::to_string(caller.audio_rtp_port) + " RTP/AVP"), std::string::npos) << offer;
  EXPECT_NE(offer.find("a=rtcp:" + std::to_string(caller.audio_rtcp_port) + " IN IP4 127.0.0.1\r\n"),
            std::string::npos)
      << offer;
  // One mapping for RTP and one for RTCP.
  EXPECT_EQ(caller.stun_mappings.size(), 2u);
  ASSERT_TRUE(callee.answer_offer(offer, "127.0.0.1", 72, answer, error)) << error;
  ASSERT_TRUE(callee.start_media(error)) << error;
  ASSERT_TRUE(caller.apply_final_answer(answer, error)) << error;
  EXPECT_TRUE(wait_for_packets(71)) << stats(71);
  EXPECT_TRUE(wait_for_packets(72)) << stats(72);
  caller.reset();
  callee.reset();

  storage::SipAccount silent = stun;
  // A port that was found free has no server behind it, so the request gets no reply. The account
  // is otherwise the one that worked above, which leaves the silence as the cause of the failure.
  silent.stun_server = "127.0.0.1:" + std::to_string(testing::free_port());
  AudioCall unanswered(silent);
  EXPECT_FALSE(unanswered.make_offer("127.0.0.1", 73, offer, error, false));
  EXPECT_EQ(error, "Unable to discover the media address using the configured STUN server.");
}

// Forked early answers: a second early answer that fails leaves the first in
// force (RTP flows on), and a final answer from another callee reconfigures
// the call toward it with its codec.
TEST(AudioCallLoopback, EarlyAnswersAndADifferingFinalAnswer) {
  AudioCall caller(account_with("plain"));
  AudioCall first(account_with("plain"));
  storage::SipAccount pcmu_only = account_with("plain");
  // Limits the second callee to PCMU, so its final answer differs from the first callee's opus in
  // codec as well as in port.
  pcmu_only.wifi_audio_codecs = {"PCMU"};
  AudioCall second(pcmu_only);
  std::string offer, early, final_answer, error;
  ASSERT_TRUE(caller.make_offer("127.0.0.1", 41, offer, error, false)) << error;
  ASSERT_TRUE(first.answer_offer(offer, "127.0.0.1", 42, early, error)) << error;
  ASSERT_TRUE(first.start_media(error)) << error;
  // An early answer already starts the caller's media, before any final answer has come.
  ASSERT_TRUE(caller.apply_early_answer(early, error)) << error;
  EXPECT_EQ(caller.audio_config.audio_codec, 2u);
  // Kept to show that the failed early answer below does not redirect the call.
  const uint16_t first_port = caller.audio_config.remote_rtp_port;
  ASSERT_TRUE(wait_for_packets(41)) << stats(41);

  const std::string unoffered = std::regex_replace(early, std::regex("RTP/AVP [0-9 ]+"), "RTP/AVP 18");
  EXPECT_FALSE(caller.apply_early_answer(unoffered + "a=rtpmap:18 G729/8000\r\n", error));
  EXPECT_EQ(caller.audio_config.audio_codec, 2u);
  EXPECT_EQ(caller.audio_config.remote_rtp_port, first_port);
  EXPECT_TRUE(caller.audio_active);
  const uint64_t before = rx_packets(42);
  // Counted at the first callee, so it shows that the caller goes on sending to it after the
  // refused answer.
  EXPECT_TRUE(wait_until_more(42, before)) << stats(42);

  // Answers the original offer, as a second phone would that was rung by the same call.
  ASSERT_TRUE(second.answer_offer(offer, "127.0.0.1", 43, final_answer, error)) << error;
  ASSERT_TRUE(second.start_media(error)) << error;
  ASSERT_TRUE(caller.apply_final_answer(final_answer, error)) << error;
  EXPECT_EQ(caller.audio_config.audio_codec, 0u);
  // The codec is now 0 for PCMU, and the media goes to the second callee's port and no longer to
  // the first one's.
  EXPECT_EQ(caller.audio_config.remote_rtp_port, second.audio_rtp_port);
  // Once a final answer is in force, the remembered early one must not be used again.
  EXPECT_TRUE(caller.early_answer_sdp.empty());
  EXPECT_TRUE(wait_for_packets(43)) << stats(43);
}

// A peer's answer to our re-offer that brings back static payload types its
// own offer listed: they are taken out and the call keeps its codec; an
// unoffered dynamic or unknown type still fails the answer.
TEST(AudioCallLoopback, ReofferAnswerWithStaticPayloadsAddedBack) {
  CallPair pair("plain");
  std::string error;
  ASSERT_TRUE(pair.connect(error)) << error;
  std::string reoffer, reanswer;
  ASSERT_TRUE(pair.callee.make_reoffer(0, reoffer, error)) << error;
  // The re-offer keeps only the chosen codec and its telephone event.
  ASSERT_NE(reoffer.find("RTP/AVP 111 100\r\n"), std::string::npos) << reoffer;
  ASSERT_TRUE(pair.caller.answer_reoffer(reoffer, false, reanswer, error)) << error << reoffer;
  ASSERT_TRUE(pair.caller.reconfigure_media(error)) << error;
  struct Case {
    const char* name;
    const char* formats;
    const char* maps;
    bool ok;
  } cases[] = {
      {"PCMU and G.722 added back", " 0 9", "a=rtpmap:0 PCMU/8000\r\na=rtpmap:9 G722/8000\r\n", true},
      {"G.729 added", " 18", "a=rtpmap:18 G729/8000\r\n", false},
      {"a dynamic type added", " 96", "a=rtpmap:96 speex/8000\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Matches up to the last digit of the format list, so the additions go before the line end:
    // "RTP/AVP 111 100" with " 0 9" becomes "RTP/AVP 111 100 0 9". The mappings can be appended to
    // the body because audio is the last section.
    std::string added = std::regex_replace(reanswer, std::regex("(m=audio [0-9]+ RTP/AVP [0-9 ]*[0-9])"),
                                           std::string("$1") + c.formats);
    added += c.maps;
    std::string apply_error;
    EXPECT_EQ(pair.callee.apply_answer(added, apply_error), c.ok) << apply_error << "\n" << added;
    if (c.ok) {
      // Codec 2 is opus: the types that were added back have no influence on what the call uses.
      EXPECT_EQ(pair.callee.audio_config.audio_codec, 2u);
      ASSERT_TRUE(pair.callee.reconfigure_media(apply_error)) << apply_error;
    }
  }
}

}  // namespace
}  // namespace quillon::media

namespace quillon::media {
namespace {

// Asks for the size first, with a null buffer, and then fetches the text. The reported size counts
// the closing null, which the resize removes so that it does not become part of the string.
std::string security_json(int32_t id) {
  const size_t size = qv_owned_media_copy_security_json(id, nullptr, 0);
  std::string text(size, '\0');
  qv_owned_media_copy_security_json(id, text.data(), size);
  text.resize(size - 1);
  return text;
}

// Returns the text between the quotes after the key, or an empty string if the key is missing. The
// marker includes an opening quote, so it finds string values alone; a flag such as
// "zrtpVerified":true has to be searched for in the text itself.
std::string json_text(const std::string& json, const std::string& key) {
  const std::string marker = "\"" + key + "\":\"";
  const size_t at = json.find(marker);
  if (at == std::string::npos) return "";
  const size_t from = at + marker.size();
  return json.substr(from, json.find('"', from) - from);
}

// The condition is tested at least once and before each look at the clock, so one that already
// holds succeeds even with a timeout of zero.
template <typename Predicate>
bool wait_until(Predicate done, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The caller names the cache file, so the two sides of a call can have separate caches that last
// over several calls.
storage::SipAccount zrtp_account(const std::filesystem::path& file) {
  storage::SipAccount a;
  a.domain = "127.0.0.1";
  a.encrypt_audio = true;
  a.media_key_exchange = "ZRTP";
  a.zrtp_cache_path = file.string();
  return a;
}

// The second call between the same two keeps the first's verification
// (the ZID caches remember it), but the first call's code is out of date
// there: withdrawing with it is refused and changes nothing.
TEST(AudioCallZrtp, OneSasVerifiedOnceAnOutdatedCodeRefusedAndAnAlteredHashFailsHealth) {
  quillon::testing::TempDir dir("quillon-call-zrtp");
  std::string first_sas;
  // Round 0 verifies the code by hand, round 1 relies on what the caches remember, and round 2
  // tampers with the hash.
  for (int round = 0; round < 3; ++round) {
    // Each side keeps its own file through all rounds. New call objects on the old files are what
    // makes the later rounds calls between parties that already know each other.
    AudioCall caller(zrtp_account(dir.path() / "a.zid"));
    AudioCall callee(zrtp_account(dir.path() / "b.zid"));
    // New ids in each round: 41 and 42, then 43 and 44, then 45 and 46.
    const int32_t a = 41 + round * 2, b = 42 + round * 2;
    std::string offer, answer, error;
    ASSERT_TRUE(caller.make_offer("127.0.0.1", a, offer, error, false)) << error;
    if (round == 2) {
      // The hash the callee checks the caller's Hello against is altered.
      const size_t at = offer.find("a=zrtp-hash:");
      ASSERT_NE(at, std::string::npos);
      const size_t end = offer.find('\r', at);
      // Changes the last hex digit to another one, so the line keeps its length and alphabet and
      // the hash is wrong in value only.
      offer[end - 1] = offer[end - 1] == '0' ? '1' : '0';
    }
    // Succeeds in round 2 as well, because the altered hash can be compared only when the caller's
    // Hello arrives in the media stream. The mismatch therefore shows up later, in
    // check_media_health.
    ASSERT_TRUE(callee.answer_offer(offer, "127.0.0.1", b, answer, error)) << error;
    ASSERT_TRUE(callee.start_media(error)) << error;
    ASSERT_TRUE(caller.apply_final_answer(answer, error)) << error;
    if (round == 2) {
      EXPECT_TRUE(wait_until([&] { return !callee.check_media_health(error); }, std::chrono::seconds(20)));
      EXPECT_EQ(error, "ZRTP Hello hash does not match SDP");
      continue;
    }
    // The code appears when the ZRTP exchange has finished, at a different moment on each side, so
    // both have to be waited for.
    ASSERT_TRUE(wait_until([&] { return !json_text(security_json(a), "zrtpSas").empty() &&
                                        !json_text(security_json(b), "zrtpSas").empty(); },
                           std::chrono::seconds(20)))
        << security_json(a) << " " << security_json(b);
    const std::string sas = json_text(security_json(a), "zrtpSas");
    // Equal codes on both sides show that they agreed on the same secret, which is what two people
    // compare by reading the code aloud.
    EXPECT_EQ(json_text(security_json(b), "zrtpSas"), sas);
    EXPECT_TRUE(caller.check_media_health(error)) << error;
    if (round == 0) {
      first_sas = sas;
      // The last argument 1 marks the code as verified. Both sides do so, since each one records
      // it in its own cache.
      EXPECT_EQ(qv_owned_media_verify_zrtp_sas(a, sas.c_str(), 1), 0);
      EXPECT_EQ(qv_owned_media_verify_zrtp_sas(b, sas.c_str(), 1), 0);
    } else if (sas != first_sas) {  // fresh DH values: equal one time in 2^20
      // The argument 0 withdraws the verification. The code of round 0 no longer matches this
      // call, so the request is refused with -604.
      EXPECT_EQ(qv_owned_media_verify_zrtp_sas(a, first_sas.c_str(), 0), -604);
    }
    // In round 0 the flag comes from the calls above. In round 1 nothing has verified the code, so
    // the flag must come from the cache, and it must still be set after the refused withdrawal.
    EXPECT_NE(security_json(a).find("\"zrtpVerified\":true"), std::string::npos) << round << security_json(a);
  }
}

}  // namespace
}  // namespace quillon::media
