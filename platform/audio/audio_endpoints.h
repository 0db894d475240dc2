#pragma once

// The sound server's playout and capture endpoints: ids are sink and source
// names (monitor sources left out), friendly names their descriptions, and
// the default communications device is the server's default. One
// connection serves every query; the lists are read again only after the
// server reports a change.

#include <cstdint>
#include <string>
#include <vector>

namespace quillon::platform {

struct AudioEndpoint {
  std::string id;
  std::string friendly_name;
};

// The server's sinks (capture false) or sources (capture true) in the
// server's order. False with `error` set when the server cannot be reached.
bool list_audio_endpoints(bool capture, std::vector<AudioEndpoint>& out, std::string& error);
// The server's default sink or source name.
bool default_audio_endpoint(bool capture, std::string& id, std::string& error);

// How many connections to the sound server this process has made, for the
// device queries above and for every stream.
uint64_t sound_server_connections();
// Counts one more; the stream code calls it for each stream it opens.
void count_sound_server_connection();

}  // namespace quillon::platform
