#pragma once

// The sound server's playout and capture endpoints: ids are sink and source
// names (monitor sources left out), friendly names their descriptions, and
// the default communications device is the server's default.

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

}  // namespace quillon::platform
