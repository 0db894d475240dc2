#include "sip/core/message_parser.h"

#include <string>

#include <gtest/gtest.h>

namespace quillon::sip {
namespace {

constexpr char kOptions[] =
    "OPTIONS sip:bob@example.com SIP/2.0\r\n"
    "Via: SIP/2.0/TCP 192.0.2.1:5060;branch=z9hG4bK-1\r\n"
    "Call-ID: abc\r\n"
    "CSeq: 1 OPTIONS\r\n"
    "\r\n";

constexpr char kInviteWithBody[] =
    "INVITE sip:bob@example.com SIP/2.0\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 4\r\n"
    "\r\n"
    "v=0\n";

std::string request_with_headers(const std::string& headers) {
  return "OPTIONS sip:a@b SIP/2.0\r\n" + headers + "\r\n";
}

std::string header_lines(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += "X-H" + std::to_string(i) + ": v\r\n";
  return out;
}

struct Outcome {
  ParseStatus status;
  std::string error;
};

Outcome parse_stream(const std::string& bytes, Message* out = nullptr) {
  MessageStreamParser parser;
  EXPECT_TRUE(parser.feed(bytes));
  Message m;
  const ParseStatus s = parser.next(m);
  if (out) *out = m;
  return {s, parser.error()};
}

TEST(MessageStreamParser, RefusesMalformedInputWithItsText) {
  struct Case {
    const char* name;
    std::string bytes;
    ParseStatus status;
    const char* error;
  } kCases[] = {
      {"lone LF", "\n", ParseStatus::malformed, "Bare LF in SIP message."},
      {"LF inside line", "OPTIONS sip:a@b SIP/2.0\nX: y\r\n", ParseStatus::malformed,
       "Bare LF in SIP message."},
      {"bare CR", "OPTIONS sip:a@b SIP/2.0\rX", ParseStatus::malformed, "Bare CR in SIP message."},
      {"folded header", request_with_headers("A: b\r\n c\r\n"), ParseStatus::malformed,
       "Obsolete folded or empty SIP header."},
      {"no colon", request_with_headers("Abc\r\n"), ParseStatus::malformed,
       "SIP header has no valid name separator."},
      {"colon first", request_with_headers(": x\r\n"), ParseStatus::malformed,
       "SIP header has no valid name separator."},
      {"blank before colon", request_with_headers("Via : x\r\n"), ParseStatus::malformed,
       "Invalid SIP header name or value."},
      {"control byte in value", request_with_headers(std::string("A: b\x01\r\n")),
       ParseStatus::malformed, "Invalid SIP header name or value."},
      {"DEL in value", request_with_headers("A: b\x7f\r\n"), ParseStatus::malformed,
       "Invalid SIP header name or value."},
      {"bad UTF-8", request_with_headers("A: \xc3\x28\r\n"), ParseStatus::malformed,
       "SIP header text is not valid UTF-8."},
      {"plus in length", request_with_headers("Content-Length: +1\r\n"), ParseStatus::malformed,
       "Invalid SIP Content-Length header."},
      {"two numbers", request_with_headers("Content-Length: 1 2\r\n"), ParseStatus::malformed,
       "Invalid SIP Content-Length header."},
      {"empty length", request_with_headers("Content-Length:\r\n"), ParseStatus::malformed,
       "Invalid SIP Content-Length header."},
      {"conflicting lengths", request_with_headers("Content-Length: 0\r\nl: 1\r\n"),
       ParseStatus::malformed, "Conflicting SIP Content-Length headers."},
      {"129 headers", request_with_headers(header_lines(129)), ParseStatus::limit_exceeded,
       "SIP header count limit exceeded."},
      {"status 099", "SIP/2.0 099 X\r\n\r\n", ParseStatus::malformed,
       "Invalid SIP response status line."},
      {"lower-case version", "OPTIONS sip:a@b sip/2.0\r\n\r\n", ParseStatus::malformed,
       "Invalid SIP request method, URI, or version."},
      {"body too large", request_with_headers("Content-Length: 131073\r\n"),
       ParseStatus::limit_exceeded, "SIP body limit exceeded."},
      {"header line too long", request_with_headers("A: " + std::string(8190, 'x') + "\r\n"),
       ParseStatus::limit_exceeded, "SIP header line limit exceeded."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome o = parse_stream(c.bytes);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.error, c.error);
  }
}

TEST(MessageStreamParser, KeepAliveCrlfPairsVanish) {
  MessageStreamParser parser;
  ASSERT_TRUE(parser.feed("\r\n\r\n"));
  Message m;
  EXPECT_EQ(parser.next(m), ParseStatus::need_more);
  EXPECT_EQ(parser.buffered(), 0u);
  ASSERT_TRUE(parser.feed(std::string("\r\n\r\n") + kOptions));
  ASSERT_EQ(parser.next(m), ParseStatus::complete);
  EXPECT_EQ(m.method, "OPTIONS");
  EXPECT_EQ(m.request_uri, "sip:bob@example.com");
  ASSERT_EQ(m.headers.size(), 3u);
  EXPECT_EQ(m.headers[2].name, "CSeq");
  EXPECT_EQ(m.headers[2].value, "1 OPTIONS");
  EXPECT_EQ(parser.buffered(), 0u);
}

TEST(MessageStreamParser, KeepAliveSplitAcrossReads) {
  MessageStreamParser parser;
  Message m;
  ASSERT_TRUE(parser.feed("\r"));
  EXPECT_EQ(parser.next(m), ParseStatus::need_more);
  ASSERT_TRUE(parser.feed(std::string("\n") + std::string(kOptions).substr(0, 30)));
  EXPECT_EQ(parser.next(m), ParseStatus::need_more);
  ASSERT_TRUE(parser.feed(std::string(kOptions).substr(30)));
  ASSERT_EQ(parser.next(m), ParseStatus::complete) << parser.error();
  EXPECT_EQ(m.headers.size(), 3u);
  EXPECT_EQ(parser.buffered(), 0u);
}

TEST(MessageStreamParser, CrAsLastByteNeedsMore) {
  MessageStreamParser parser;
  ASSERT_TRUE(parser.feed("OPTIONS sip:a@b SIP/2.0\r"));
  Message m;
  m.method = "untouched";
  EXPECT_EQ(parser.next(m), ParseStatus::need_more);
  EXPECT_EQ(m.method, "untouched");
  ASSERT_TRUE(parser.feed("\nA: b\r\n\r\n"));
  EXPECT_EQ(parser.next(m), ParseStatus::complete);
}

TEST(MessageStreamParser, CutsSeveralMessagesFromOneStreamInAnyChunking) {
  const std::string stream = std::string(kInviteWithBody) + kOptions + "\r\n" + kInviteWithBody;
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{64}, stream.size()}) {
    SCOPED_TRACE(chunk);
    MessageStreamParser parser;
    std::vector<Message> got;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      ASSERT_TRUE(parser.feed(std::string_view(stream).substr(at, chunk)));
      Message m;
      ParseStatus s;
      while ((s = parser.next(m)) == ParseStatus::complete) got.push_back(m);
      ASSERT_EQ(s, ParseStatus::need_more) << parser.error();
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(std::string(got[0].body.begin(), got[0].body.end()), "v=0\n");
    EXPECT_EQ(got[1].method, "OPTIONS");
    EXPECT_TRUE(got[1].body.empty());
    EXPECT_EQ(got[2], got[0]);
    EXPECT_EQ(parser.buffered(), 0u);
  }
}

// Each byte is scanned about once however the stream is cut: a long header
// line fed one byte at a time is not rescanned from its start on every feed.
TEST(MessageStreamParser, ScanCostDoesNotDependOnHowTheStreamIsCut) {
  const std::string stream = request_with_headers("X-Long: " + std::string(8000, 'a') + "\r\n") + kInviteWithBody;
  uint64_t whole_cost = 0;
  std::vector<Message> whole;
  for (size_t chunk : {stream.size(), size_t{1}, size_t{7}}) {
    SCOPED_TRACE(chunk);
    MessageStreamParser parser;
    std::vector<Message> got;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      ASSERT_TRUE(parser.feed(std::string_view(stream).substr(at, chunk)));
      Message m;
      while (parser.next(m) == ParseStatus::complete) got.push_back(m);
      ASSERT_FALSE(parser.failed()) << parser.error();
    }
    ASSERT_EQ(got.size(), 2u);
    if (chunk == stream.size()) {
      whole_cost = parser.bytes_scanned();
      whole = got;
      EXPECT_GE(whole_cost, 8000u);
      continue;
    }
    EXPECT_EQ(got, whole);
    EXPECT_LE(parser.bytes_scanned(), 2 * whole_cost);
  }
}

TEST(MessageStreamParser, MessageWithoutLengthEndsAtEmptyLine) {
  MessageStreamParser parser;
  ASSERT_TRUE(parser.feed(std::string(kOptions) + "garbage"));
  Message m;
  EXPECT_EQ(parser.next(m), ParseStatus::complete);
  EXPECT_EQ(parser.buffered(), 7u);
}

TEST(MessageStreamParser, ParsesHeaderValuesAndNames) {
  Message m;
  const Outcome o = parse_stream(
      request_with_headers("v: one\r\nEmpty:\r\nPadded: \t inner  text \t\r\nName: caf\xc3\xa9\r\n"
                           "Content-Length: 0\r\nl: 0\r\n"),
      &m);
  ASSERT_EQ(o.status, ParseStatus::complete) << o.error;
  ASSERT_EQ(m.headers.size(), 6u);
  EXPECT_EQ(m.headers[0], (Header{"v", "one"}));
  EXPECT_EQ(m.headers[1], (Header{"Empty", ""}));
  EXPECT_EQ(m.headers[2], (Header{"Padded", "inner  text"}));
  EXPECT_EQ(m.headers[3].value, "caf\xc3\xa9");
  EXPECT_EQ(m.headers[5], (Header{"l", "0"}));
}

TEST(MessageStreamParser, StartLineLimitHoldsAlsoBeforeCrlf) {
  const std::string prefix = "OPTIONS sip:";
  const std::string suffix = " SIP/2.0";
  const std::string ok = prefix + std::string(2048 - prefix.size() - suffix.size(), 'a') + suffix;
  ASSERT_EQ(ok.size(), 2048u);
  EXPECT_EQ(parse_stream(ok + "\r\n\r\n").status, ParseStatus::complete);
  const std::string too_long = prefix + std::string(2049 - prefix.size() - suffix.size(), 'a') + suffix;
  Outcome o = parse_stream(too_long + "\r\n\r\n");
  EXPECT_EQ(o.status, ParseStatus::limit_exceeded);
  EXPECT_EQ(o.error, "SIP start line limit exceeded.");
  o = parse_stream(too_long);
  EXPECT_EQ(o.status, ParseStatus::limit_exceeded);
  EXPECT_EQ(o.error, "SIP start line limit exceeded.");

  // A stream cut between the CR and the LF of a line of exactly the limit.
  const std::string long_header = "A: " + std::string(8192 - 3, 'x');
  for (const std::string& head : {ok + "\r", ok + "\r\n" + long_header + "\r"}) {
    SCOPED_TRACE(head.size());
    MessageStreamParser parser;
    ASSERT_TRUE(parser.feed(head));
    Message m;
    EXPECT_EQ(parser.next(m), ParseStatus::need_more) << parser.error();
    ASSERT_TRUE(parser.feed("\n\r\n"));
    EXPECT_EQ(parser.next(m), ParseStatus::complete) << parser.error();
  }
}

TEST(MessageStreamParser, HeaderBlockLimitIsExact) {
  // Start line (25) + 127 header lines + empty line (2) = 65536 bytes.
  const std::string start = "OPTIONS sip:a@b SIP/2.0\r\n";
  auto block_of = [&](size_t total) {
    std::string headers;
    const size_t body = total - start.size() - 2;
    const size_t per = body / 127;
    for (size_t i = 0; i < 127; ++i) {
      const size_t len = i == 126 ? body - per * 126 : per;
      headers += "X:" + std::string(len - 4, 'a') + "\r\n";
    }
    return start + headers + "\r\n";
  };
  const std::string exact = block_of(65536);
  ASSERT_EQ(exact.size(), 65536u);
  Outcome o = parse_stream(exact);
  EXPECT_EQ(o.status, ParseStatus::complete) << o.error;
  o = parse_stream(block_of(65537));
  EXPECT_EQ(o.status, ParseStatus::limit_exceeded);
  EXPECT_EQ(o.error, "SIP header block limit exceeded.");

  // A peer that never ends its header section is cut off by the block limit
  // while a line is still open, not only once the empty line arrives.
  const std::string open_section = exact.substr(0, exact.size() - 2);
  EXPECT_EQ(parse_stream(open_section).status, ParseStatus::need_more);
  o = parse_stream(open_section + "X:a");
  EXPECT_EQ(o.status, ParseStatus::limit_exceeded);
  EXPECT_EQ(o.error, "SIP header block limit exceeded.");
}

TEST(MessageStreamParser, HeaderCountLimitIsExact) {
  EXPECT_EQ(parse_stream(request_with_headers(header_lines(128))).status, ParseStatus::complete);
}

TEST(MessageStreamParser, BodyLimitIsExactAndCheckedBeforeBodyArrives) {
  const std::string head = request_with_headers("Content-Length: 131072\r\n");
  MessageStreamParser parser;
  ASSERT_TRUE(parser.feed(head));
  Message m;
  EXPECT_EQ(parser.next(m), ParseStatus::need_more);
  ASSERT_TRUE(parser.feed(std::string(131072, 'b')));
  ASSERT_EQ(parser.next(m), ParseStatus::complete);
  EXPECT_EQ(m.body.size(), 131072u);
  // 131073: refused with the empty line, before any body byte.
  const Outcome o = parse_stream(request_with_headers("Content-Length: 131073\r\n"));
  EXPECT_EQ(o.status, ParseStatus::limit_exceeded);
}

TEST(MessageStreamParser, MessageLimitCoversHeaderAndBody) {
  ParserLimits limits;
  limits.max_message = 1000;
  limits.max_body = 1000;
  limits.max_header_block = 1000;
  limits.max_header_line = 1000;
  limits.max_start_line = 1000;
  MessageStreamParser parser(limits);
  ASSERT_TRUE(parser.feed(request_with_headers("Content-Length: 990\r\n")));
  Message m;
  EXPECT_EQ(parser.next(m), ParseStatus::limit_exceeded);
  EXPECT_EQ(parser.error(), "SIP message limit exceeded.");
}

TEST(MessageStreamParser, ErrorsAreStickyUntilReset) {
  MessageStreamParser parser;
  ASSERT_TRUE(parser.feed("\n"));
  Message m;
  EXPECT_EQ(parser.next(m), ParseStatus::malformed);
  EXPECT_FALSE(parser.feed(kOptions));
  EXPECT_EQ(parser.next(m), ParseStatus::malformed);
  EXPECT_EQ(parser.error(), "Bare LF in SIP message.");
  parser.reset();
  EXPECT_EQ(parser.error(), "");
  EXPECT_EQ(parser.buffered(), 0u);
  ASSERT_TRUE(parser.feed(kOptions));
  EXPECT_EQ(parser.next(m), ParseStatus::complete);
}

TEST(MessageStreamParser, BufferLimitRefusesFeed) {
  ParserLimits limits;
  limits.max_buffer = limits.max_message;
  MessageStreamParser parser(limits);
  ASSERT_TRUE(parser.feed(std::string(limits.max_buffer - 1, 'a')));
  EXPECT_FALSE(parser.feed("ab"));
  EXPECT_EQ(parser.error(), "SIP stream buffer limit exceeded.");
  Message m;
  EXPECT_EQ(parser.next(m), ParseStatus::limit_exceeded);
  EXPECT_EQ(parser.buffered(), limits.max_buffer - 1);
}

TEST(MessageStreamParser, ConsumedBytesAreDroppedOnFeed) {
  MessageStreamParser parser;
  ASSERT_TRUE(parser.feed(std::string(kOptions) + kOptions));
  Message m;
  ASSERT_EQ(parser.next(m), ParseStatus::complete);
  const uint64_t left = parser.buffered();
  ASSERT_TRUE(parser.feed(""));
  EXPECT_EQ(parser.buffered(), left);
  ASSERT_TRUE(parser.feed("\r\n"));
  EXPECT_EQ(parser.buffered(), left + 2);
  ASSERT_EQ(parser.next(m), ParseStatus::complete);
  EXPECT_EQ(parser.next(m), ParseStatus::need_more);
  EXPECT_EQ(parser.buffered(), 0u);
}

TEST(MessageStreamParser, InconsistentLimitsFailAtConstruction) {
  struct Case {
    const char* name;
    void (*change)(ParserLimits&);
  } kCases[] = {
      {"zero", [](ParserLimits& l) { l.max_headers = 0; }},
      {"block below start line", [](ParserLimits& l) { l.max_header_block = l.max_start_line - 1; }},
      {"block below header line", [](ParserLimits& l) { l.max_header_block = l.max_header_line - 1; }},
      {"message below block", [](ParserLimits& l) { l.max_message = l.max_header_block - 1; }},
      {"message below body", [](ParserLimits& l) { l.max_message = l.max_body - 1; }},
      {"buffer below message", [](ParserLimits& l) { l.max_buffer = l.max_message - 1; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ParserLimits limits;
    c.change(limits);
    MessageStreamParser parser(limits);
    EXPECT_EQ(parser.error(), "SIP parser limits are inconsistent.");
    EXPECT_FALSE(parser.feed(kOptions));
    Message m;
    EXPECT_EQ(parser.next(m), ParseStatus::bad_limits);
  }
}

TEST(ParseStartLine, ReadsAndRefusesStartLines) {
  struct Case {
    std::string line;
    bool ok;
    const char* error;
  } kCases[] = {
      {"SIP/2.0 200 OK", true, ""},
      {"SIP/2.0 200 ", true, ""},
      {"SIP/2.0 180 Ringing \xc3\xa9 more", true, ""},
      {"SIP/2.0 200", false, "Invalid SIP response status line."},
      {"SIP/2.0 099 Low", false, "Invalid SIP response status line."},
      {"SIP/2.0 700 High", false, "Invalid SIP response status line."},
      {"SIP/2.0 2000 OK", false, "Invalid SIP response status line."},
      {"SIP/2.0 2x0 OK", false, "Invalid SIP response status line."},
      {"SIP/2.0\t200 OK", false, "Invalid SIP start line."},
      {"", false, "Invalid SIP start line."},
      {"INVITE sip:a@b SIP/2.0", true, ""},
      {"INVITE  sip:a@b SIP/2.0", false, "Invalid SIP request start line."},
      {" INVITE sip:a@b SIP/2.0", false, "Invalid SIP request start line."},
      {"INVITE sip:a@b SIP/2.0 ", false, "Invalid SIP request start line."},
      {"INVITE sip:a@b", false, "Invalid SIP request start line."},
      {"INVITE sip:a@b sip/2.0", false, "Invalid SIP request method, URI, or version."},
      {"INV(TE sip:a@b SIP/2.0", false, "Invalid SIP request method, URI, or version."},
      {"INVITE sip:\xc3\xa9@b SIP/2.0", false, "Invalid SIP request method, URI, or version."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    Message m;
    m.method = "previous";
    std::string error;
    EXPECT_EQ(parse_start_line(c.line, m, error), c.ok);
    if (c.ok) continue;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(m.method, "previous");
  }
  Message m;
  std::string error;
  ASSERT_TRUE(parse_start_line("SIP/2.0 486 Busy Here", m, error));
  EXPECT_FALSE(m.is_request);
  EXPECT_EQ(m.status, 486);
  EXPECT_EQ(m.reason, "Busy Here");
  EXPECT_TRUE(m.method.empty());
  ASSERT_TRUE(parse_start_line("REGISTER sips:example.com SIP/2.0", m, error));
  EXPECT_TRUE(m.is_request);
  EXPECT_EQ(m.status, 0);
  EXPECT_EQ(m.method, "REGISTER");
  EXPECT_EQ(m.request_uri, "sips:example.com");
}

TEST(ParseSingleDatagram, AcceptsExactlyOneMessage) {
  struct Case {
    const char* name;
    std::string payload;
    const char* reason;  // "" when the datagram is taken
  } kCases[] = {
      {"one message", kOptions, ""},
      {"leading keep-alive", std::string("\r\n") + kOptions, ""},
      {"with body", kInviteWithBody, ""},
      {"trailing byte", std::string(kOptions) + "x", "Bytes follow the SIP message's end."},
      {"trailing CRLF", std::string(kOptions) + "\r\n", "Bytes follow the SIP message's end."},
      {"two messages", std::string(kOptions) + kOptions, "Bytes follow the SIP message's end."},
      {"incomplete", std::string(kOptions).substr(0, 20), "The datagram ends inside the SIP message."},
      {"short body", std::string(kInviteWithBody).substr(0, sizeof(kInviteWithBody) - 2),
       "The datagram ends inside the SIP message."},
      {"malformed", "\n", "Bare LF in SIP message."},
      {"empty", "", "The datagram is empty."},
      {"keep-alive only", "\r\n\r\n", "The datagram holds only line ends."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Message m;
    std::string error = "stale";
    std::string reason = "stale";
    const bool ok = *c.reason == '\0';
    EXPECT_EQ(parse_single_datagram(c.payload, m, error, ParserLimits{}, &reason), ok);
    EXPECT_EQ(error, ok ? "" : "A SIP datagram must contain exactly one complete message.");
    EXPECT_EQ(reason, c.reason);
  }
}

// Each refusal names its own fault, in the parser's words.
TEST(ParseSingleDatagram, RefusalsSayWhatWasWrong) {
  const auto with = [](const std::string& headers) { return "OPTIONS sip:a@b SIP/2.0\r\n" + headers + "\r\n"; };
  std::string many;
  for (int i = 0; i < 129; ++i) many += "X-H" + std::to_string(i) + ": v\r\n";
  ParserLimits limits;
  limits.max_headers = 128;
  struct Case {
    const char* name;
    std::string payload;
    const char* reason;
  } kCases[] = {
      {"status 099", "SIP/2.0 099 X\r\n\r\n", "Invalid SIP response status line."},
      {"lower-case version", "OPTIONS sip:a@b sip/2.0\r\n\r\n", "Invalid SIP request method, URI, or version."},
      {"doubled space", "INVITE  sip:a@b SIP/2.0\r\n\r\n", "Invalid SIP request start line."},
      {"129 headers", with(many), "SIP header count limit exceeded."},
      {"bad UTF-8", with("A: \xc3\x28\r\n"), "SIP header text is not valid UTF-8."},
      {"bare CR", "OPTIONS sip:a@b SIP/2.0\rX", "Bare CR in SIP message."},
      {"folded header", with("A: b\r\n c\r\n"), "Obsolete folded or empty SIP header."},
      {"no colon", with("Abc\r\n"), "SIP header has no valid name separator."},
      {"control byte", with(std::string("A: b\x01\r\n")), "Invalid SIP header name or value."},
      {"plus in length", with("Content-Length: +1\r\n"), "Invalid SIP Content-Length header."},
      {"conflicting lengths", with("Content-Length: 0\r\nl: 1\r\n"), "Conflicting SIP Content-Length headers."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Message m;
    std::string error, reason;
    EXPECT_FALSE(parse_single_datagram(c.payload, m, error, limits, &reason));
    EXPECT_EQ(error, "A SIP datagram must contain exactly one complete message.");
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(ParseSingleDatagram, MatchesStreamParse) {
  Message from_stream;
  ASSERT_EQ(parse_stream(kInviteWithBody, &from_stream).status, ParseStatus::complete);
  Message from_datagram;
  std::string error;
  ASSERT_TRUE(parse_single_datagram(std::string_view(kInviteWithBody), from_datagram, error));
  EXPECT_EQ(from_datagram, from_stream);
}

}  // namespace
}  // namespace quillon::sip
