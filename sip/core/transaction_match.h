#pragma once

#include <string>

#include "sip/core/message.h"

namespace quillon::sip {

// The RFC 3261 branch ("z9hG4bK...") of the topmost Via.
bool top_via_branch(const Message& message, std::string& branch);

// The response belongs to the request's client transaction: same Call-ID,
// CSeq number and method, and topmost Via branch.
bool matches_transaction(const Message& request, const Message& response);

}  // namespace quillon::sip
