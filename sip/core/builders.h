#pragma once

// Messages derived from another message (RFC 3261 sections 8.2.6, 9.1,
// 17.1.1.3).

#include <cstdint>
#include <string_view>
#include <vector>

#include "sip/core/message.h"

namespace quillon::sip {

// A response copying Via, From, To, Call-ID, CSeq and Record-Route. The tag
// is added to To (status other than 100) when To has none.
Message make_response(const Message& request, int32_t status,
                      std::string_view reason, std::string_view to_tag,
                      std::vector<uint8_t> body = {});

// The CANCEL of a sent INVITE. Throws std::invalid_argument("Expected
// INVITE.") when the request's CSeq is unreadable or not INVITE.
Message make_cancel(const Message& invite);

// The ACK of a non-2xx final response to a sent INVITE. Throws like
// make_cancel.
Message make_failure_ack(const Message& invite, const Message& response);

}  // namespace quillon::sip
