#include "storage/account/dial_plan.h"

#include <regex>

namespace quillon::storage {
namespace {

std::string replace_all(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

std::string pattern_to_expression(const std::string& pattern) {
  std::string text = replace_all(pattern, "+", "\\+");
  text = replace_all(text, "*", "\\*");
  text = replace_all(text, "x", "[0-9+#*]");
  if (text.find('?') != std::string::npos) return "^" + replace_all(text, "?", "*");
  return "^" + text + "$";
}

}  // namespace

std::string apply_dial_rules(const std::vector<DialRule>& rules, const std::string& number) {
  // The regex engine recurses once per character; a pasted text of some
  // tens of thousands of characters would overflow the stack. No number a
  // rule is written for comes near this length.
  if (number.size() > kMaxDialRuleInput) return number;
  for (const DialRule& rule : rules) {
    if (rule.match_pattern.empty()) continue;
    std::regex expression;
    try {
      expression = std::regex(pattern_to_expression(rule.match_pattern), std::regex::ECMAScript);
    } catch (const std::regex_error&) {
      continue;
    }
    if (!std::regex_search(number, expression)) continue;
    if (!rule.prefix_remove.empty()) {
      // Only a leading prefix is cut; a number that does not start with it is
      // left alone.
      if (number.compare(0, rule.prefix_remove.size(), rule.prefix_remove) != 0) return number;
      return rule.prefix_add + number.substr(rule.prefix_remove.size());
    }
    return rule.prefix_add + number;
  }
  return number;
}

std::string normalize_dialed_number(const std::string& number) {
  std::string kept;
  for (size_t i = 0; i < number.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(number[i]);
    if ((c >= '0' && c <= '9') || c == '*' || c == '+' || c == '#') {
      kept += static_cast<char>(c);
      continue;
    }
    if (c == '\t' || c == ' ' || c == '(' || c == ')' || c == '-' || c == '.') continue;
    // U+00A0 and U+202F, the no-break spaces phone books paste in.
    if (number.compare(i, 2, "\xC2\xA0") == 0) {
      i += 1;
      continue;
    }
    if (number.compare(i, 3, "\xE2\x80\xAF") == 0) {
      i += 2;
      continue;
    }
    return number;
  }
  return kept.empty() ? number : kept;
}

}  // namespace quillon::storage
