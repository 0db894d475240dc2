#pragma once

// The splitting rule of split_header_values without its copies, for the
// readers that only look at the items.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace quillon::sip::detail {

struct HeaderValueItems {
  static constexpr size_t kMax = 64;
  std::array<std::string_view, kMax> item;
  size_t count = 0;
};

// The items split_header_values gives, as views into `text`. On failure
// `error` holds the same text split_header_values would set; on success it
// is cleared.
bool scan_header_values(std::string_view text, char separator, HeaderValueItems& items, std::string& error);

}  // namespace quillon::sip::detail
