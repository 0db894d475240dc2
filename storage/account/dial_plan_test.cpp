#include "storage/account/dial_plan.h"

#include <gtest/gtest.h>

namespace quillon::storage {
namespace {

TEST(DialPlan, AppliesFirstMatchingRule) {
  struct Case {
    std::vector<DialRule> rules;
    const char* number;
    const char* expected;
  } kCases[] = {
      {{{"0x?", "0", "+44"}, {"x?", "", ""}}, "02071234567", "+442071234567"},
      {{{"0x?", "0", "+44"}, {"x?", "", "7"}}, "12345", "712345"},
      {{{"0x?", "0", "+44"}, {"x?", "", ""}}, "12345", "12345"},
      {{{"9x?", "9", ""}}, "9123", "123"},
      {{{"9x?", "9", ""}}, "8123", "8123"},
      {{{"1xx", "", "A"}}, "123", "A123"},
      {{{"1xx", "", "A"}}, "1234", "1234"},
      {{{"1xx", "", "A"}}, "12", "12"},
      {{{"+1x?", "", "011"}}, "+15551234", "011+15551234"},
      {{{"+1x?", "", "011"}}, "15551234", "15551234"},
      {{{"*xx", "", "A"}}, "*72", "A*72"},
      {{{"00?", "", "9"}}, "0123", "90123"},
      // The text to remove is cut only from the start of the number.
      {{{"0x?", "44", ""}}, "0441234", "0441234"},
      {{{"0x?", "04", "9"}}, "0441234", "941234"},
      // A matching rule whose prefix is absent stops the search unchanged.
      {{{"0x?", "9", "+1"}, {"x?", "", "7"}}, "0123", "0123"},
      {{{"?1", "", "5"}, {"x?", "", "7"}}, "123", "7123"},
      {{{"", "", "5"}, {"x?", "", "7"}}, "123", "7123"},
      {{{"x?", "", "9"}}, "alice", "9alice"},
      {{}, "123", "123"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(apply_dial_rules(c.rules, c.number), c.expected) << c.rules.front().match_pattern << " " << c.number;
  }
}

TEST(DialPlan, OverlongTextIsLeftAsItIs) {
  const std::vector<DialRule> rules = {{"x?", "", "9"}};
  const std::string longest(kMaxDialRuleInput, '1');
  EXPECT_EQ(apply_dial_rules(rules, longest), "9" + longest);
  // Far beyond the limit the regex engine would run out of stack.
  const std::string pasted(200000, '1');
  EXPECT_EQ(apply_dial_rules(rules, pasted), pasted);
}

TEST(DialPlan, CleansPlainNumbersOnly) {
  struct Case {
    const char* input;
    const char* expected;
  } kCases[] = {
      {"(020) 7123-4567", "02071234567"},
      {"+44\xC2\xA0" "20\xE2\x80\xAF" "7123\xC2\xA0" "4567", "+442071234567"},
      {"*72.1#", "*721#"},
      {"alice", "alice"},
      {"100@pbx.example", "100@pbx.example"},
      {"   ", "   "},
      {"12\xC2", "12\xC2"},
      {"", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(normalize_dialed_number(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace quillon::storage
