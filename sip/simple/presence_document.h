#pragma once

// Presence and busy-lamp documents: the PIDF the agent publishes, and the
// PIDF and dialog-info documents its watches receive.

#include <cstdint>
#include <optional>
#include <string>

#include "sip/core/message.h"
#include "sip/simple/simple_event.h"
#include "sip/simple/simple_session.h"
#include "sip/simple/xml_reader.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

// The five XML special characters as entities; every other byte as it is.
std::string xml_escape(const std::string& text);

// normalize_message_target that throws its refusal as std::runtime_error.
std::string require_message_target(const std::string& text, const storage::SipAccount& account);

// One-line PIDF with RPID activities for a state 0..6 (others as 1).
std::string make_pidf_document(const std::string& entity, uint32_t state);

// Both parse as SIP URIs and write the same, the reference's port dropped
// when the candidate has none.
bool same_uri(const std::string& candidate, const std::string& reference);

// Reads a NOTIFY document for a watch: checks that it names the watched
// user, keeps the busy-lamp dialogs and returns the state event to post
// (none for an old, repeated or out-of-order dialog document). Throws with
// the rejection reason; a refused document leaves the watch as it was.
std::optional<SimpleEvent> read_watch_document(SimpleWatch& watch, const Message& notify, const XmlElement& root,
                                               const storage::SipAccount& account);

}  // namespace quillon::sip
