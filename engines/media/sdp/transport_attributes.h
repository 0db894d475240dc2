#pragma once

// RTCP multiplexing, ICE and DTLS attributes of one SDP media section.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/media/sdp/session_description.h"
#include "sip/core/inline_text.h"

namespace quillon::media {

// One a=candidate line; the transport is always UDP and is not kept.
// Its texts are held in place up to the longest IPv6 literal.
struct IceCandidate {
  sip::InlineText<31> foundation;
  sip::InlineText<47> address;
  sip::InlineText<7> type;              // "host", "srflx", "prflx" or "relay"
  sip::InlineText<47> related_address;  // empty when the line has none
  uint32_t component = 1;
  uint32_t priority = 0;
  uint16_t port = 0;
  uint16_t related_port = 0;
  bool operator==(const IceCandidate&) const = default;
};

// The candidates of one section. Two are held in place: a host candidate
// per component, or a host and a reflexive one. Once there were more, all
// of them are in `more_` until it is emptied again.
class IceCandidates {
 public:
  using value_type = IceCandidate;
  using iterator = IceCandidate*;
  using const_iterator = const IceCandidate*;

  IceCandidates() = default;
  IceCandidates(std::initializer_list<IceCandidate> list) {
    for (const auto& candidate : list) push_back(candidate);
  }
  IceCandidates(const IceCandidates& other) { copy_from(other); }
  IceCandidates(IceCandidates&& other) noexcept { take(other); }
  IceCandidates& operator=(const IceCandidates& other) {
    if (this != &other) {
      clear();
      copy_from(other);
    }
    return *this;
  }
  IceCandidates& operator=(IceCandidates&& other) noexcept {
    if (this != &other) {
      clear();
      take(other);
    }
    return *this;
  }
  ~IceCandidates() { clear(); }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  IceCandidate* begin() { return data(); }
  IceCandidate* end() { return data() + size_; }
  const IceCandidate* begin() const { return data(); }
  const IceCandidate* end() const { return data() + size_; }
  IceCandidate& operator[](size_t i) { return data()[i]; }
  const IceCandidate& operator[](size_t i) const { return data()[i]; }

  void push_back(IceCandidate candidate) {
    if (more_.empty() && size_ < kHeld) {
      new (held() + size_) IceCandidate(std::move(candidate));
      ++size_;
      return;
    }
    spill();
    more_.push_back(std::move(candidate));
    ++size_;
  }
  // A default candidate added at the end.
  IceCandidate& emplace_back() {
    if (more_.empty() && size_ < kHeld) return *new (held() + size_++) IceCandidate{};
    spill();
    ++size_;
    return more_.emplace_back(IceCandidate{});
  }
  // New entries are default candidates.
  void resize(size_t count) {
    if (more_.empty() && count <= kHeld) {
      for (size_t i = count; i < size_; ++i) held()[i].~IceCandidate();
      for (size_t i = size_; i < count; ++i) new (held() + i) IceCandidate{};
    } else {
      spill();
      more_.resize(count);
    }
    size_ = count;
  }
  void clear() { resize(0); }
  IceCandidate* erase(IceCandidate* first, IceCandidate* last) {
    const size_t at = static_cast<size_t>(first - begin());
    std::move(last, end(), first);
    resize(size_ - static_cast<size_t>(last - first));
    return begin() + at;
  }
  template <class Predicate>
  friend size_t erase_if(IceCandidates& list, Predicate predicate) {
    IceCandidate* kept = std::remove_if(list.begin(), list.end(), predicate);
    const size_t removed = static_cast<size_t>(list.end() - kept);
    list.erase(kept, list.end());
    return removed;
  }

  friend bool operator==(const IceCandidates& a, const IceCandidates& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static constexpr size_t kHeld = 2;
  IceCandidate* held() { return std::launder(reinterpret_cast<IceCandidate*>(storage_)); }
  const IceCandidate* held() const {
    return std::launder(reinterpret_cast<const IceCandidate*>(storage_));
  }
  IceCandidate* data() { return more_.empty() ? held() : more_.data(); }
  const IceCandidate* data() const { return more_.empty() ? held() : more_.data(); }
  // Moves the held candidates to `more_`.
  void spill() {
    if (!more_.empty() || size_ == 0) return;
    more_.reserve(kHeld * 2);
    for (size_t i = 0; i < size_; ++i) {
      more_.push_back(std::move(held()[i]));
      held()[i].~IceCandidate();
    }
  }
  // This list is empty.
  void copy_from(const IceCandidates& other) {
    if (other.more_.empty()) {
      for (size_t i = 0; i < other.size_; ++i) new (held() + i) IceCandidate(other.held()[i]);
    } else {
      more_ = other.more_;
    }
    size_ = other.size_;
  }
  // This list is empty; leaves `other` empty.
  void take(IceCandidates& other) noexcept {
    if (other.more_.empty()) {
      for (size_t i = 0; i < other.size_; ++i) {
        new (held() + i) IceCandidate(std::move(other.held()[i]));
      }
      size_ = other.size_;
      other.clear();
    } else {
      more_ = std::move(other.more_);
      size_ = other.size_;
      other.more_.clear();
      other.size_ = 0;
    }
  }

  alignas(IceCandidate) unsigned char storage_[kHeld * sizeof(IceCandidate)];
  std::vector<IceCandidate> more_;
  size_t size_ = 0;
};

// The usual credentials are held in place: a user fragment of 4 to 256
// characters, a password of 22 to 256.
struct IceAttributes {
  // Written out, with one that takes every field in order, so that a made
  // entry (optional::emplace) is not zeroed first.
  IceAttributes() {}
  IceAttributes(std::string_view user_fragment, std::string_view password, bool ice_lite,
                bool trickle, bool end_of_candidates, IceCandidates candidates)
      : user_fragment(user_fragment),
        password(password),
        ice_lite(ice_lite),
        trickle(trickle),
        end_of_candidates(end_of_candidates),
        candidates(std::move(candidates)) {}

  sip::InlineText<31> user_fragment;
  sip::InlineText<39> password;
  bool ice_lite = false;
  bool trickle = false;
  bool end_of_candidates = false;
  IceCandidates candidates;
  bool operator==(const IceAttributes&) const = default;
};

struct DtlsAttributes {
  std::string setup_role;
  // Lower-case hash name ("sha-256") to digest bytes.
  std::map<std::string, std::vector<uint8_t>> fingerprints;
  bool operator==(const DtlsAttributes&) const = default;
};

struct TransportAttributes {
  // Written out so that a made entry (optional::emplace) is not zeroed first.
  TransportAttributes() {}

  sip::InlineText<23> profile;
  bool rtcp_mux = false;
  std::optional<IceAttributes> ice;
  std::optional<DtlsAttributes> dtls;
  bool operator==(const TransportAttributes&) const = default;
};

inline constexpr size_t kMaxIceCandidates = 64;

// A transport attribute that may appear once per level: the last of that
// name in the section, else in the session. `duplicate` is set when either
// level holds the name more than once.
const SdpAttribute* find_transport_attribute(const SessionDescription& session,
                                             const MediaDescription& section, std::string_view name,
                                             bool& duplicate);

// The section's a=fingerprint lines, or the session's when it has none.
std::vector<const SdpAttribute*> collect_fingerprint_attributes(const SessionDescription& session,
                                                                const MediaDescription& section);

// Reads the transport attributes of `section`, which belongs to `session`.
// On failure `out` is untouched.
bool parse_transport_attributes(const SessionDescription& session, const MediaDescription& section,
                                TransportAttributes& out, std::string& error);

// parse_transport_attributes into `slot`, which it fills in place; on
// failure `slot` is empty.
bool read_transport_attributes(const SessionDescription& session, const MediaDescription& section,
                               std::optional<TransportAttributes>& slot, std::string& error);

// Appends the attribute lines of `attributes` to `section`; the section is
// unchanged when the result would not read back.
bool write_transport_attributes(MediaDescription& section, const TransportAttributes& attributes,
                                std::string& error);

// The local ICE description: one host candidate per component.
bool make_host_ice_attributes(std::string_view user_fragment, std::string_view password,
                              std::string_view host_address, uint16_t rtp_port, uint16_t rtcp_port,
                              bool rtcp_mux, IceAttributes& out, std::string& error);

}  // namespace quillon::media
