#include "sip/core/text.h"

#include <string>

#include <gtest/gtest.h>

namespace quillon::sip {
namespace {

TEST(CharacterClasses, Token) {
  EXPECT_TRUE(is_token("abcXYZ019-.!%*_+'~`"));
  for (const char* bad : {"", "a b", "a(b", "a\"b", "a:b", "a,b", "\xc3\xa9"}) {
    EXPECT_FALSE(is_token(bad)) << bad;
  }
}

TEST(CharacterClasses, VisibleAsciiAndControls) {
  EXPECT_TRUE(is_visible_ascii("!~"));
  EXPECT_FALSE(is_visible_ascii(""));
  EXPECT_FALSE(is_visible_ascii("a b"));
  EXPECT_FALSE(is_visible_ascii("a\x7f"));
  EXPECT_FALSE(is_visible_ascii("\x80"));

  EXPECT_FALSE(has_control_chars("plain \xc3\xa9\xff", false));
  EXPECT_TRUE(has_control_chars("a\tb", false));
  EXPECT_FALSE(has_control_chars("a\tb", true));
  EXPECT_TRUE(has_control_chars(std::string("a\0b", 3), true));
  EXPECT_TRUE(has_control_chars("a\x7f", true));
  EXPECT_TRUE(has_control_chars("a\r", true));
}

// Long texts are checked a word at a time: a byte that matters must be seen
// at every offset, beside bytes that only look alike.
TEST(CharacterClasses, EveryOffsetOfALongText) {
  const std::string base(37, 'x');
  for (size_t at = 0; at < base.size(); ++at) {
    for (const unsigned char byte : {0x00, 0x09, 0x0D, 0x1F, 0x7F}) {
      std::string text = base;
      text[at] = static_cast<char>(byte);
      EXPECT_TRUE(has_control_chars(text, byte != 0x09)) << at << " " << int{byte};
      EXPECT_EQ(has_control_chars(text, true), byte != 0x09) << at;
    }
    for (const unsigned char byte : {0x20, 0x7E, 0x80, 0xFF}) {
      std::string text = base;
      text[at] = static_cast<char>(byte);
      EXPECT_FALSE(has_control_chars(text, false)) << at << " " << int{byte};
    }
    std::string cut = base;
    cut.replace(at, 2, "\xc3(");
    EXPECT_FALSE(is_valid_utf8(cut.substr(0, base.size()))) << at;
    std::string whole = base;
    whole.replace(at, 2, "\xc3\xa9");
    EXPECT_EQ(is_valid_utf8(whole.substr(0, base.size())), at + 1 < base.size()) << at;
  }
}

TEST(CharacterClasses, StrictUtf8) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  } kCases[] = {
      {"empty", "", true},
      {"ascii", "abc", true},
      {"two-byte", "\xc3\xa9", true},
      {"three-byte", "\xe2\x82\xac", true},
      {"four-byte max", "\xf4\x8f\xbf\xbf", true},
      {"lone continuation", "\x80", false},
      {"lead C0", "\xc0\xaf", false},
      {"lead C1", "\xc1\xbf", false},
      {"lead F8", "\xf8\x88\x80\x80\x80", false},
      {"cut short", "\xe2\x82", false},
      {"missing continuation", "\xc3\x28", false},
      {"overlong three-byte", "\xe0\x80\xaf", false},
      {"overlong four-byte", "\xf0\x82\x82\xac", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.name;
}

TEST(CharacterClasses, ContentLengthNameAndNumbers) {
  EXPECT_TRUE(is_content_length_name("content-LENGTH"));
  EXPECT_TRUE(is_content_length_name("L"));
  EXPECT_FALSE(is_content_length_name("Content-Length "));
  EXPECT_FALSE(is_content_length_name("Content-Type"));

  uint64_t v = 5;
  EXPECT_TRUE(parse_u64("18446744073709551615", v));
  EXPECT_EQ(v, UINT64_MAX);
  EXPECT_TRUE(parse_u64("007", v));
  EXPECT_EQ(v, 7u);
  for (const char* bad : {"", "18446744073709551616", "+1", " 1", "1 ", "-0", "1a"}) {
    EXPECT_FALSE(parse_u64(bad, v)) << bad;
    EXPECT_EQ(v, 0u);
  }
}

TEST(TextHelpers, CaseFoldingAndTrimming) {
  EXPECT_TRUE(equals_ignore_ascii_case("Call-ID", "call-id"));
  EXPECT_FALSE(equals_ignore_ascii_case("Via", "Via "));
  EXPECT_FALSE(equals_ignore_ascii_case("\xc3\xa9", "\xc3\x89"));
  EXPECT_EQ(trim_blanks(" \t a b\t "), "a b");
  EXPECT_EQ(trim_blanks("\r a"), "\r a");
  EXPECT_EQ(trim_blanks("  "), "");
}

}  // namespace
}  // namespace quillon::sip
