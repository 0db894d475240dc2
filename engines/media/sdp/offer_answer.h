#pragma once

// SDES crypto lines and the ICE policy. The offer and answer checks are
// members of SessionDescription (session_description.h).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/media/sdp/session_description.h"
#include "engines/media/sdp/transport_attributes.h"

namespace quillon::media {

// One readable a=crypto line. The key is secret: never log it.
struct SdesCrypto {
  int tag = 1;
  std::string suite_name;
  std::vector<uint8_t> master_key_and_salt;
  bool operator==(const SdesCrypto&) const = default;
};

// Bytes of master key plus salt that `suite` needs; 0 for an unknown suite.
size_t sdes_key_and_salt_length(std::string_view suite);

bool parse_sdes_crypto(const SdpAttribute& attribute, SdesCrypto& out, std::string& error);

// The transport attributes that the offer check read, one entry per media
// section of the description; empty for the sections it does not check.
// The entries of an audio and a video section are held in place.
class OfferTransports {
 public:
  using value_type = std::optional<TransportAttributes>;

  OfferTransports() = default;
  OfferTransports(const OfferTransports&) = default;
  OfferTransports& operator=(const OfferTransports&) = default;
  // Leaves `other` empty.
  OfferTransports(OfferTransports&& other) { *this = std::move(other); }
  OfferTransports& operator=(OfferTransports&& other) {
    if (this != &other) {
      for (size_t i = 0; i < kHeld; ++i) held_[i] = std::move(other.held_[i]);
      more_ = std::move(other.more_);
      size_ = other.size_;
      other.clear();
    }
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The held branch tests `i` too, so that the compiler sees it in bounds.
  value_type& operator[](size_t i) { return size_ <= kHeld && i < kHeld ? held_[i] : more_[i]; }
  const value_type& operator[](size_t i) const {
    return size_ <= kHeld && i < kHeld ? held_[i] : more_[i];
  }
  value_type* begin() { return data(); }
  value_type* end() { return data() + size_; }
  const value_type* begin() const { return data(); }
  const value_type* end() const { return data() + size_; }

  void clear() {
    for (auto& entry : held_) entry.reset();
    more_.clear();
    size_ = 0;
  }
  // `count` empty entries.
  void reset(size_t count) {
    clear();
    if (count > kHeld) more_.resize(count);
    size_ = count;
  }

 private:
  static constexpr size_t kHeld = 2;
  value_type* data() { return size_ > kHeld ? more_.data() : held_; }
  const value_type* data() const { return size_ > kHeld ? more_.data() : held_; }

  value_type held_[kHeld];
  std::vector<value_type> more_;  // all entries, when there are more than kHeld
  size_t size_ = 0;
};

// SessionDescription::validate_offer, keeping the transport attributes it
// read, so that a received offer's are read once. On failure `transports`
// is untouched.
bool validate_offer(const SessionDescription& offer, bool allow_plain_rtp,
                    OfferTransports& transports, std::string& error);

// The transport attributes of `section`, one of `offer`'s sections: those
// that validate_offer kept, else read now.
bool transport_attributes_of(const SessionDescription& offer, const OfferTransports& transports,
                             const MediaDescription& section, TransportAttributes& out,
                             std::string& error);

// Checks the peer's candidates against what our ICE agent supports.
// `address_family` is 4 or 6, the family of our media address.
bool check_ice_policy(const IceAttributes& peer, bool rtcp_mux, bool rtcp_mux_only,
                      int address_family, bool& rtcp_mux_used, std::string& error);

}  // namespace quillon::media
