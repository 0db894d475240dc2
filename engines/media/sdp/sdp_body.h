#pragma once

// The SDP body of a received SIP message.

#include <string>

#include "engines/media/sdp/session_description.h"
#include "sip/core/message.h"

namespace quillon::media {

// The message must carry exactly one Content-Type, "application/sdp", and a
// body that parses within `limits`.
bool sdp_body(const sip::Message& message, SessionDescription& out, std::string& error,
              const SdpLimits& limits);

}  // namespace quillon::media
