#pragma once

// A text that owns its bytes like std::string, but keeps up to kInline of
// them inside the object itself, so that a parsed message or description
// needs no heap block for each of its typical values. Longer text goes to
// the heap.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillon::sip {

template <size_t kInlineSize>
class InlineText {
 public:
  using value_type = char;
  using size_type = size_t;
  using iterator = char*;
  using const_iterator = const char*;
  static constexpr size_t npos = std::string_view::npos;
  static constexpr size_t kInline = kInlineSize;

  InlineText() noexcept { inline_[0] = '\0'; }
  // A fresh value cannot overlap `text`: no check for that here.
  InlineText(std::string_view text) {
    const size_t n = text.size();
    if (n <= kInline) {
      copy_short(inline_, text.data(), n);
      inline_[n] = '\0';
    } else {
      heap_ = allocate(n);
      std::memcpy(heap_, text.data(), n);
      heap_[n] = '\0';
      capacity_ = static_cast<uint32_t>(n);
    }
    size_ = static_cast<uint32_t>(n);
  }
  InlineText(const std::string& text) : InlineText(std::string_view(text)) {}
  InlineText(const char* text) : InlineText(std::string_view(text)) {}
  InlineText(const char* text, size_t size) : InlineText(std::string_view(text, size)) {}
  InlineText(const InlineText& other) : InlineText(other.view()) {}
  InlineText(InlineText&& other) noexcept { take(other); }
  ~InlineText() { release(); }

  InlineText& operator=(const InlineText& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  InlineText& operator=(InlineText&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  InlineText& operator=(std::string_view text) { return assign(text); }
  InlineText& operator=(const std::string& text) { return assign(text); }
  InlineText& operator=(const char* text) { return assign(std::string_view(text)); }

  // `text` may point into this value.
  InlineText& assign(std::string_view text) {
    const size_t n = text.size();
    if (n <= capacity_) {
      char* d = data();
      const auto from = reinterpret_cast<uintptr_t>(text.data());
      const auto self = reinterpret_cast<uintptr_t>(d);
      if (from >= self && from <= self + capacity_) {
        if (n != 0) std::memmove(d, text.data(), n);
      } else {
        copy_short(d, text.data(), n);
      }
      d[n] = '\0';
      size_ = static_cast<uint32_t>(n);
      return *this;
    }
    char* fresh = allocate(n);
    std::memcpy(fresh, text.data(), n);
    fresh[n] = '\0';
    release();
    heap_ = fresh;
    capacity_ = static_cast<uint32_t>(n);
    size_ = static_cast<uint32_t>(n);
    return *this;
  }
  InlineText& assign(const char* text, size_t size) { return assign(std::string_view(text, size)); }

  std::string_view view() const noexcept { return {data(), size_}; }
  operator std::string_view() const noexcept { return view(); }
  operator std::string() const { return std::string(view()); }
  std::string str() const { return std::string(view()); }

  size_t size() const noexcept { return size_; }
  size_t length() const noexcept { return size_; }
  size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  const char* data() const noexcept { return on_heap() ? heap_ : inline_; }
  char* data() noexcept { return on_heap() ? heap_ : inline_; }
  const char* c_str() const noexcept { return data(); }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size_; }
  char* begin() noexcept { return data(); }
  char* end() noexcept { return data() + size_; }
  const char* cbegin() const noexcept { return begin(); }
  const char* cend() const noexcept { return end(); }
  const char& operator[](size_t i) const noexcept { return data()[i]; }
  char& operator[](size_t i) noexcept { return data()[i]; }
  char front() const noexcept { return data()[0]; }
  char back() const noexcept { return data()[size_ - 1]; }

  size_t find(std::string_view s, size_t pos = 0) const noexcept { return view().find(s, pos); }
  size_t find(char c, size_t pos = 0) const noexcept { return view().find(c, pos); }
  size_t find(const char* s, size_t pos = 0) const noexcept { return view().find(s, pos); }
  size_t rfind(std::string_view s, size_t pos = npos) const noexcept { return view().rfind(s, pos); }
  size_t rfind(char c, size_t pos = npos) const noexcept { return view().rfind(c, pos); }
  size_t rfind(const char* s, size_t pos = npos) const noexcept { return view().rfind(s, pos); }
  size_t find_first_of(std::string_view s, size_t pos = 0) const noexcept { return view().find_first_of(s, pos); }
  size_t find_first_of(char c, size_t pos = 0) const noexcept { return view().find_first_of(c, pos); }
  size_t find_first_of(const char* s, size_t pos = 0) const noexcept { return view().find_first_of(s, pos); }
  size_t find_first_not_of(std::string_view s, size_t pos = 0) const noexcept {
    return view().find_first_not_of(s, pos);
  }
  size_t find_first_not_of(char c, size_t pos = 0) const noexcept { return view().find_first_not_of(c, pos); }
  size_t find_first_not_of(const char* s, size_t pos = 0) const noexcept {
    return view().find_first_not_of(s, pos);
  }
  size_t find_last_of(std::string_view s, size_t pos = npos) const noexcept { return view().find_last_of(s, pos); }
  size_t find_last_of(char c, size_t pos = npos) const noexcept { return view().find_last_of(c, pos); }
  size_t find_last_not_of(std::string_view s, size_t pos = npos) const noexcept {
    return view().find_last_not_of(s, pos);
  }
  size_t find_last_not_of(char c, size_t pos = npos) const noexcept { return view().find_last_not_of(c, pos); }
  // A copy, as std::string::substr gives: it never points into this value.
  std::string substr(size_t pos = 0, size_t count = npos) const { return std::string(view().substr(pos, count)); }
  int compare(std::string_view s) const noexcept { return view().compare(s); }
  int compare(size_t pos, size_t count, std::string_view s) const { return view().compare(pos, count, s); }
  bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
  bool starts_with(char c) const noexcept { return view().starts_with(c); }
  bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
  bool ends_with(char c) const noexcept { return view().ends_with(c); }

  void clear() noexcept {
    size_ = 0;
    data()[0] = '\0';
  }
  void reserve(size_t n) {
    if (n > capacity_) grow(n);
  }
  void resize(size_t n, char c = '\0') {
    if (n > capacity_) grow(n);
    char* d = data();
    if (n > size_) std::memset(d + size_, c, n - size_);
    d[n] = '\0';
    size_ = static_cast<uint32_t>(n);
  }
  // `text` may point into this value.
  InlineText& append(std::string_view text) {
    const size_t n = text.size();
    if (n == 0) return *this;
    if (size_ + n > capacity_) {
      const size_t offset = static_cast<size_t>(text.data() - data());
      const bool inside = text.data() >= data() && offset < size_;
      grow(size_ + n > 2 * static_cast<size_t>(capacity_) ? size_ + n : 2 * static_cast<size_t>(capacity_));
      if (inside) text = std::string_view(data() + offset, n);
    }
    char* d = data();
    std::memmove(d + size_, text.data(), n);
    size_ += static_cast<uint32_t>(n);
    d[size_] = '\0';
    return *this;
  }
  InlineText& append(const char* text, size_t size) { return append(std::string_view(text, size)); }
  InlineText& append(size_t count, char c) {
    const size_t old = size_;
    resize(old + count, c);
    return *this;
  }
  void push_back(char c) { append(std::string_view(&c, 1)); }
  void pop_back() noexcept {
    --size_;
    data()[size_] = '\0';
  }
  InlineText& operator+=(std::string_view text) { return append(text); }
  InlineText& operator+=(const std::string& text) { return append(text); }
  InlineText& operator+=(const char* text) { return append(std::string_view(text)); }
  InlineText& operator+=(char c) {
    push_back(c);
    return *this;
  }
  InlineText& erase(size_t pos = 0, size_t count = npos) {
    if (pos > size_) throw std::out_of_range("InlineText::erase");
    const size_t n = count < size_ - pos ? count : size_ - pos;
    char* d = data();
    std::memmove(d + pos, d + pos + n, size_ - pos - n + 1);
    size_ -= static_cast<uint32_t>(n);
    return *this;
  }
  // `text` may point into this value.
  InlineText& replace(size_t pos, size_t count, std::string_view text) {
    if (pos > size_) throw std::out_of_range("InlineText::replace");
    const size_t n = count < size_ - pos ? count : size_ - pos;
    std::string joined;
    joined.reserve(size_ - n + text.size());
    joined.append(view().substr(0, pos)).append(text).append(view().substr(pos + n));
    return assign(joined);
  }
  void swap(InlineText& other) noexcept {
    InlineText t(std::move(other));
    other = std::move(*this);
    *this = std::move(t);
  }

  friend bool operator==(const InlineText& a, const InlineText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const InlineText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const InlineText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const InlineText& a, const char* b) noexcept { return a.view() == b; }
  friend auto operator<=>(const InlineText& a, const InlineText& b) noexcept { return a.view() <=> b.view(); }
  friend auto operator<=>(const InlineText& a, std::string_view b) noexcept { return a.view() <=> b; }
  friend auto operator<=>(const InlineText& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend auto operator<=>(const InlineText& a, const char* b) noexcept { return a.view() <=> std::string_view(b); }

  friend std::string operator+(const InlineText& a, std::string_view b) { return join(a.view(), b); }
  friend std::string operator+(std::string_view a, const InlineText& b) { return join(a, b.view()); }
  friend std::string operator+(const InlineText& a, const std::string& b) { return join(a.view(), b); }
  friend std::string operator+(const std::string& a, const InlineText& b) { return join(a, b.view()); }
  friend std::string operator+(const InlineText& a, const char* b) { return join(a.view(), b); }
  friend std::string operator+(const char* a, const InlineText& b) { return join(a, b.view()); }
  friend std::string operator+(const InlineText& a, char b) { return join(a.view(), std::string_view(&b, 1)); }
  friend std::string operator+(char a, const InlineText& b) { return join(std::string_view(&a, 1), b.view()); }
  friend std::string operator+(const InlineText& a, const InlineText& b) { return join(a.view(), b.view()); }

  friend std::ostream& operator<<(std::ostream& os, const InlineText& text) { return os << text.view(); }

 private:
  bool on_heap() const noexcept { return capacity_ > kInline; }

  // Copies of a few dozen bytes without a call: 16-byte pieces, the last
  // one ending at the end (so overlapping the one before), and smaller
  // overlapping pieces below 16 bytes. Nothing past `size` is read; `to`
  // and `from` must not overlap.
  static void copy_short(char* to, const char* from, size_t size) noexcept {
    if (size >= 16) {
      for (size_t i = 0; i + 16 < size; i += 16) std::memcpy(to + i, from + i, 16);
      std::memcpy(to + size - 16, from + size - 16, 16);
    } else if (size >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + size - 4, from + size - 4, 4);
    } else {
      for (size_t i = 0; i < size; ++i) to[i] = from[i];
    }
  }
  static char* allocate(size_t n) {
    if (n > UINT32_MAX - 1) throw std::length_error("InlineText too long");
    return new char[n + 1];
  }
  void grow(size_t n) {
    char* fresh = allocate(n);
    std::memcpy(fresh, data(), size_ + 1);
    release();
    heap_ = fresh;
    capacity_ = static_cast<uint32_t>(n);
  }
  void release() noexcept {
    if (on_heap()) delete[] heap_;
  }
  // Leaves `other` empty.
  void take(InlineText& other) noexcept {
    size_ = other.size_;
    capacity_ = other.capacity_;
    if (other.on_heap()) {
      heap_ = other.heap_;
    } else {
      copy_short(inline_, other.inline_, size_ + 1);
    }
    other.capacity_ = kInline;
    other.size_ = 0;
    other.inline_[0] = '\0';
  }
  static std::string join(std::string_view a, std::string_view b) {
    std::string out;
    out.reserve(a.size() + b.size());
    out.append(a);
    out.append(b);
    return out;
  }

  uint32_t size_ = 0;
  uint32_t capacity_ = kInline;  // above kInline: the text is on the heap
  union {
    char inline_[kInline + 1];
    char* heap_;
  };
};

// SIP header values: Via, From, To, Call-ID and CSeq lines fit.
using HeaderText = InlineText<79>;

}  // namespace quillon::sip
