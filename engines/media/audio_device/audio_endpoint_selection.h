#pragma once

// The playout and capture endpoints the user chose, and how one resolves to
// a device of the sound server. Private to this folder.

#include <cstdint>
#include <string>

namespace quillon::media {

inline constexpr uint32_t kWaveMapper = 0xFFFFFFFFu;

struct ResolvedEndpoint {
  std::string device;  // the server's sink or source name; empty: its default
  uint32_t number = kWaveMapper;  // list position, kWaveMapper for the default
};

void store_audio_endpoints(const std::string& playout, const std::string& capture);
void stored_audio_endpoints(std::string& playout, std::string& capture);
// The stored endpoint of that direction when the server lists it, else the
// server's default device. With `strict`, a stored endpoint the server does
// not list fails instead (an endpoint switch must not land elsewhere).
bool resolve_audio_endpoint(bool playout, bool strict, ResolvedEndpoint& out);

}  // namespace quillon::media
