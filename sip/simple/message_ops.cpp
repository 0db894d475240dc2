// Reading and deleting the messages of one conversation.

#include <stdexcept>

#include "sip/simple/simple_command.h"

namespace quillon::sip {

std::string list_messages(SimpleCommand& c, const std::string& target) {
  SimpleStore& s = c.store;
  const std::string peer = c.peer_of(target);
  const SqlParams params{c.profile_text, c.peer_domain, c.peer_port, peer};
  s.execute("UPDATE SipMessages SET Read=1 WHERE ProfileId=? AND sip_message_peer(Uri,?,?)=?", params);
  PreparedStatement rows = prepare_statement(
      s.connection(),
      "SELECT json_object('id',Id,'profileId',ProfileId,'text',Body,'contentType',ContentType,'outgoing',Outgoing,"
      "'status',Status,'detail',Detail,'httpSms',WireId LIKE 'http-sms:%','date',Date) FROM (SELECT * FROM "
      "SipMessages WHERE ProfileId=? AND sip_message_peer(Uri,?,?)=? ORDER BY Id DESC LIMIT 500) ORDER BY Id",
      params);
  std::string reply = "{\"messages\":[";
  bool first = true;
  while (next_row(rows.get())) {
    if (!first) reply += ',';
    first = false;
    reply += column_text(rows.get(), 0);
  }
  return reply + "],\"httpSms\":" + (c.gateway_configuration.empty() ? "false" : "true") +
         ",\"providerMessaging\":" + (c.provider_configuration.empty() ? "false" : "true") +
         ",\"profileId\":" + c.profile_text + "}";
}

namespace {

// The conversation key of the command's uri, once the members are there.
std::string conversation_of(SimpleCommand& c, const char* missing) {
  if (c.value("uri").empty() || c.value("profileId").empty() || c.value("id").empty()) {
    throw std::runtime_error(missing);
  }
  return c.peer_of(c.target("uri"));
}

}  // namespace

std::string delete_message(SimpleCommand& c) {
  const std::string peer = conversation_of(c, "A message and account are required");
  c.store.execute("DELETE FROM SipMessages WHERE ProfileId=? AND sip_message_peer(Uri,?,?)=? AND Id=?",
                  {c.profile_text, c.peer_domain, c.peer_port, peer, c.value("id")});
  return "{}";
}

std::string delete_conversation(SimpleCommand& c) {
  const std::string peer = conversation_of(c, "A conversation and account are required");
  c.store.execute(
      "DELETE FROM SipMessages WHERE ProfileId=? AND sip_message_peer(Uri,?,?)=? AND Id<=CAST(? AS INTEGER)",
      {c.profile_text, c.peer_domain, c.peer_port, peer, c.value("id")});
  return "{}";
}

}  // namespace quillon::sip
