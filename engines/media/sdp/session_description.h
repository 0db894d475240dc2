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
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "sip/core/inline_text.h"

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

// An aggregate made from its members' values, in place where the compiler
// builds aggregates from parentheses (C++20), else through a temporary.
template <typename T, typename... Args>
T make_members(Args&&... args) {
  return T{std::forward<Args>(args)...};
}
template <typename T, typename... Args>
T& emplace_members(std::vector<T>& list, Args&&... args) {
#if defined(__cpp_aggregate_paren_init)
  return list.emplace_back(std::forward<Args>(args)...);
#else
  return list.emplace_back(make_members<T>(std::forward<Args>(args)...));
#endif
}

// The value text of an attribute, up to 103 bytes held in place: an
// offer's values (payload maps, keys, candidates, fingerprints) are mostly
// longer than a std::string holds in place, and each would take an
// allocation of its own.
using SdpText = sip::InlineText<103>;

// An attribute name: names are short, and "end-of-candidates" is longer
// than a std::string holds in place.
using SdpName = sip::InlineText<23>;

// `value` is absent for "a=name" and present (maybe empty) for "a=name:...".
struct SdpAttribute {
  SdpName name;
  std::optional<SdpText> value;
  bool operator==(const SdpAttribute&) const = default;
};

struct SdpTiming {
  uint64_t start = 0;
  uint64_t stop = 0;
  bool operator==(const SdpTiming&) const = default;
};

// Encoding names and fmtp texts, held in place: "telephone-event" is the
// longest name in use, and video fmtp lines (H.264 profiles) run to about
// 70 bytes.
using SdpEncodingName = sip::InlineText<15>;
using SdpFormatText = sip::InlineText<71>;

struct RtpMap {
  int payload_type = 0;
  SdpEncodingName encoding_name;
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
  // Adds an entry whose key is above every key held, its value made from
  // `args`: a parse adds its entries in key order.
  template <typename... Args>
  void append_in_order(int key, Args&&... args) {
#if defined(__cpp_aggregate_paren_init)
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(std::forward<Args>(args)...));
#else
    entries_.emplace_back(key, make_members<T>(std::forward<Args>(args)...));
#endif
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
  PayloadMap<SdpFormatText> format_parameters;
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
