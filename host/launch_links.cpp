/*
 * Sorts launch links into dial and provisioning links, mainly by scheme, and keeps the accepted
 * ones in two bounded first-in, first-out queues. A link is tested before the lock is taken; the
 * queue is then changed and the counter moved under that lock. The argument helpers turn argv into
 * valid UTF-8 strings, among which the wallboard flag is looked up.
 */
#include "host/launch_links.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quillon::host {

namespace {

bool passes_common_rules(std::string_view link) {
  if (link.empty() || link.size() > kMaxLaunchLinkBytes) return false;
  // The length is given because a view made from the bare literal would end before its NUL.
  return link.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The text up to and including the first colon, ASCII lower-cased; empty
// when there is no colon.
std::string scheme_of(std::string_view link) {
  const size_t colon = link.find(':');
  if (colon == std::string_view::npos) return {};
  // Keeps the colon to match the scheme tables: "TEL:100" gives "tel:".
  std::string scheme(link.substr(0, colon + 1));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme;
}

template <size_t N>
bool scheme_in(const std::string& scheme, const std::string_view (&schemes)[N]) {
  return std::find(std::begin(schemes), std::end(schemes), scheme) != std::end(schemes);
}

}  // namespace

bool is_dial_link(std::string_view link) {
  if (!passes_common_rules(link)) return false;
  return scheme_in(scheme_of(link), kDialSchemes);
}

bool is_provisioning_link(std::string_view link) {
  if (!passes_common_rules(link)) return false;
  const std::string scheme = scheme_of(link);
  if (scheme_in(scheme, kProvisioningSchemes)) return true;
  // Only the scheme ignores case; the path must match exactly.
  return scheme == "https:" && link.size() >= 14 && link.find("/provision/v2/") != std::string_view::npos;
}

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra = 0;
    uint32_t cp = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 only code points past
    // U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the last byte's index: E2 82 alone gives 2 >= 2 and fails.
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Catches what the lead byte lets through: E0 80 80 decodes to 0, ED A0 80 to 0xD800.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

std::vector<std::string> arguments_from_argv(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i] ? argv[i] : "";
    // Emptied, not dropped, so later arguments keep their positions.
    if (!is_valid_utf8(argument)) argument.clear();
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

bool is_wallboard(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), kWallboardArgument) != arguments.end();
}

bool LaunchLinkQueues::enqueue(const std::string& link) {
  const bool dial = is_dial_link(link);
  if (!dial && !is_provisioning_link(link)) return false;
  std::lock_guard lock(mutex_);
  auto& queue = dial ? dial_links_ : provisioning_links_;
  // Comes before the depth check, so a waiting link is reported as accepted even when the queue is
  // full.
  if (!dial && std::find(queue.begin(), queue.end(), link) != queue.end()) return true;
  // A ninth link is refused; the eight waiting ones stay.
  if (queue.size() >= kLaunchLinkQueueDepth) return false;
  queue.push_back(link);
  changed();
  return true;
}

std::optional<std::string> LaunchLinkQueues::take(bool dial) {
  std::lock_guard lock(mutex_);
  auto& queue = dial ? dial_links_ : provisioning_links_;
  if (queue.empty()) return std::nullopt;
  std::string link = std::move(queue.front());
  queue.pop_front();
  changed();
  return link;
}

void LaunchLinkQueues::clear() {
  std::lock_guard lock(mutex_);
  dial_links_.clear();
  provisioning_links_.clear();
  // Moves the counter even if both queues were already empty.
  changed();
}

size_t LaunchLinkQueues::size(bool dial) const {
  std::lock_guard lock(mutex_);
  return dial ? dial_links_.size() : provisioning_links_.size();
}

}  // namespace quillon::host
