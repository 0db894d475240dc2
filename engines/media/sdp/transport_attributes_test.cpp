/*
 * Exercises reading, writing and building the transport attributes of an SDP section, plus the
 * candidate list they use. Reading tests pass text fragments to `read`, which joins them into one
 * description, parses it and hands its first section to parse_transport_attributes. Refusals are
 * tables of rows run through `read_error`, where an empty string means the input was accepted.
 * Writer tests start from a MediaDescription filled by hand and either compare the resulting lines
 * or read them back. Tests share only the constants and helpers below, so their order does not
 * matter.
 */
#include "engines/media/sdp/transport_attributes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillon::media {
namespace {

// Stops after the `t=` line so that session attribute lines can be appended directly, followed by
// the `m=` line. Every fragment joined to it has to bring its own CRLF.
constexpr std::string_view kHead = "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nt=0 0\r\n";
// The shortest pair that is accepted: a user fragment of 4 characters and a password of 22.
constexpr std::string_view kCredentials = "a=ice-ufrag:abcd\r\na=ice-pwd:0123456789abcdefghijkl\r\n";
// Has no credentials of its own, so on its own it must be refused.
constexpr std::string_view kHost = "a=candidate:1 1 UDP 2130706431 192.0.2.1 5000 typ host\r\n";

// A parse failure is recorded with EXPECT because ASSERT cannot be used in a function that returns
// a value. The description is then returned as it is, so callers must not count on it having a
// section.
SessionDescription parse(std::string_view text) {
  SessionDescription sdp;
  std::string error;
  EXPECT_TRUE(parse_session_description(text, sdp, error, kSdpLimits)) << error << "\n" << text;
  return sdp;
}

// Reads the first section of `session` + `m=` + `section`.
bool read(std::string_view session_lines, std::string_view media_line, std::string_view section,
          TransportAttributes& out, std::string& error) {
  // Session lines have to come before `media_line`: an attribute after an `m=` line belongs to
  // that section, not to the session.
  const SessionDescription sdp = parse(std::string(kHead) + std::string(session_lines) +
                                       std::string(media_line) + std::string(section));
  // Keeps `media[0]` in range when the text did not parse; `parse` has already marked the test as
  // failed by then.
  if (sdp.media.empty()) return false;
  return parse_transport_attributes(sdp, sdp.media[0], out, error);
}

// Turns the outcome into one string so that good and bad rows share a comparison. The attributes
// read are dropped, so tests that look at values call `read` themselves. The argument order
// differs from `read`: the section comes first, since most rows vary nothing else.
std::string read_error(std::string_view section, std::string_view media_line = "m=audio 5000 RTP/AVP 0\r\n",
                       std::string_view session_lines = "") {
  TransportAttributes out;
  std::string error;
  if (read(session_lines, media_line, section, out, error)) return "";
  return error;
}

// Each line gets its own foundation and port, so no two candidates are equal: n = 64 gives
// foundations 0 to 63 and ports 1000 to 1063, all valid.
std::string candidates(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    text += "a=candidate:" + std::to_string(i) + " 1 UDP 1 192.0.2.1 " + std::to_string(1000 + i) +
            " typ host\r\n";
  }
  return text;
}

// Credentials and `ice-lite` sit on the session, everything else in the section, so the result is
// right only if both levels are combined.
TEST(TransportAttributes, ReadsIceWithSessionCredentials) {
  TransportAttributes out;
  // Starts non-empty so that the later comparison with "" shows that a successful read clears the
  // error.
  std::string error = "stale";
  // The lines also probe what must be tolerated: `udp` in lower case, `trickle` as the second of
  // two options, an extension pair that is not kept (`ufrag x`), and the largest priority and
  // port, 4294967295 and 65535.
  ASSERT_TRUE(read(
      "a=ice-ufrag:sessionufrag\r\na=ice-pwd:sessionpasswordsessionpw\r\na=ice-lite\r\n",
      "m=audio 5000 RTP/AVP 0\r\n",
      "a=rtcp-mux\r\na=ice-options:rtp+ecn trickle\r\na=end-of-candidates\r\n"
      "a=candidate:Ff1 1 udp 1 2001:db8::1 5000 typ srflx raddr 10.0.0.1 rport 9 ufrag x\r\n"
      "a=candidate:2 2 UDP 4294967295 192.0.2.1 65535 typ host raddr 192.0.2.1 rport 1\r\n",
      out, error))
      << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(out.profile, "RTP/AVP");
  EXPECT_TRUE(out.rtcp_mux);
  ASSERT_TRUE(out.ice);
  EXPECT_EQ(out.ice->user_fragment, "sessionufrag");
  EXPECT_EQ(out.ice->password, "sessionpasswordsessionpw");
  EXPECT_TRUE(out.ice->ice_lite);
  EXPECT_TRUE(out.ice->trickle);
  EXPECT_TRUE(out.ice->end_of_candidates);
  ASSERT_EQ(out.ice->candidates.size(), 2u);
  // Aggregate order is that of the struct, not of the SDP line: four texts first, then component,
  // priority, port and related port. Here `1, 1, 5000, 9` means component 1, priority 1, port 5000
  // and related port 9.
  EXPECT_EQ(out.ice->candidates[0],
            (IceCandidate{"Ff1", "2001:db8::1", "srflx", "10.0.0.1", 1, 1, 5000, 9}));
  // A host candidate may carry a related endpoint too, and it is kept.
  EXPECT_EQ(out.ice->candidates[1],
            (IceCandidate{"2", "192.0.2.1", "host", "192.0.2.1", 2, 4294967295u, 65535, 1}));
  EXPECT_FALSE(out.dtls);
}

TEST(TransportAttributes, SectionCredentialsWinOverSession) {
  TransportAttributes out;
  std::string error;
  // Both levels hold a complete pair. The two values of the section must win together, as a user
  // fragment from one level with the password of the other would not match.
  ASSERT_TRUE(read("a=ice-ufrag:sess\r\na=ice-pwd:sessionpasswordsessionpw\r\n",
                   "m=audio 5000 RTP/AVP 0\r\n",
                   "a=ice-ufrag:mine\r\na=ice-pwd:minepasswordminepasswd\r\n", out, error))
      << error;
  EXPECT_EQ(out.ice->user_fragment, "mine");
  EXPECT_EQ(out.ice->password, "minepasswordminepasswd");
  // Credentials alone are enough to make `ice` present; candidates are not required.
  EXPECT_TRUE(out.ice->candidates.empty());
  // Reads into the same `out`, which still holds ICE from the read above, so a result merged into
  // old values instead of replacing them would be noticed.
  ASSERT_TRUE(read("", "m=audio 5000 RTP/AVP 0\r\n", "", out, error));
  EXPECT_FALSE(out.ice);
  EXPECT_FALSE(out.rtcp_mux);
}

TEST(TransportAttributes, RefusesBadIce) {
  // Each bad text breaks one limit by a single character while its partner stays valid, so the
  // error can have only one cause. Here the user fragment has 3 characters and the password 22.
  const std::string ufrag3 = "a=ice-ufrag:abc\r\na=ice-pwd:0123456789abcdefghijkl\r\n";
  const std::string pwd21 = "a=ice-ufrag:abcd\r\na=ice-pwd:0123456789abcdefghijk\r\n";
  const std::string long_ufrag =
      "a=ice-ufrag:" + std::string(257, 'u') + "\r\na=ice-pwd:0123456789abcdefghijkl\r\n";
  const std::string long_pwd = "a=ice-ufrag:abcd\r\na=ice-pwd:" + std::string(257, 'p') + "\r\n";
  // Exactly at the upper limit, and well past the 31 and 39 characters that IceAttributes holds in
  // place, so longer storage is covered as well.
  const std::string max_lengths =
      "a=ice-ufrag:" + std::string(256, 'u') + "\r\na=ice-pwd:" + std::string(256, 'p') + "\r\n";
  const std::string creds(kCredentials);
  // Errors are compared as exact text, so rewording one in the parser means changing the rows
  // here. Rows are shaped to reach one rule: "raddr without rport" ends in `x y`, which keeps the
  // token count even at 12, so it fails for the absent port and not for an unpaired token as "9
  // tokens" does. "end with value" has a colon with nothing after it, which still counts as a
  // value.
  const struct Case {
    const char* name;
    std::string section;
    const char* error;
  } kCases[] = {
      {"4 and 22 bytes", creds, ""},
      {"256 bytes", max_lengths, ""},
      {"64 candidates", creds + candidates(64), ""},
      {"rtcp-mux with value", "a=rtcp-mux:1\r\n", "rtcp-mux must be valueless."},
      {"password alone", "a=ice-pwd:0123456789abcdefghijkl\r\n",
       "Invalid or incomplete ICE credentials."},
      {"candidate alone", std::string(kHost), "Invalid or incomplete ICE credentials."},
      {"ice-lite alone", "a=ice-lite\r\n", "ICE flags without credentials."},
      {"options alone", "a=ice-options:trickle\r\n", "ICE flags without credentials."},
      {"end alone", "a=end-of-candidates\r\n", "ICE flags without credentials."},
      {"no password", "a=ice-ufrag:abcd\r\n", "Invalid or incomplete ICE credentials."},
      {"ufrag without value", "a=ice-ufrag\r\na=ice-pwd:0123456789abcdefghijkl\r\n",
       "Invalid or incomplete ICE credentials."},
      {"3-byte ufrag", ufrag3, "Invalid or incomplete ICE credentials."},
      {"21-byte password", pwd21, "Invalid or incomplete ICE credentials."},
      {"257-byte ufrag", long_ufrag, "Invalid or incomplete ICE credentials."},
      {"257-byte password", long_pwd, "Invalid or incomplete ICE credentials."},
      {"ufrag not a token", "a=ice-ufrag:ab/cd\r\na=ice-pwd:0123456789abcdefghijkl\r\n",
       "Invalid or incomplete ICE credentials."},
      {"ice-lite with value", creds + "a=ice-lite:yes\r\n", "Invalid ICE flag value."},
      {"end with value", creds + "a=end-of-candidates:\r\n", "Invalid ICE flag value."},
      {"options without value", creds + "a=ice-options\r\n", "Empty ICE options."},
      {"65 candidates", creds + candidates(65), "Too many ICE candidates."},
      {"empty candidate", creds + "a=candidate\r\n", "Empty ICE candidate."},
      {"7 tokens", creds + "a=candidate:1 1 UDP 1 192.0.2.1 5000 typ\r\n", "Invalid ICE candidate."},
      {"9 tokens", creds + "a=candidate:1 1 UDP 1 192.0.2.1 5000 typ host x\r\n",
       "Invalid ICE candidate."},
      {"component 0", creds + "a=candidate:1 0 UDP 1 192.0.2.1 5000 typ host\r\n",
       "Invalid ICE candidate."},
      {"component 257", creds + "a=candidate:1 257 UDP 1 192.0.2.1 5000 typ host\r\n",
       "Invalid ICE candidate."},
      {"TCP", creds + "a=candidate:1 1 TCP 1 192.0.2.1 5000 typ host\r\n",
       "Invalid ICE candidate."},
      {"priority 0", creds + "a=candidate:1 1 UDP 0 192.0.2.1 5000 typ host\r\n",
       "Invalid ICE candidate."},
      {"port 0", creds + "a=candidate:1 1 UDP 1 192.0.2.1 0 typ host\r\n",
       "Invalid ICE candidate."},
      {"no typ", creds + "a=candidate:1 1 UDP 1 192.0.2.1 5000 type host\r\n",
       "Invalid ICE candidate."},
      {"upper-case type", creds + "a=candidate:1 1 UDP 1 192.0.2.1 5000 typ HOST\r\n",
       "Invalid ICE candidate."},
      {"foundation not a token", creds + "a=candidate:a/b 1 UDP 1 192.0.2.1 5000 typ host\r\n",
       "Invalid ICE candidate."},
      {"host name", creds + "a=candidate:1 1 UDP 1 peer.example.com 5000 typ host\r\n",
       "ICE candidate requires an IP address."},
      {"repeated extension",
       creds + "a=candidate:1 1 UDP 1 192.0.2.1 5000 typ host generation 0 generation 1\r\n",
       "Duplicate ICE extension."},
      {"rport 0",
       creds + "a=candidate:1 1 UDP 1 192.0.2.1 5000 typ srflx raddr 192.0.2.2 rport 0\r\n",
       "Invalid related ICE port."},
      {"srflx without related",
       creds + "a=candidate:1 1 UDP 1 192.0.2.1 5000 typ srflx\r\n",
       "Incomplete related ICE endpoint."},
      {"raddr without rport",
       creds + "a=candidate:1 1 UDP 1 192.0.2.1 5000 typ host raddr 192.0.2.2 x y\r\n",
       "Incomplete related ICE endpoint."},
      {"host raddr not literal",
       creds + "a=candidate:1 1 UDP 1 192.0.2.1 5000 typ relay raddr turn.example rport 3\r\n",
       "Invalid related ICE address."},
      {"two ufrags in one section", creds + "a=ice-ufrag:efgh\r\n",
       "Duplicate transport attribute."},
      {"two rtcp-mux", "a=rtcp-mux\r\na=rtcp-mux\r\n", "Duplicate transport attribute."},
      // The duplicate is reported only once the other rules pass.
      {"duplicate after a bad candidate",
       creds + "a=ice-pwd:0123456789abcdefghijkl\r\na=candidate:1 1 UDP 1 x 5000 typ host\r\n",
       "ICE candidate requires an IP address."},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed name tells which row
  // failed.
  for (const auto& c : kCases) {
    EXPECT_EQ(read_error(c.section), c.error) << c.name;
  }
  // One on the session and one in the section is no duplicate.
  EXPECT_EQ(read_error(creds, "m=audio 5000 RTP/AVP 0\r\n", "a=ice-ufrag:wxyz\r\na=rtcp-mux\r\n"),
            "");
}

TEST(TransportAttributes, ReadsAndChecksDtls) {
  // 32 bytes in lower case except for the last, `B4`, so the digits of both cases must be
  // accepted. That last byte is checked again below, which shows that the digest is read to its
  // end.
  const std::string sha256 =
      "a=fingerprint:sha-256 "
      "85:99:f1:b7:3a:de:31:60:86:98:cd:69:5e:e8:00:83:f6:ae:9a:f7:25:f1:3b:59:db:7b:9b:99:b8:3c:78:B4\r\n";
  // The hash name is in upper case on purpose: the parsed map must hold it as "sha-1". The
  // "repeated hash" row relies on this too. It joins this line with one spelled `sha-1`, and
  // `substr(20)` cuts off the 20 characters of `a=fingerprint:SHA-1 ` to reuse the digest and its
  // CRLF.
  const std::string sha1 =
      "a=fingerprint:SHA-1 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33\r\n";
  const std::string setup = "a=setup:actpass\r\n";
  // The protocol in `media_line` decides how strict the reader is. RTP/AVP and RTP/AVPF ignore
  // even broken DTLS lines, RTP/SAVP takes them or goes without, and UDP/TLS needs both a setup
  // role and a fingerprint. For the "31 bytes" row, 31 pairs of digits with 30 separators make 31
  // * 3 - 1 = 92 characters. They hold no colon, yet the length error is expected, so length is
  // checked before the digits.
  const struct Case {
    const char* name;
    std::string media_line;
    std::string section;
    const char* error;
  } kCases[] = {
      {"plain ignores dtls", "m=audio 1 RTP/AVP 0\r\n", "a=setup:bogus\r\na=fingerprint\r\n", ""},
      {"plain feedback ignores dtls", "m=audio 1 RTP/AVPF 0\r\n", "a=fingerprint\r\n", ""},
      {"sdes with dtls", "m=audio 1 RTP/SAVP 0\r\n", setup + sha256, ""},
      {"sdes without dtls", "m=audio 1 RTP/SAVP 0\r\n", "", ""},
      {"udp/tls without dtls", "m=audio 1 UDP/TLS/RTP/SAVPF 0\r\n", "",
       "Incomplete DTLS attributes."},
      {"fingerprint without setup", "m=audio 1 UDP/TLS/RTP/SAVP 0\r\n", sha256,
       "Incomplete DTLS attributes."},
      {"setup without value", "m=audio 1 UDP/TLS/RTP/SAVP 0\r\n", "a=setup\r\n" + sha256,
       "Incomplete DTLS attributes."},
      {"unknown role", "m=audio 1 UDP/TLS/RTP/SAVP 0\r\n", "a=setup:ACTIVE\r\n" + sha256,
       "Incomplete DTLS attributes."},
      {"setup without fingerprint", "m=audio 1 UDP/TLS/RTP/SAVP 0\r\n", setup,
       "Incomplete DTLS attributes."},
      {"empty fingerprint", "m=audio 1 UDP/TLS/RTP/SAVP 0\r\n", setup + "a=fingerprint\r\n",
       "Empty DTLS fingerprint."},
      {"one token", "m=audio 1 UDP/TLS/RTP/SAVP 0\r\n", setup + "a=fingerprint:sha-256\r\n",
       "Malformed DTLS fingerprint."},
      {"31 bytes", "m=audio 1 UDP/TLS/RTP/SAVP 0\r\n",
       setup + "a=fingerprint:sha-256 " + std::string(92, 'a') + "\r\n",
       "Invalid DTLS fingerprint length."},
      {"unknown hash", "m=audio 1 UDP/TLS/RTP/SAVP 0\r\n",
       setup + "a=fingerprint:md5 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n",
       "Invalid DTLS fingerprint length."},
      {"bad digit", "m=audio 1 UDP/TLS/RTP/SAVP 0\r\n",
       setup + "a=fingerprint:sha-1 0g:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33\r\n",
       "Invalid DTLS fingerprint hex."},
      {"bad separator", "m=audio 1 UDP/TLS/RTP/SAVP 0\r\n",
       setup + "a=fingerprint:sha-1 00-11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33\r\n",
       "Invalid DTLS fingerprint hex."},
      {"repeated hash", "m=audio 1 UDP/TLS/RTP/SAVP 0\r\n",
       setup + sha1 + "a=fingerprint:sha-1 " + std::string(sha1.substr(20)),
       "Duplicate DTLS fingerprint algorithm."},
      {"two setups", "m=audio 1 UDP/TLS/RTP/SAVP 0\r\n", setup + setup + sha256,
       "Duplicate transport attribute."},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(read_error(c.section, c.media_line), c.error) << c.name;
  }

  TransportAttributes out;
  std::string error;
  // The session offers a setup role and a SHA-256 fingerprint, the section only a SHA-1 one. The
  // role is inherited because the section has none, while the fingerprints are taken as a whole
  // set from one level.
  ASSERT_TRUE(read(setup + sha256, "m=audio 1 UDP/TLS/RTP/SAVPF 0\r\n", sha1, out, error)) << error;
  ASSERT_TRUE(out.dtls);
  EXPECT_EQ(out.dtls->setup_role, "actpass");
  // The section's fingerprints replace the session's.
  ASSERT_EQ(out.dtls->fingerprints.size(), 1u);
  // `at` throws when the lower-case key is absent, which fails the test instead of adding an empty
  // entry as `operator[]` would.
  const auto& digest = out.dtls->fingerprints.at("sha-1");
  ASSERT_EQ(digest.size(), 20u);
  EXPECT_EQ(digest[0], 0x00);
  // Byte 10 is the first whose digits are letters, after 00, 11 and so on up to 99.
  EXPECT_EQ(digest[10], 0xAA);
  // With no fingerprint in the section, the session's set is used again.
  ASSERT_TRUE(read(setup + sha256, "m=audio 1 UDP/TLS/RTP/SAVPF 0\r\n", "", out, error));
  EXPECT_EQ(out.dtls->fingerprints.at("sha-256").size(), 32u);
  EXPECT_EQ(out.dtls->fingerprints.at("sha-256")[31], 0xB4);
}

// The list holds two candidates in place and the rest on the heap; every
// step is checked against a std::vector doing the same.
TEST(TransportAttributes, CandidateListMatchesAVectorAcrossItsInlineSize) {
  // `n` goes into foundation, address and priority, so entries differ from each other and the
  // priority alone tells odd from even.
  const auto make = [](uint32_t n) {
    return IceCandidate{std::to_string(n), "192.0.2." + std::to_string(n), "host", "", 1, n, 5000, 0};
  };
  // Rows cross between the two storage places in different ways. In "back under two after a spill"
  // entries 1 to 4 go to the heap with the third push, erasing leaves 2 and 4, and the list stays
  // on the heap although two would fit in place. Only emptying it, as in "cleared after a spill",
  // lets later pushes use the held slots again.
  const struct Case {
    const char* name;
    std::vector<char> steps;  // p: push, e: erase odd priorities, r: resize to 1, c: clear
  } kCases[] = {
      {"held only", {'p', 'p', 'e', 'p'}},
      {"spills at the third", {'p', 'p', 'p', 'p'}},
      {"back under two after a spill", {'p', 'p', 'p', 'p', 'e', 'p', 'e'}},
      {"resize down and up", {'p', 'p', 'p', 'r', 'p', 'p', 'p'}},
      {"cleared after a spill", {'p', 'p', 'p', 'c', 'p', 'p'}},
  };
  for (const auto& c : kCases) {
    IceCandidates list;
    std::vector<IceCandidate> expected;
    // Never set back, not even after a clear, so an old entry that survived could not pass for a
    // new one.
    uint32_t next = 1;
    for (const char step : c.steps) {
      const auto odd = [](const IceCandidate& candidate) { return candidate.priority % 2 == 1; };
      switch (step) {
        case 'p':
          list.push_back(make(next));
          // The increment belongs in the second call: both lists must receive the same number.
          expected.push_back(make(next++));
          break;
        case 'e':
          // Compares the number of removed entries; the survivors and their order are checked
          // after the switch.
          EXPECT_EQ(erase_if(list, odd), std::erase_if(expected, odd)) << c.name;
          break;
        case 'r':
          list.resize(1);
          expected.resize(1);
          break;
        case 'c':
          list.clear();
          expected.clear();
          break;
      }
      // ASSERT ends the test here, since later steps would build on lists that already differ.
      ASSERT_TRUE(std::equal(list.begin(), list.end(), expected.begin(), expected.end())) << c.name;
      // Copying and moving are tried after each step, so they meet the list both with held
      // candidates and with candidates on the heap.
      const IceCandidates copy = list;
      EXPECT_TRUE(copy == list) << c.name;
      // The move is made from a second copy because `list` has to survive for the next step.
      IceCandidates source = list;
      IceCandidates moved = std::move(source);
      EXPECT_TRUE(moved == list) << c.name;
      // Looking at a moved-from list is intended: IceCandidates promises to leave it empty, which
      // is more than the language asks of a moved-from object.
      EXPECT_TRUE(source.empty()) << c.name;
      // The emptied list must also be usable again. A size left over from before the move would
      // give more than 1 here.
      source.push_back(make(99));
      EXPECT_EQ(source.size(), 1u) << c.name;
      // Assigns to a list that is already in use, so the old entries must be destroyed before the
      // copies are built in their place.
      moved = copy;
      EXPECT_TRUE(moved == list) << c.name;
    }
  }
}

TEST(TransportAttributes, HostDescriptionRoundTrips) {
  // With multiplexing, RTCP shares the RTP port, so one candidate is expected whatever `rtcp_port`
  // is, even 0. Without it, a second candidate carries component 2 on that port.
  const struct Case {
    bool rtcp_mux;
    uint16_t rtcp_port;
    size_t candidates;
  } kCases[] = {{true, 0, 1}, {true, 5001, 1}, {false, 5001, 2}};
  for (const auto& c : kCases) {
    IceAttributes ice;
    std::string error = "stale";
    ASSERT_TRUE(make_host_ice_attributes("abcd", "0123456789abcdefghijkl", "2001:db8::7", 5000,
                                         c.rtcp_port, c.rtcp_mux, ice, error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(ice.ice_lite);
    EXPECT_FALSE(ice.trickle);
    EXPECT_TRUE(ice.end_of_candidates);
    ASSERT_EQ(ice.candidates.size(), c.candidates);
    // The priority follows the usual ICE formula: 126 * 2^24 for a host, 65535 * 2^8 for the local
    // preference, plus 256 minus the component. For component 1 that gives 2113929216 + 16776960 +
    // 255 = 2130706431.
    EXPECT_EQ(ice.candidates[0],
              (IceCandidate{"1", "2001:db8::7", "host", "", 1, 2130706431u, 5000, 0}));
    if (c.candidates == 2) {
      // Component 2 adds 254 instead of 255, so its priority is one lower.
      EXPECT_EQ(ice.candidates[1],
                (IceCandidate{"1", "2001:db8::7", "host", "", 2, 2130706430u, 5001, 0}));
    }

    MediaDescription section;
    section.media_type = "audio";
    section.port = 5000;
    section.protocol = "RTP/AVP";
    section.formats = {"0"};
    // A line that has nothing to do with transport, there to show that writing appends and leaves
    // existing lines alone.
    section.attributes = {{"rtpmap", "0 PCMU/8000"}};
    TransportAttributes written;
    written.rtcp_mux = c.rtcp_mux;
    written.ice = ice;
    ASSERT_TRUE(write_transport_attributes(section, written, error)) << error;
    EXPECT_EQ(section.attributes.front().name, "rtpmap");  // old lines stay first
    TransportAttributes back;
    // The session is empty, so nothing can be inherited and whatever is read back must come from
    // the lines just written.
    ASSERT_TRUE(parse_transport_attributes(SessionDescription{}, section, back, error)) << error;
    // The profile was left empty for writing, but the reader fills it from the section's protocol.
    // It has to be set before the whole structs can compare equal.
    written.profile = "RTP/AVP";
    EXPECT_EQ(back, written);
  }
}

TEST(TransportAttributes, WritesCandidatesAndFingerprints) {
  MediaDescription section;
  section.media_type = "audio";
  section.port = 1;
  section.protocol = "UDP/TLS/RTP/SAVPF";
  section.formats = {"0"};
  TransportAttributes attributes;
  // The three flags are ice_lite, trickle and end_of_candidates, in that order. The last is false,
  // so no `end-of-candidates` line may appear below.
  attributes.ice = IceAttributes{"abcd", "0123456789abcdefghijkl", true, true, false,
                                 {{"7", "192.0.2.1", "srflx", "10.0.0.1", 1, 99, 4000, 4001}}};
  // SHA-256 is given first, but the map sorts by name and "sha-1" comes before "sha-256", so the
  // lines are expected in the opposite order.
  attributes.dtls = DtlsAttributes{
      "passive", {{"sha-256", std::vector<uint8_t>(32, 0xAB)}, {"sha-1", std::vector<uint8_t>(20, 0x0F)}}};
  std::string error;
  ASSERT_TRUE(write_transport_attributes(section, attributes, error)) << error;
  std::vector<std::string> lines;
  // The colon is added only when there is a value, so a flag such as `ice-lite` differs from an
  // attribute with an empty value.
  for (const auto& a : section.attributes) lines.push_back(a.name + (a.value ? ":" + *a.value : ""));
  // The first byte is part of the literal because it has no colon before it; the loop adds the
  // other 31. Digits are expected in upper case, although the hash name is in lower case.
  std::string sha256 = "fingerprint:sha-256 AB";
  for (int i = 1; i < 32; ++i) sha256 += ":AB";
  std::string sha1 = "fingerprint:sha-1 0F";
  for (int i = 1; i < 20; ++i) sha1 += ":0F";
  // Compares the whole list, so a changed order or an extra line fails as well as a wrong value.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "ice-ufrag:abcd", "ice-pwd:0123456789abcdefghijkl", "ice-lite",
                       "ice-options:trickle",
                       "candidate:7 1 UDP 99 192.0.2.1 4000 typ srflx raddr 10.0.0.1 rport 4001",
                       "setup:passive", sha1, sha256}));
}

TEST(TransportAttributes, WriterRefusesWhatWouldNotReadBack) {
  MediaDescription section;
  section.protocol = "RTP/AVP";
  // `nullopt` means an attribute without a value, the only valid form of `rtcp-mux`.
  section.attributes = {{"rtcp-mux", std::nullopt}};
  // Kept for comparing the section after both refusals: a failed write must not leave some of its
  // lines behind.
  const MediaDescription before = section;
  TransportAttributes attributes;
  // The section alone is valid, and so are the attributes. Only together do they give two
  // `rtcp-mux` lines, which the reader refuses with this same error.
  attributes.rtcp_mux = true;
  std::string error;
  EXPECT_FALSE(write_transport_attributes(section, attributes, error));
  EXPECT_EQ(error, "Duplicate transport attribute.");
  EXPECT_EQ(section, before);

  // Switched off so that the single `rtcp-mux` line already present is no longer a duplicate and
  // the host name in the candidate is the only fault left.
  attributes.rtcp_mux = false;
  attributes.ice = IceAttributes{"abcd", "0123456789abcdefghijkl", false, false, false,
                                 {{"1", "host.example", "host", "", 1, 1, 1, 0}}};
  EXPECT_FALSE(write_transport_attributes(section, attributes, error));
  EXPECT_EQ(error, "ICE candidate requires an IP address.");
  EXPECT_EQ(section, before);
}

TEST(TransportAttributes, HostDescriptionRefusesBadInput) {
  // All rows expect the same error text, so only `name` tells them apart. Each has one fault: `ab
  // cd` is long enough but holds a space. An RTCP port of 0 is refused only because `mux` is
  // false, as the round-trip test accepts it with multiplexing.
  const struct Case {
    const char* name;
    std::string ufrag;
    std::string pwd;
    std::string address;
    uint16_t rtp;
    uint16_t rtcp;
    bool mux;
  } kCases[] = {
      {"short ufrag", "abc", "0123456789abcdefghijkl", "192.0.2.1", 1, 2, false},
      {"short password", "abcd", "0123456789abcdefghijk", "192.0.2.1", 1, 2, false},
      {"ufrag not a token", "ab cd", "0123456789abcdefghijkl", "192.0.2.1", 1, 2, false},
      {"long ufrag", std::string(257, 'a'), "0123456789abcdefghijkl", "192.0.2.1", 1, 2, false},
      {"host name", "abcd", "0123456789abcdefghijkl", "localhost", 1, 2, false},
      {"rtp port 0", "abcd", "0123456789abcdefghijkl", "192.0.2.1", 0, 2, true},
      {"rtcp port 0 without mux", "abcd", "0123456789abcdefghijkl", "192.0.2.1", 1, 0, false},
  };
  for (const auto& c : kCases) {
    IceAttributes ice;
    // A marker that must still be there after the refusal, showing that a failed call leaves its
    // output alone.
    ice.user_fragment = "kept";
    std::string error;
    EXPECT_FALSE(make_host_ice_attributes(c.ufrag, c.pwd, c.address, c.rtp, c.rtcp, c.mux, ice,
                                          error))
        << c.name;
    EXPECT_EQ(error, "Invalid ICE host description.") << c.name;
    EXPECT_EQ(ice.user_fragment, "kept") << c.name;
  }
}

}  // namespace
}  // namespace quillon::media
