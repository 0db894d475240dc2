/*
 * Turns plain values into what the shared controls show or store: initials from a name, avatar
 * sizes, a badge's look and a cache file name stem. The functions keep no state between calls and
 * do not call one another, so a rule can be changed on its own.
 */
#include "ui/controls/control_rules.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace quillon::ui {

std::string contact_initials(std::string_view name) {
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (const char c : name) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      flush();
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      // Other bytes are skipped without ending the word, so o'brien-smith is one word and gives
      // one initial.
      word += c;
    }
  }
  flush();
  std::string out;
  if (words.empty()) return out;
  out += words.front().front();
  if (words.size() > 1) out += words.back().front();
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

AvatarMetrics avatar_metrics(double radius, double initials_size) {
  if (radius == 25) return {kListAvatarDiameter / 2, 16};
  return {radius, initials_size};
}

BadgeLook unread_badge(int64_t count, bool show_when_zero) {
  if (count >= 1) return {true, false, count >= 100 ? "99+" : std::to_string(count)};
  if (count == 0 && show_when_zero) return {true, true, ""};
  return {};
}

std::string image_cache_key(std::string_view url) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char c : url) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  const auto value = static_cast<int64_t>(hash);
  const bool negative = value < 0;
  // Negated while unsigned, since negating the lowest int64_t would overflow: "a" hashes to
  // af63dc4c8601ec8c and is written -509c23b379fe1374.
  const uint64_t magnitude = negative ? (~hash + 1) : hash;
  char digits[17];
  std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(magnitude));
  std::string out = std::string(negative ? "-" : "") + digits;
  while (out.size() < 16) out.insert(out.begin(), '0');
  return out;
}

}  // namespace quillon::ui
