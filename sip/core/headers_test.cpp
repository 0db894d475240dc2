#include "sip/core/headers.h"

#include <string>

#include <gtest/gtest.h>

namespace quillon::sip {
namespace {

Message with_headers(std::vector<Header> headers) {
  Message m;
  m.method = "INVITE";
  m.request_uri = "sip:a@b";
  m.headers = std::move(headers);
  return m;
}

TEST(HeaderNames, CompactFormsAndCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } kCases[] = {
      {"v", "VIA", true},         {"i", "call-id", true},       {"x", "Session-Expires", true},
      {"Record-Route", "record-route", true}, {"V", "via", true}, {"vv", "Via", false},
      {"Via", "Via ", false},     {"r", "Route", false},        {"r", "Refer-To", true},
      {"l", "L", true},           {"z", "Z", true},             {"z", "Via", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(header_name_equals(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST(HeaderAccess, FindsFirstAndSingleHeaders) {
  Message m = with_headers({{"f", "<sip:one@x>"}, {"From", "<sip:two@x>"}, {"CSeq", "1 INVITE"}});
  ASSERT_NE(m.find_header("FROM"), nullptr);
  EXPECT_EQ(m.find_header("FROM")->value, "<sip:one@x>");
  EXPECT_EQ(m.find_header("To"), nullptr);
  EXPECT_EQ(header_value(m, "from"), "<sip:one@x>");
  EXPECT_EQ(header_value(m, "Contact"), "");

  const Header* h = &m.headers[0];
  std::string error = "stale";
  EXPECT_TRUE(m.find_single_header("CSeq", h, error));
  EXPECT_EQ(h, &m.headers[2]);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(m.find_single_header("Contact", h, error));
  EXPECT_EQ(h, nullptr);
  EXPECT_FALSE(m.find_single_header("From", h, error));
  EXPECT_EQ(error, "Duplicate singleton SIP header.");
  EXPECT_EQ(h, nullptr);
}

TEST(HeaderAccess, SetHeaderReplacesEveryCopyAtTheEnd) {
  Message m = with_headers({{"via", "a"}, {"To", "<sip:x@y>"}, {"VIA", "b"}, {"v", "compact"}, {"CSeq", "1 X"}});
  m.set_header("Via", "c");
  ASSERT_EQ(m.headers.size(), 4u);
  EXPECT_EQ(m.headers[0], (Header{"To", "<sip:x@y>"}));
  EXPECT_EQ(m.headers[1], (Header{"v", "compact"})) << "compact forms are not expanded";
  EXPECT_EQ(m.headers[3], (Header{"Via", "c"}));
}

TEST(SplitHeaderValues, SplitsOutsideQuotesAndBrackets) {
  struct Case {
    std::string text;
    std::vector<std::string> items;
    const char* error;  // null when the split succeeds
  } kCases[] = {
      {"\"Smith, J\" <sip:j@x?subject=a,b>;q=1", {"\"Smith, J\" <sip:j@x?subject=a,b>;q=1"}, nullptr},
      {"a, b", {"a", "b"}, nullptr},
      {"\"say \\\"hi, there\\\"\" <sip:x@y>", {"\"say \\\"hi, there\\\"\" <sip:x@y>"}, nullptr},
      {" a ,\tb\t", {"a", "b"}, nullptr},
      {"a,,b", {}, "Empty or excessive header values."},
      {",a", {}, "Empty or excessive header values."},
      {"a,", {}, "Empty or excessive header values."},
      {"", {}, "Empty or excessive header values."},
      {"\"open", {}, "Unterminated quoted value or address."},
      {"<sip:a@b", {}, "Unterminated quoted value or address."},
      {"\"a\\", {}, "Unterminated quoted value or address."},
      {"a>", {}, "Unmatched address bracket."},
      {"<<sip:a@b>>", {}, "Nested address brackets."},
      {"a\r\nb", {}, "Invalid header text."},
      {std::string(65537, 'a'), {}, "Invalid header text."},
      // A control byte is refused before any fault met earlier in the text.
      {"a>\x01", {}, "Invalid header text."},
      {"a,,b\x7f", {}, "Invalid header text."},
      {"\"x\\y,z\" , w", {"\"x\\y,z\"", "w"}, nullptr},
      {"a\tb, c", {"a\tb", "c"}, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    std::vector<std::string> items = {"old"};
    std::string error = "stale";
    const bool ok = split_header_values(c.text, ',', items, error);
    EXPECT_EQ(ok, c.error == nullptr);
    if (ok) {
      EXPECT_EQ(items, c.items);
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(SplitHeaderValues, AtMost64Items) {
  std::string text = "t0";
  for (int i = 1; i < 64; ++i) text += ",t" + std::to_string(i);
  std::vector<std::string> items;
  std::string error;
  ASSERT_TRUE(split_header_values(text, items, error));
  EXPECT_EQ(items.size(), 64u);
  EXPECT_FALSE(split_header_values(text + ",t64", items, error));
  EXPECT_EQ(error, "Empty or excessive header values.");
  ASSERT_TRUE(split_header_values("a;b=\"x;y\";c", ';', items, error));
  EXPECT_EQ(items, (std::vector<std::string>{"a", "b=\"x;y\"", "c"}));
}

TEST(OptionTags, FindsTagsAndRefusesBadLists) {
  bool found = false;
  std::string error;
  Message m = with_headers({{"Supported", "100rel, Timer"}});
  ASSERT_TRUE(m.has_option_tag("k", "timer", found, error));
  EXPECT_TRUE(found);
  ASSERT_TRUE(m.has_option_tag("Supported", "replaces", found, error));
  EXPECT_FALSE(found);
  ASSERT_TRUE(m.has_option_tag("Require", "timer", found, error));
  EXPECT_FALSE(found);
  // An empty Supported (as some user agents send) lists nothing.
  ASSERT_TRUE(with_headers({{"Supported", ""}}).has_option_tag("Supported", "timer", found, error)) << error;
  EXPECT_FALSE(found);

  EXPECT_FALSE(with_headers({{"Supported", "100rel,,timer"}}).has_option_tag("Supported", "timer", found, error));
  EXPECT_EQ(error, "Empty or excessive header values.");
  EXPECT_FALSE(with_headers({{"Supported", "100rel, ti mer"}}).has_option_tag("Supported", "timer", found, error));
  EXPECT_EQ(error, "Invalid or excessive option tags.");

  std::string forty = "timer";
  for (int i = 1; i < 40; ++i) forty += ",t" + std::to_string(i);
  EXPECT_FALSE(with_headers({{"Supported", forty}, {"Supported", forty}})
                   .has_option_tag("Supported", "timer", found, error));
  EXPECT_EQ(error, "Invalid or excessive option tags.");
}

TEST(BoundedUint, ChecksDigitsAndBound) {
  uint32_t v = 9;
  EXPECT_TRUE(parse_bounded_uint("4294967295", 4294967295u, v));
  EXPECT_EQ(v, 4294967295u);
  EXPECT_TRUE(parse_bounded_uint("0", 0, v));
  EXPECT_TRUE(parse_bounded_uint("00012", 12, v));
  EXPECT_EQ(v, 12u);
  for (const char* bad : {"", "13", "4294967296", "99999999999999999999", "+1", " 1", "1 "}) {
    EXPECT_FALSE(parse_bounded_uint(bad, 12, v)) << bad;
  }
}

TEST(CSeq, ReadsNumberAndMethod) {
  struct Case {
    std::vector<Header> headers;
    bool ok;
    uint32_t number;
    const char* method;
  } kCases[] = {
      {{{"CSeq", "0 INVITE"}}, true, 0, "INVITE"},
      {{{"cseq", " 2147483647\tBYE "}}, true, 2147483647, "BYE"},
      {{{"CSeq", "2147483648 INVITE"}}, false, 0, ""},
      {{{"CSeq", "1"}}, false, 0, ""},
      {{{"CSeq", "1 IN VITE"}}, false, 0, ""},
      {{{"CSeq", "1 INVITE"}, {"CSeq", "1 INVITE"}}, false, 0, ""},
      {{}, false, 0, ""},
  };
  for (const Case& c : kCases) {
    uint32_t number = 99;
    std::string method;
    const bool ok = parse_cseq(with_headers(c.headers), number, method);
    EXPECT_EQ(ok, c.ok) << (c.headers.empty() ? "none" : c.headers[0].value);
    if (ok) {
      EXPECT_EQ(number, c.number);
      EXPECT_EQ(method, c.method);
    }
  }
  uint32_t number = 0;
  std::string method;
  std::string error;
  EXPECT_FALSE(parse_cseq(with_headers({{"CSeq", "1 A"}, {"CSeq", "1 A"}}), number, method, error));
  EXPECT_EQ(error, "Duplicate singleton SIP header.");
}

TEST(RAckAndRSeq, ReadReliableProvisionalNumbers) {
  uint32_t rseq = 0;
  uint32_t cseq = 0;
  std::string method;
  ASSERT_TRUE(with_headers({{"RAck", "1 2 INVITE"}}).parse_rack(rseq, cseq, method));
  EXPECT_EQ(rseq, 1u);
  EXPECT_EQ(cseq, 2u);
  EXPECT_EQ(method, "INVITE");
  for (const char* bad : {"0 2 INVITE", "1 0 INVITE", "1 2", "1 2 IN VITE", "4294967296 1 INVITE"}) {
    EXPECT_FALSE(with_headers({{"RAck", bad}}).parse_rack(rseq, cseq, method)) << bad;
  }
  EXPECT_FALSE(with_headers({}).parse_rack(rseq, cseq, method));

  uint32_t v = 0;
  EXPECT_TRUE(with_headers({{"RSeq", " 4294967295 "}}).parse_rseq(v));
  EXPECT_EQ(v, 4294967295u);
  EXPECT_FALSE(with_headers({{"RSeq", "0"}}).parse_rseq(v));
  EXPECT_FALSE(with_headers({{"RSeq", "4294967296"}}).parse_rseq(v));
  EXPECT_FALSE(with_headers({{"RSeq", "1"}, {"RSeq", "1"}}).parse_rseq(v));
}

TEST(HeaderParams, ReadsViaParameters) {
  const Header via{"Via", "SIP/2.0/UDP 10.0.0.1:5060;rport=5060;received=192.0.2.1;branch=z9hG4bK1"};
  EXPECT_EQ(header_param_value(via, "rport"), "5060");
  EXPECT_EQ(header_param_value(via, "received"), "192.0.2.1");
  EXPECT_EQ(header_param_value(via, "RPORT"), "");
  EXPECT_EQ(header_param_value(Header{"Via", "SIP/2.0/UDP h;rport;branch=z9hG4bK1"}, "rport"), "");
  EXPECT_EQ(header_param_value(Header{"Via", "SIP/2.0/UDP h;received=1.2.3.4 ;x"}, "received"), "1.2.3.4");
}

TEST(ServerProduct, RecognisesAsterisk) {
  EXPECT_TRUE(with_headers({{"Server", "Asterisk PBX 18.0"}}).is_asterisk_server());
  EXPECT_FALSE(with_headers({{"Server", "Asterisk PBX"}}).is_asterisk_server());
  EXPECT_FALSE(with_headers({{"Server", "asterisk pbx 18"}}).is_asterisk_server());
  EXPECT_FALSE(with_headers({{"Server", "Other"}, {"Server", "Asterisk PBX 1"}}).is_asterisk_server());
  EXPECT_FALSE(with_headers({}).is_asterisk_server());
}

}  // namespace
}  // namespace quillon::sip
