#pragma once

// Fixed addresses of the messaging transports.

namespace quillon::sip {

// The AA preset's HTTPS SMS form gateway, also the default gateway URL.
inline constexpr const char* kAaGatewayUrl = "https://sms.aa.net.uk/sms.cgi";
// The SIP domain that the provider "telnyx" publishes for its accounts;
// accounts on it may enrol with the provider's messaging service.
inline constexpr const char* kTelnyxSipDomain = "sip.telnyx.com";

}  // namespace quillon::sip
