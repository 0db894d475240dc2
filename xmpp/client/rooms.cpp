// Group chat, invitations and upload discovery hook in here; this client
// does not take part in rooms yet, so nothing is taken as theirs.

#include "xmpp/client/client.h"

namespace quillon::xmpp {

bool Client::detect_invitation(int, xmpp_stanza_t*, const std::string&, const std::string&, bool) { return false; }

void Client::route_group_message(int, xmpp_stanza_t*) {}

void Client::handle_room_presence(int, xmpp_stanza_t*) {}

void Client::query_upload_service(int) {}

}  // namespace quillon::xmpp
