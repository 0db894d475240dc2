#pragma once

// How a message's peer and target addresses are written, so that messages
// to and from one party form one conversation.

#include <cstdint>
#include <string>

#include "storage/account/sip_account.h"

namespace quillon::sip {

// The peer key of an address: a sip/sips URI with its host in lower case
// and without the port when the host is the account's domain on its own
// port (the domain's port when it names one, else `default_port`; 0 drops
// any port). Anything that is no SIP URI is its own key. Throws only when
// the URI cannot be written back.
std::string normalize_message_peer(const std::string& peer, const std::string& domain, int64_t default_port);

// The canonical SIP URI of a recipient or sender: an extension gets the
// account's SIP domain, "user@host" gets "sip:". False with "Enter a SIP
// extension or address" when it is no SIP URI with a user part and no
// URI headers.
bool normalize_message_target(const std::string& target, const storage::SipAccount& account, std::string& out,
                              std::string& error);

// The media type of a content type: the text before ";", blanks and tabs
// trimmed.
std::string media_type_of(const std::string& content_type);

}  // namespace quillon::sip
