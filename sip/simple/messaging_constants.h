#pragma once

// Fixed addresses of the messaging transports.

namespace quillon::sip {

// The AA preset's HTTPS SMS form gateway, also the default gateway URL.
inline constexpr const char* kAaGatewayUrl = "https://sms.aa.net.uk/sms.cgi";
// The SIP domain that the provider "telnyx" publishes for its accounts;
// accounts on it may enrol with the provider's messaging service.
inline constexpr const char* kTelnyxSipDomain = "sip.telnyx.com";

// The provider messaging service that enrolment configurations must name.
// A reserved name stands in for the service's host.
inline constexpr const char* kProviderMessagingUrl = "https://byo-messaging.quillon.invalid/api/v1/byo-messaging";

}  // namespace quillon::sip
