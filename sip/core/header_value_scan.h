#pragma once

// The splitting rule of split_header_values without its copies, for the
// readers that only look at the items.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::sip {

// Up to 64 items as views into the scanned text. The storage is left
// uninitialised beyond `count`, so a scan costs no fill of 64 slots.
class HeaderValueItems {
 public:
  static constexpr size_t kMax = 64;

  size_t size() const { return count_; }
  std::string_view operator[](size_t i) const { return {base_ + spans_[i].begin, spans_[i].size}; }

 private:
  friend bool scan_header_values(std::string_view, char, HeaderValueItems&, std::string&);

 public:
  struct Span {
    uint32_t begin;
    uint32_t size;
  };

 private:
  const char* base_ = nullptr;
  size_t count_ = 0;
  Span spans_[kMax];
};

// The items split_header_values gives, as views into `text`. On failure
// `error` holds the same text split_header_values would set; on success it
// is cleared.
bool scan_header_values(std::string_view text, char separator, HeaderValueItems& items, std::string& error);

namespace detail {

// Offsets noted while checking that a value is one address (npos when
// absent): the first "<" outside double quotes, the first ">" after it and
// the first ";", the last two wherever they are.
struct SingleValueMarks {
  size_t first_open = std::string_view::npos;
  size_t close_after_open = std::string_view::npos;
  size_t first_semicolon = std::string_view::npos;
};

// True exactly when scan_header_values with `separator` would give one
// item.
bool is_single_header_value(std::string_view text, char separator, SingleValueMarks& marks);

// End of the item that starts at `from` in text that scan_header_values
// accepted: the next separator outside quotes and brackets, or the end.
size_t header_value_item_end(std::string_view text, size_t from, char separator);

}  // namespace detail

}  // namespace quillon::sip
