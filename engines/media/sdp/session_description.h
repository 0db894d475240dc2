#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillon::media {

// Bounds of one SDP parse. Every caller passes kSdpLimits.
struct SdpLimits {
  size_t text_size = 0;
  size_t line_length = 0;
  size_t line_count = 0;
  size_t media_count = 0;
  size_t attribute_count = 0;
  size_t format_count = 0;
};

inline constexpr SdpLimits kSdpLimits{65536, 2048, 512, 16, 256, 64};

// The network type is always "IN" and is not kept.
struct SdpConnection {
  std::string address_type = "IP4";
  std::string address;
  bool operator==(const SdpConnection&) const = default;
};

// The value text of an attribute. It owns its bytes, and holds up to 104
// of them in place: an offer's values (payload maps, keys, candidates,
// fingerprints) are mostly longer than a std::string holds in place, and
// each would take an allocation of its own.
class SdpText {
 public:
  static constexpr size_t npos = std::string_view::npos;

  SdpText() = default;
  SdpText(std::string_view text) { assign(text); }
  SdpText(const std::string& text) : SdpText(std::string_view(text)) {}
  SdpText(const char* text) : SdpText(std::string_view(text)) {}
  SdpText(const SdpText& other) : SdpText(other.view()) {}
  SdpText(SdpText&& other) noexcept { take(other); }
  SdpText& operator=(const SdpText& other) {
    if (this != &other) *this = SdpText(other);
    return *this;
  }
  SdpText& operator=(SdpText&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  // Through a copy: `text` may point into this text.
  SdpText& operator=(std::string_view text) { return *this = SdpText(text); }
  ~SdpText() { release(); }

  const char* data() const { return on_heap() ? heap_ : held_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data(), size_}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  char operator[](size_t i) const { return data()[i]; }

  std::string_view substr(size_t pos, size_t count = npos) const { return view().substr(pos, count); }
  size_t find(char c, size_t pos = 0) const { return view().find(c, pos); }
  size_t find(std::string_view text, size_t pos = 0) const { return view().find(text, pos); }
  size_t find_first_of(std::string_view chars, size_t pos = 0) const {
    return view().find_first_of(chars, pos);
  }
  bool starts_with(std::string_view prefix) const { return view().starts_with(prefix); }

  template <typename T>
    requires std::is_convertible_v<const T&, std::string_view>
  friend bool operator==(const SdpText& a, const T& b) {
    return a.view() == std::string_view(b);
  }
  friend std::string operator+(const SdpText& a, std::string_view b) {
    std::string joined(a.view());
    joined += b;
    return joined;
  }
  friend std::string operator+(std::string_view a, const SdpText& b) {
    std::string joined(a);
    joined += b.view();
    return joined;
  }

 private:
  static constexpr size_t kHeld = 104;
  bool on_heap() const { return size_ > kHeld; }
  // Copies of a few dozen bytes, without a call: 16-byte pieces, the last
  // one ending at the end (so overlapping the one before), and smaller
  // overlapping pieces below 16 bytes. Nothing past `size` is read.
  static void copy_short(char* to, const char* from, size_t size) {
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
  void assign(std::string_view text) {
    size_ = text.size();
    if (on_heap()) {
      heap_ = new char[size_];
      std::memcpy(heap_, text.data(), size_);
    } else {
      copy_short(held_, text.data(), size_);
    }
  }
  void take(SdpText& other) {
    size_ = other.size_;
    if (other.on_heap()) {
      heap_ = other.heap_;
    } else {
      copy_short(held_, other.held_, size_);
    }
    other.size_ = 0;
  }
  void release() {
    if (on_heap()) delete[] heap_;
    size_ = 0;
  }

  size_t size_ = 0;
  union {
    char held_[kHeld];
    char* heap_;
  };
};

// `value` is absent for "a=name" and present (maybe empty) for "a=name:...".
struct SdpAttribute {
  std::string name;
  std::optional<SdpText> value;
  bool operator==(const SdpAttribute&) const = default;
};

struct SdpTiming {
  uint64_t start = 0;
  uint64_t stop = 0;
  bool operator==(const SdpTiming&) const = default;
};

struct RtpMap {
  int payload_type = 0;
  std::string encoding_name;
  uint32_t clock_rate = 0;
  int channels = 1;
  bool operator==(const RtpMap&) const = default;
};

// An ordered map from payload type to `T`, held as one sorted vector: a
// section maps a handful of payloads, so a parse fills it with one
// allocation instead of one per entry.
template <typename T>
class PayloadMap {
 public:
  using value_type = std::pair<int, T>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }
  void reserve(size_t count) { entries_.reserve(count); }

  const_iterator find(int key) const {
    const auto at = lower(key);
    return at != entries_.end() && at->first == key ? at : entries_.end();
  }
  bool contains(int key) const { return find(key) != end(); }
  size_t count(int key) const { return contains(key) ? 1 : 0; }
  const T& at(int key) const {
    const auto found = find(key);
    if (found == end()) throw std::out_of_range("PayloadMap::at");
    return found->second;
  }
  T& at(int key) { return const_cast<T&>(std::as_const(*this).at(key)); }
  T& operator[](int key) { return emplace(key, T{}).first->second; }

  // Like std::map::emplace: an existing entry is kept.
  std::pair<typename std::vector<value_type>::iterator, bool> emplace(int key, T value) {
    auto at = entries_.begin() + (lower(key) - entries_.cbegin());
    if (at != entries_.end() && at->first == key) return {at, false};
    return {entries_.emplace(at, key, std::move(value)), true};
  }
  size_t erase(int key) {
    const auto found = find(key);
    if (found == end()) return 0;
    entries_.erase(found);
    return 1;
  }

  bool operator==(const PayloadMap&) const = default;

 private:
  // A lower bound without branches on the keys: lookups of an offer's
  // payloads come in no order that a predictor could learn.
  const_iterator lower(int key) const {
    const value_type* base = entries_.data();
    size_t n = entries_.size();
    if (n == 0) return entries_.begin();
    while (n > 1) {
      const size_t half = n / 2;
      base = base[half - 1].first < key ? base + half : base;
      n -= half;
    }
    return entries_.begin() + (base - entries_.data()) + (base->first < key ? 1 : 0);
  }

  std::vector<value_type> entries_;
};

struct MediaDescription {
  std::string media_type;
  uint16_t port = 0;
  uint16_t port_count = 1;
  std::string protocol;
  std::vector<std::string> formats;
  std::optional<SdpConnection> connection;
  // Every a= line of the section, direction, rtpmap and fmtp included.
  std::vector<SdpAttribute> attributes;
  PayloadMap<RtpMap> rtp_maps;
  PayloadMap<std::string> format_parameters;
  std::optional<std::string> direction;

  // First section-level attribute named exactly `name`, or null.
  const SdpAttribute* find_attribute(std::string_view name) const;

  bool operator==(const MediaDescription&) const = default;
};

struct SessionDescription {
  std::string origin_user_name = "-";
  uint64_t session_id = 0;
  uint64_t session_version = 0;
  SdpConnection origin_address;
  std::string session_name = "-";
  std::optional<SdpConnection> session_connection;
  std::vector<SdpTiming> timings;
  std::vector<SdpAttribute> session_attributes;
  std::optional<std::string> session_direction;
  std::vector<MediaDescription> media;

  // Policy check of a received description (offer_answer.cpp).
  bool validate_offer(bool allow_plain_rtp, std::string& error) const;
  // Checks the peer's answer against this, our offer (offer_answer.cpp).
  bool validate_answer(const SessionDescription& answer, std::string& error) const;

  bool operator==(const SessionDescription&) const = default;
};

// Strict parse of an SDP text. On failure `out` is untouched and `error`
// holds one sentence.
bool parse_session_description(std::string_view text, SessionDescription& out, std::string& error,
                               const SdpLimits& limits);
// Whether parse_session_description accepts `text`, with the same error
// when it does not, without building the description.
bool check_session_description(std::string_view text, std::string& error, const SdpLimits& limits);

// One or more ASCII digits, no sign, at most 2^64-1.
bool parse_sdp_u64(std::string_view text, uint64_t& out);

// The tokens of one SDP value: the first 16 are held in place, so the short
// lines of a body are split without touching the heap. The held views are
// left unset until pushed: a split is made for nearly every line read.
class SdpTokens {
 public:
  SdpTokens() {}
  SdpTokens(const SdpTokens& other) : heap_(other.heap_), count_(other.count_) {
    std::copy(other.held_, other.held_ + std::min(count_, kHeld), held_);
  }
  SdpTokens& operator=(const SdpTokens& other) {
    if (this != &other) {
      heap_ = other.heap_;
      count_ = other.count_;
      std::copy(other.held_, other.held_ + std::min(count_, kHeld), held_);
    }
    return *this;
  }
  ~SdpTokens() {}

  void push_back(std::string_view token) {
    if (count_ < kHeld) {
      held_[count_++] = token;
      return;
    }
    grow(token);
  }
  void clear() {
    count_ = 0;
    heap_.clear();
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](size_t i) const { return data()[i]; }
  const std::string_view* begin() const { return data(); }
  const std::string_view* end() const { return data() + count_; }

  friend bool operator==(const SdpTokens& tokens, const std::vector<std::string_view>& list) {
    return std::equal(tokens.begin(), tokens.end(), list.begin(), list.end());
  }

 private:
  static constexpr size_t kHeld = 16;
  const std::string_view* data() const { return count_ > kHeld ? heap_.data() : held_; }
  void grow(std::string_view token);

  union {
    std::string_view held_[kHeld];
  };
  std::vector<std::string_view> heap_;
  size_t count_ = 0;
};

// Splits at runs of SP and TAB; no empty tokens.
SdpTokens split_sdp_tokens(std::string_view text);

}  // namespace quillon::media
