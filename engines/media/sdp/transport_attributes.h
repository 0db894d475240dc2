#pragma once

// RTCP multiplexing, ICE and DTLS attributes of one SDP media section.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/media/sdp/session_description.h"

namespace quillon::media {

// One a=candidate line; the transport is always UDP and is not kept.
struct IceCandidate {
  std::string foundation;
  std::string address;
  std::string type;             // "host", "srflx", "prflx" or "relay"
  std::string related_address;  // empty when the line has none
  uint32_t component = 1;
  uint32_t priority = 0;
  uint16_t port = 0;
  uint16_t related_port = 0;
  bool operator==(const IceCandidate&) const = default;
};

struct IceAttributes {
  std::string user_fragment;
  std::string password;
  bool ice_lite = false;
  bool trickle = false;
  bool end_of_candidates = false;
  std::vector<IceCandidate> candidates;
  bool operator==(const IceAttributes&) const = default;
};

struct DtlsAttributes {
  std::string setup_role;
  // Lower-case hash name ("sha-256") to digest bytes.
  std::map<std::string, std::vector<uint8_t>> fingerprints;
  bool operator==(const DtlsAttributes&) const = default;
};

struct TransportAttributes {
  std::string profile;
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

// Appends the attribute lines of `attributes` to `section`; the section is
// unchanged when the result would not read back.
bool write_transport_attributes(MediaDescription& section, const TransportAttributes& attributes,
                                std::string& error);

// The local ICE description: one host candidate per component.
bool make_host_ice_attributes(std::string_view user_fragment, std::string_view password,
                              std::string_view host_address, uint16_t rtp_port, uint16_t rtcp_port,
                              bool rtcp_mux, IceAttributes& out, std::string& error);

}  // namespace quillon::media
