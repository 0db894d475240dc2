/*
 * Drives the SDP parser, the token splitter and the SIP body reader through fixed texts and
 * compares fields or whole error sentences. Most parser tests start from one shared four-line
 * session head and append the lines under test, so a refusal comes from the appended part.
 * Table-driven tests send each text through a helper that turns a parse into a string, where empty
 * stands for accepted. The limit tests build their texts by arithmetic on the head's size and line
 * count, so a change to the head must keep those sums valid. The last tests wrap the same head in
 * a SIP message to check the Content-Type rule ahead of the parse.
 */
#include "engines/media/sdp/session_description.h"

#include <gtest/gtest.h>

#include <string>

#include "engines/media/sdp/sdp_body.h"
#include "sip/core/message.h"

namespace quillon::media {
namespace {

// Holds the four lines a description is refused without: version, origin, name and timing. It is
// 43 bytes long and ends with CRLF, so appended text starts on line five. The line-count builder
// below relies on the four lines.
constexpr std::string_view kHead = "v=0\r\no=- 1 2 IN IP4 192.0.2.1\r\ns=-\r\nt=0 0\r\n";

// Joins without adding a line end, so `rest` brings its own. That lets a case end in a bare CR or
// with no terminator at all.
std::string with_head(std::string_view rest) { return std::string(kHead) + std::string(rest); }

// Returns "" when the text is accepted, else the parser's sentence. Each call parses into a new
// description, so no case sees the result of another.
std::string parse_error(std::string_view text, const SdpLimits& limits = kSdpLimits) {
  SessionDescription sdp;
  // A failure that forgot to set `error` would come back as "stale", which matches no expected
  // sentence.
  std::string error = "stale";
  if (parse_session_description(text, sdp, error, limits)) return "";
  return error;
}

// Both levels carry a connection and a direction with different values, so a value stored on the
// wrong level shows up as a mismatch.
TEST(SdpParser, ReadsSessionAndMediaFields) {
  const std::string text = with_head(
      "c=IN IP4 192.0.2.10\r\n"
      "t=5 6\r\n"
      "a=group:BUNDLE 0\r\n"
      "a=recvonly\r\n"
      "m=audio 49170/2 RTP/AVP 0 00 96\r\n"
      "c=IN IP6 2001:db8::1\r\n"
      "a=rtpmap:96 opus/48000/2\r\n"
      "a=fmtp:96  minptime=10;useinbandfec=1 \t\r\n"
      "a=rtpmap:0 PCMU/8000\r\n"
      "a=sendonly\r\n"
      "a=ptime\r\n"
      "a=label:\r\n"
      "m=video 0 RTP/AVP 102\r\n");
  SessionDescription sdp;
  std::string error;
  // ASSERT stops the test here on failure, because the checks below index into vectors that would
  // then be empty.
  ASSERT_TRUE(parse_session_description(text, sdp, error, kSdpLimits)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(sdp.origin_user_name, "-");
  EXPECT_EQ(sdp.session_id, 1u);
  EXPECT_EQ(sdp.session_version, 2u);
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // comma inside them would split the macro argument.
  EXPECT_EQ(sdp.origin_address, (SdpConnection{"IP4", "192.0.2.1"}));
  ASSERT_TRUE(sdp.session_connection);
  EXPECT_EQ(sdp.session_connection->address, "192.0.2.10");
  // The head's "t=0 0" is entry 0 and "t=5 6" is entry 1, so a repeated t= line is appended rather
  // than refused.
  ASSERT_EQ(sdp.timings.size(), 2u);
  EXPECT_EQ(sdp.timings[1], (SdpTiming{5, 6}));
  EXPECT_EQ(sdp.session_direction, "recvonly");
  // The two entries are group and recvonly: a direction line fills `session_direction` and also
  // stays in the attribute list.
  ASSERT_EQ(sdp.session_attributes.size(), 2u);
  EXPECT_EQ(sdp.session_attributes[0], (SdpAttribute{"group", "BUNDLE 0"}));

  ASSERT_EQ(sdp.media.size(), 2u);
  const MediaDescription& audio = sdp.media[0];
  EXPECT_EQ(audio.media_type, "audio");
  EXPECT_EQ(audio.port, 49170);
  EXPECT_EQ(audio.port_count, 2);
  EXPECT_EQ(audio.protocol, "RTP/AVP");
  // Formats are kept and compared as text, so "0" and "00" count as two different formats and the
  // line is not a duplicate.
  EXPECT_EQ(audio.formats, (std::vector<std::string>{"0", "00", "96"}));
  ASSERT_TRUE(audio.connection);
  EXPECT_EQ(*audio.connection, (SdpConnection{"IP6", "2001:db8::1"}));
  EXPECT_EQ(audio.direction, "sendonly");
  // The lookup is by payload number, not by line order: 96 is mapped before 0 in the text. A
  // missing key makes at() throw, which also fails the test.
  EXPECT_EQ(audio.rtp_maps.at(96), (RtpMap{96, "opus", 48000, 2}));
  // "PCMU/8000" names no channel count, so it becomes 1, while "opus/48000/2" above gives 2.
  EXPECT_EQ(audio.rtp_maps.at(0), (RtpMap{0, "PCMU", 8000, 1}));
  // The text has two blanks after "96" and " \t" at the end. Blanks on both sides are trimmed from
  // the stored parameters.
  EXPECT_EQ(audio.format_parameters.at(96), "minptime=10;useinbandfec=1");
  // Every a= line stays in the list, in order.
  ASSERT_EQ(audio.attributes.size(), 6u);
  EXPECT_EQ(audio.attributes[3], (SdpAttribute{"sendonly", std::nullopt}));
  // "a=ptime" has no colon and yields an absent value, while "a=label:" yields a present empty
  // one. The two compare unequal, so they must not be merged.
  EXPECT_EQ(audio.attributes[4], (SdpAttribute{"ptime", std::nullopt}));
  EXPECT_EQ(audio.attributes[5], (SdpAttribute{"label", ""}));
  ASSERT_NE(audio.find_attribute("rtpmap"), nullptr);
  // The section has two rtpmap lines, for 96 and then 0, and the search returns the first. The
  // null check above must stay an ASSERT, since this line dereferences the result.
  EXPECT_EQ(*audio.find_attribute("rtpmap")->value, "96 opus/48000/2");
  EXPECT_EQ(audio.find_attribute("group"), nullptr);  // session level only

  // Port 0 is accepted by the parser, and a port without "/n" gets a count of 1.
  EXPECT_EQ(sdp.media[1].port, 0);
  EXPECT_EQ(sdp.media[1].port_count, 1);
  // The session says recvonly, yet this section stays without a direction: the parser does not
  // copy the session's value down.
  EXPECT_FALSE(sdp.media[1].direction);
}

TEST(SdpParser, AcceptsLineEndsAndIgnoredLines) {
  // Entries 2 and 3 are parsed again by index after the loop, so new cases belong at the end or
  // those indexes must move with them.
  const struct Case {
    const char* name;
    std::string text;
  } kCases[] = {
      {"LF only", "v=0\no=- 1 1 IN IP4 a\ns=x\nt=0 0\n"},
      {"no final line end", "v=0\r\no=- 1 1 IN IP4 a\r\ns=x\r\nt=0 0"},
      {"ignored types on both levels",
       with_head("i=info\r\nb=AS:64\r\nk=clear:x\r\nz=0 0\r\ne=a@b\r\np=+1\r\nr=1 2 3\r\nu=x\r\n"
                 "m=audio 1 RTP/AVP 0\r\ni=x\r\nb=AS:1\r\nk=prompt\r\nz=1 2\r\n")},
      {"session name with blanks", "v=0\r\no=- 1 1 IN IP6 ::1\r\ns= a\tb \r\nt=0 0\r\n"},
      {"64-bit numbers", "v=0\r\no=- 18446744073709551615 0 IN IP4 a\r\ns=-\r\n"
                         "t=18446744073709551615 0\r\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(parse_error(c.text), "") << c.name;
  }
  SessionDescription sdp;
  std::string error;
  ASSERT_TRUE(parse_session_description(kCases[2].text, sdp, error, kSdpLimits));
  // The ignored lines are accepted but leave no attribute on either level.
  EXPECT_TRUE(sdp.session_attributes.empty());
  EXPECT_TRUE(sdp.media[0].attributes.empty());
  EXPECT_TRUE(sdp.media.size() == 1);
  ASSERT_TRUE(parse_session_description(kCases[3].text, sdp, error, kSdpLimits));
  // The session name is kept byte for byte, with its outer blanks and the tab, unlike values that
  // are split into tokens.
  EXPECT_EQ(sdp.session_name, " a\tb ");
  EXPECT_EQ(sdp.origin_address.address_type, "IP6");
  ASSERT_TRUE(parse_session_description(kHead, sdp, error, kSdpLimits));
  EXPECT_TRUE(sdp.media.empty());
}

TEST(SdpParser, RefusesWithOneSentence) {
  // Numeric cases sit one past their range: 18446744073709551616 is 2^64 for the origin id,
  // 4294967296 is 2^32 for the clock rate, and 65536 is over for ports and channels. Payload 128
  // is refused although its m= line lists it. A mapping for 08 is looked up as "8", so an m= line
  // listing "08" does not match, and mappings for 0 and 00 collide as the same payload.
  const struct Case {
    const char* name;
    std::string text;
    // The whole sentence is compared, so rewording one in the parser means changing it here.
    // Several checks share a sentence: a bad media type, for example, is reported as an invalid
    // media port.
    const char* error;
  } kCases[] = {
      {"empty", "", "Invalid SDP size, encoding or limits."},
      {"bad utf-8", with_head("a=x:\xC0\xAF\r\n"), "Invalid SDP size, encoding or limits."},
      {"surrogate", with_head("a=x:\xED\xA0\x80\r\n"), "Invalid SDP size, encoding or limits."},
      {"bare CR at end", with_head("a=x\r"), "Bare SDP carriage return."},
      {"CR inside a line", with_head("a=x\ry\r\n"), "Invalid SDP line."},
      {"empty line", "v=0\r\n\r\no=- 1 1 IN IP4 a\r\ns=x\r\nt=0 0\r\n", "Invalid SDP line."},
      {"empty last line", with_head("\r\n"), "Invalid SDP line."},
      {"one byte line", with_head("a\r\n"), "Invalid SDP line."},
      {"no equals", with_head("a:x\r\n"), "Invalid SDP line."},
      {"control byte", with_head("a=x\x01\r\n"), "Invalid SDP line."},
      {"DEL byte", with_head("a=x\x7F\r\n"), "Invalid SDP line."},
      {"not v=0 first", "o=- 1 1 IN IP4 a\r\nv=0\r\n", "SDP must begin with v=0."},
      {"v=1", "v=1\r\n", "SDP must begin with v=0."},
      {"v=0 with blank", "v=0 \r\n", "SDP must begin with v=0."},
      {"upper-case type", with_head("A=x\r\n"), "Unknown SDP field type."},
      {"unknown letter", with_head("x=1\r\n"), "Unknown SDP field type."},
      {"digit type", with_head("1=1\r\n"), "Unknown SDP field type."},
      {"second version", with_head("v=0\r\n"), "Invalid or duplicate SDP version."},
      {"origin 5 tokens", "v=0\r\no=- 1 1 IN IP4\r\n", "Invalid SDP origin."},
      {"origin bad id", "v=0\r\no=- x 1 IN IP4 a\r\n", "Invalid SDP origin."},
      {"origin id overflow", "v=0\r\no=- 18446744073709551616 1 IN IP4 a\r\n",
       "Invalid SDP origin."},
      {"origin signed version", "v=0\r\no=- 1 +1 IN IP4 a\r\n", "Invalid SDP origin."},
      {"origin lower-case in", "v=0\r\no=- 1 1 in IP4 a\r\n", "Invalid SDP origin."},
      {"origin IP5", "v=0\r\no=- 1 1 IN IP5 a\r\n", "Invalid SDP origin."},
      {"second origin", with_head("o=- 1 1 IN IP4 a\r\n"), "Invalid SDP origin."},
      {"origin in media", with_head("m=audio 1 RTP/AVP 0\r\no=- 1 1 IN IP4 a\r\n"),
       "Invalid SDP origin."},
      {"empty name", "v=0\r\no=- 1 1 IN IP4 a\r\ns=\r\n", "Invalid SDP session name."},
      {"second name", with_head("s=again\r\n"), "Invalid SDP session name."},
      {"name in media", "v=0\r\no=- 1 1 IN IP4 a\r\nt=0 0\r\nm=audio 1 RTP/AVP 0\r\ns=x\r\n",
       "Invalid SDP session name."},
      {"timing one token", with_head("t=0\r\n"), "Invalid SDP timing."},
      {"timing three tokens", with_head("t=0 0 0\r\n"), "Invalid SDP timing."},
      {"timing negative", with_head("t=-1 0\r\n"), "Invalid SDP timing."},
      {"timing in media", with_head("m=audio 1 RTP/AVP 0\r\nt=0 0\r\n"), "Invalid SDP timing."},
      {"connection 2 tokens", with_head("c=IN IP4\r\n"), "Invalid or duplicate SDP connection."},
      {"connection net type", with_head("c=ATM IP4 a\r\n"), "Invalid or duplicate SDP connection."},
      {"connection ip4 lower", with_head("c=IN ip4 a\r\n"), "Invalid or duplicate SDP connection."},
      {"two session connections", with_head("c=IN IP4 a\r\nc=IN IP4 b\r\n"),
       "Invalid or duplicate SDP connection."},
      {"two section connections",
       with_head("m=audio 1 RTP/AVP 0\r\nc=IN IP4 a\r\nc=IN IP4 b\r\n"),
       "Invalid or duplicate SDP connection."},
      {"media 3 tokens", with_head("m=audio 1 RTP/AVP\r\n"), "Invalid SDP media or format count."},
      {"port above 65535", with_head("m=audio 65536 RTP/AVP 0\r\n"), "Invalid SDP media port."},
      {"port count 0", with_head("m=audio 1/0 RTP/AVP 0\r\n"), "Invalid SDP media port."},
      {"port count empty", with_head("m=audio 1/ RTP/AVP 0\r\n"), "Invalid SDP media port."},
      {"signed port", with_head("m=audio +1 RTP/AVP 0\r\n"), "Invalid SDP media port."},
      {"media type not a token", with_head("m=au(dio 1 RTP/AVP 0\r\n"), "Invalid SDP media port."},
      {"format not a token", with_head("m=audio 1 RTP/AVP 0 9\"\r\n"),
       "Invalid or duplicate SDP format."},
      {"repeated format", with_head("m=audio 1 RTP/AVP 0 8 0\r\n"),
       "Invalid or duplicate SDP format."},
      {"attribute name empty", with_head("a=:x\r\n"), "Invalid SDP attribute name."},
      {"attribute name blank", with_head("a=x y\r\n"), "Invalid SDP attribute name."},
      {"direction with value", with_head("a=sendonly:1\r\n"),
       "Conflicting or invalid SDP direction."},
      {"direction with empty value", with_head("a=inactive:\r\n"),
       "Conflicting or invalid SDP direction."},
      {"two directions", with_head("m=audio 1 RTP/AVP 0\r\na=sendonly\r\na=sendonly\r\n"),
       "Conflicting or invalid SDP direction."},
      {"rtpmap on session", with_head("a=rtpmap:0 PCMU/8000\r\n"),
       "SDP payload attribute outside media."},
      {"fmtp without value", with_head("m=audio 1 RTP/AVP 0\r\na=fmtp\r\n"),
       "SDP payload attribute outside media."},
      {"rtpmap no separator", with_head("m=audio 1 RTP/AVP 0\r\na=rtpmap:0\r\n"),
       "SDP mapping references an unlisted payload."},
      {"rtpmap unlisted", with_head("m=audio 1 RTP/AVP 0\r\na=rtpmap:8 PCMA/8000\r\n"),
       "SDP mapping references an unlisted payload."},
      {"rtpmap payload 128", with_head("m=audio 1 RTP/AVP 128\r\na=rtpmap:128 X/8000\r\n"),
       "SDP mapping references an unlisted payload."},
      {"m= with leading zeros", with_head("m=audio 1 RTP/AVP 08\r\na=rtpmap:08 PCMA/8000\r\n"),
       "SDP mapping references an unlisted payload."},
      {"fmtp empty text", with_head("m=audio 1 RTP/AVP 0\r\na=fmtp:0 \t\r\n"),
       "Duplicate or invalid SDP fmtp."},
      {"second fmtp", with_head("m=audio 1 RTP/AVP 0\r\na=fmtp:0 a=1\r\na=fmtp:0 b=2\r\n"),
       "Duplicate or invalid SDP fmtp."},
      {"rtpmap without slash", with_head("m=audio 1 RTP/AVP 0\r\na=rtpmap:0 PCMU\r\n"),
       "Invalid SDP RTP mapping."},
      {"rtpmap clock 0", with_head("m=audio 1 RTP/AVP 0\r\na=rtpmap:0 PCMU/0\r\n"),
       "Invalid SDP RTP mapping."},
      {"rtpmap clock too big", with_head("m=audio 1 RTP/AVP 0\r\na=rtpmap:0 PCMU/4294967296\r\n"),
       "Invalid SDP RTP mapping."},
      {"rtpmap channels 0", with_head("m=audio 1 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000/0\r\n"),
       "Invalid SDP RTP mapping."},
      {"rtpmap channels 65536",
       with_head("m=audio 1 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000/65536\r\n"),
       "Invalid SDP RTP mapping."},
      {"rtpmap third slash", with_head("m=audio 1 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000/1/1\r\n"),
       "Invalid SDP RTP mapping."},
      {"rtpmap encoding not token", with_head("m=audio 1 RTP/AVP 0\r\na=rtpmap:0 PC:MU/8000\r\n"),
       "Invalid SDP RTP mapping."},
      {"second rtpmap",
       with_head("m=audio 1 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:00 PCMU/8000\r\n"),
       "Duplicate SDP RTP mapping."},
      {"no timing", "v=0\r\no=- 1 1 IN IP4 a\r\ns=x\r\n",
       "SDP lacks version, origin, name or timing."},
      {"no origin", "v=0\r\ns=x\r\nt=0 0\r\n", "SDP lacks version, origin, name or timing."},
      {"no name", "v=0\r\no=- 1 1 IN IP4 a\r\nt=0 0\r\n",
       "SDP lacks version, origin, name or timing."},
      {"version only", "v=0", "SDP lacks version, origin, name or timing."},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(parse_error(c.text), c.error) << c.name;
  }
}

TEST(SdpParser, FailureLeavesOutputUntouched) {
  SessionDescription sdp;
  sdp.session_name = "kept";
  std::string error;
  // The fault is on line five, after "s=-" has been read. A parser that wrote straight into the
  // output would already have replaced "kept".
  EXPECT_FALSE(parse_session_description(with_head("m=audio x RTP/AVP 0\r\n"), sdp, error,
                                         kSdpLimits));
  EXPECT_EQ(sdp.session_name, "kept");
  // The same objects are used again: success must clear the sentence left by the failure and
  // replace the old name.
  EXPECT_TRUE(parse_session_description(kHead, sdp, error, kSdpLimits));
  EXPECT_EQ(error, "");
  EXPECT_EQ(sdp.session_name, "-");
}

TEST(SdpParser, PayloadReferencesIgnoreLeadingZeros) {
  SessionDescription sdp;
  std::string error;
  // The references 008 and 0101 are read as numbers, giving 8 and 101, and then match the formats
  // listed without leading zeros.
  ASSERT_TRUE(parse_session_description(
      with_head("m=audio 1 RTP/AVP 8 101\r\na=rtpmap:008 PCMA/8000\r\na=fmtp:0101 0-15\r\n"), sdp,
      error, kSdpLimits))
      << error;
  EXPECT_EQ(sdp.media[0].rtp_maps.at(8).encoding_name, "PCMA");
  EXPECT_EQ(sdp.media[0].format_parameters.at(101), "0-15");
}

TEST(SdpParser, DirectionsOnEachLevel) {
  SessionDescription sdp;
  std::string error;
  // Each level may carry one direction of its own, so sendonly on the session does not conflict
  // with inactive in the first section.
  ASSERT_TRUE(parse_session_description(
      with_head("a=sendonly\r\nm=audio 1 RTP/AVP 0\r\na=inactive\r\nm=video 2 RTP/AVP 9\r\n"),
      sdp, error, kSdpLimits));
  EXPECT_EQ(sdp.session_direction, "sendonly");
  EXPECT_EQ(sdp.media[0].direction, "inactive");
  EXPECT_FALSE(sdp.media[1].direction);
}

// Each limit: the largest accepted value, then one more.
TEST(SdpParser, EnforcesEveryLimitAtItsEdge) {
  // The same "a=x" line is repeated, which is allowed for plain attributes, so the count alone
  // decides the outcome.
  const auto attributes = [](size_t n, bool in_media) {
    std::string text(kHead);
    if (in_media) text += "m=audio 1 RTP/AVP 0\r\n";
    for (size_t i = 0; i < n; ++i) text += "a=x\r\n";
    return text;
  };
  const auto sections = [](size_t n) {
    std::string text(kHead);
    for (size_t i = 0; i < n; ++i) text += "m=audio 0 RTP/AVP 0\r\n";
    return text;
  };
  // Numbers 0 to n-1 keep the formats distinct, since a repeated one would be refused for another
  // reason.
  const auto formats = [](size_t n) {
    std::string text = std::string(kHead) + "m=audio 1 RTP/AVP";
    for (size_t i = 0; i < n; ++i) text += " " + std::to_string(i);
    return text + "\r\n";
  };
  const auto lines = [](size_t n) {
    std::string text(kHead);
    // Counting starts at 4 for the head's lines: n = 512 adds 508 ignored lines, which touch no
    // other limit.
    for (size_t i = 4; i < n; ++i) text += "i=x\r\n";
    return text;
  };
  // `length` includes "i=" but not the CRLF, and must be at least 2 or the subtraction wraps
  // around.
  const auto long_line = [](size_t length) {
    return std::string(kHead) + "i=" + std::string(length - 2, 'x') + "\r\n";
  };
  // A text of `size` bytes made of lines within the line length limit.
  const auto sized = [](size_t size) {
    // Full lines take 2002 bytes with their CRLF. For 65536, 32 of them bring the 43-byte head to
    // 64107, leaving 1429 bytes.
    std::string text(kHead);
    while (text.size() + 2002 <= size) text += "i=" + std::string(1998, 'x') + "\r\n";
    // The last line spends 4 bytes on "i=" and CRLF, so `rest` must be at least 4. A size that
    // leaves less would wrap the unsigned count.
    const size_t rest = size - text.size();
    text += "i=" + std::string(rest - 4, 'y') + "\r\n";
    return text;
  };
  // Checks the builders themselves first, since an off-by-one in them would test the wrong side of
  // the edge.
  ASSERT_EQ(sized(65536).size(), 65536u);
  ASSERT_EQ(long_line(2048).size(), kHead.size() + 2050);

  const struct Case {
    const char* name;
    std::string at_limit;
    std::string beyond;
    const char* error;
  } kCases[] = {
      {"text size", sized(65536), sized(65537), "Invalid SDP size, encoding or limits."},
      {"line length", long_line(2048), long_line(2049), "Invalid SDP line."},
      {"line count", lines(512), lines(513), "Invalid SDP line."},
      {"media count", sections(16), sections(17), "Invalid SDP media or format count."},
      {"session attributes", attributes(256, false), attributes(257, false),
       "Too many SDP attributes."},
      {"media attributes", attributes(256, true), attributes(257, true),
       "Too many SDP attributes."},
      {"format count", formats(64), formats(65), "Invalid SDP media or format count."},
  };
  for (const auto& c : kCases) {
    // Accepting the exact limit matters as much as refusing one more: together they pin the
    // comparison as inclusive.
    EXPECT_EQ(parse_error(c.at_limit), "") << c.name;
    EXPECT_EQ(parse_error(c.beyond), c.error) << c.name;
  }
}

TEST(SdpParser, RefusesZeroLimits) {
  for (size_t i = 0; i < 6; ++i) {
    // A new copy each round keeps the zero from the previous round out, so one limit at a time is
    // zero.
    SdpLimits limits = kSdpLimits;
    size_t* fields[] = {&limits.text_size,   &limits.line_length,     &limits.line_count,
                        &limits.media_count, &limits.attribute_count, &limits.format_count};
    *fields[i] = 0;
    // Zero is refused up front even where the text would not reach the limit: the head has no m=
    // line, yet a zero media count fails.
    EXPECT_EQ(parse_error(kHead, limits), "Invalid SDP size, encoding or limits.") << i;
  }
}

TEST(SdpTokens, SplitsAtBlankRuns) {
  EXPECT_TRUE(split_sdp_tokens(" \ta  b\t\tc ") ==
            (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(split_sdp_tokens(" \t ").empty());
  // Past the tokens held in place, on the heap, in order.
  std::string many;
  std::vector<std::string> words;
  // 40 words exceed the 16 tokens held in place, so the move to the heap is covered. The trailing
  // blank must not produce an empty token.
  for (int i = 0; i < 40; ++i) words.push_back(std::to_string(i)), many += words.back() + " ";
  // The views are taken once `words` has stopped growing. Growth moves the strings, and views of
  // short ones would then dangle.
  const std::vector<std::string_view> views(words.begin(), words.end());
  EXPECT_TRUE(split_sdp_tokens(many) == views);
  uint64_t value = 7;
  // This is 2^64-1, the largest value accepted; the next check adds one and must fail instead of
  // wrapping to 0.
  EXPECT_TRUE(parse_sdp_u64("18446744073709551615", value));
  EXPECT_EQ(value, UINT64_MAX);
  EXPECT_FALSE(parse_sdp_u64("18446744073709551616", value));
  EXPECT_FALSE(parse_sdp_u64("", value));
  EXPECT_FALSE(parse_sdp_u64("-1", value));
}

// Builds a message with just a method, headers and body. The headers are passed in, so a case can
// leave out Content-Type or give it twice.
sip::Message sdp_message(std::vector<sip::Header> headers, std::string_view body) {
  sip::Message message;
  message.method = "INVITE";
  message.headers = std::move(headers);
  message.body.assign(body.begin(), body.end());
  return message;
}

// The compact name "c" counts as Content-Type, the media type is matched without regard to case,
// and blanks and parameters around it are ignored. A full and a compact header together count as
// two and are refused.
TEST(SdpBody, NeedsExactlyOneSdpContentType) {
  const struct Case {
    const char* name;
    std::vector<sip::Header> headers;
    const char* error;
  } kCases[] = {
      {"plain", {{"Content-Type", "application/sdp"}}, ""},
      {"compact and parameters", {{"c", " Application/SDP ; charset=utf-8"}}, ""},
      {"missing", {}, "Expected exactly one application/sdp Content-Type."},
      {"twice",
       {{"Content-Type", "application/sdp"}, {"c", "application/sdp"}},
       "Expected exactly one application/sdp Content-Type."},
      {"other type", {{"Content-Type", "text/plain"}},
       "Expected exactly one application/sdp Content-Type."},
  };
  for (const auto& c : kCases) {
    SessionDescription sdp;
    std::string error;
    const bool ok = sdp_body(sdp_message(c.headers, kHead), sdp, error, kSdpLimits);
    // The return value must agree with the sentence: true exactly when no error is expected.
    EXPECT_EQ(ok, std::string(c.error).empty()) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  SessionDescription sdp;
  std::string error;
  // With a valid Content-Type, the parser's own sentence reaches the caller unchanged.
  EXPECT_FALSE(sdp_body(sdp_message({{"Content-Type", "application/sdp"}}, "v=1\r\n"), sdp, error,
                        kSdpLimits));
  EXPECT_EQ(error, "SDP must begin with v=0.");
}

}  // namespace
}  // namespace quillon::media
