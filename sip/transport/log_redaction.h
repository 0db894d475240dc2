#pragma once

// What of a SIP message may reach a log. The flow hands every message it
// sends or receives to its observer only through redact_for_log, and the
// application log passes SDP bodies through redact_sdp_secrets.

#include <string>
#include <string_view>

#include "sip/core/message.h"

namespace quillon::sip {

// The SDP with its secrets replaced by "<redacted>": the keys of
// "a=crypto:" lines (tag and suite kept), "a=ice-pwd:" values and "k="
// keys (method kept). Other lines and the line endings stay as they are.
std::string redact_sdp_secrets(std::string_view sdp);

// A copy for logs: Authorization and Proxy-Authorization keep only their
// scheme (redact_credentials), the push relay's tokens are replaced, and an
// SDP or multipart body goes through redact_sdp_secrets.
Message redact_for_log(const Message& message);

}  // namespace quillon::sip
