#pragma once

// Flow settings shared by the registration session and the removal of a
// saved binding on a flow of its own.

#include <cstdint>
#include <string>

#include "sip/transport/sip_flow.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

// The local port a flow binds: LocalSipPort (plus 1 for TLS) when above 0,
// else 0; 0 as well when the sum leaves the port range.
uint16_t account_local_port(const storage::SipAccount& account);

// "sip:" + StaticIP must parse without a user part and with an IP-literal
// host; the flow then announces that host and port. False with "Invalid
// static SIP address." otherwise. Does nothing unless the account asks for
// a static address.
bool apply_static_address(const storage::SipAccount& account, SipFlow& flow, std::string& error);

// Start line 2048, header line 8192, 128 headers, header block 65536, body
// 131072, message 262144, buffered input 524288.
ParserLimits session_parser_limits();

}  // namespace quillon::sip
