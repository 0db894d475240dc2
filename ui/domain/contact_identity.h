#pragma once

#include <string>
#include <string_view>

namespace quillon::ui {

struct ContactSummary;

// The key under which two addresses (numbers, SIP or tel URIs, XMPP
// addresses) are the same: the digits of a phone number, else the bare
// address in lower case.
std::string contact_identity(std::string_view address);

// Whether the contact's number, XMPP address or one of its phone details has
// the identity of `address`. An address without identity matches nothing.
bool contact_matches_address(const ContactSummary& contact, std::string_view address);

// Trimmed of ASCII white space.
std::string_view trim_view(std::string_view text);
std::string trimmed(std::string_view text);
std::string ascii_lower(std::string_view text);

}  // namespace quillon::ui
