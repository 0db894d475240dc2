// One-to-one chat: sending, and the routing of every incoming message.

#include <cstring>

#include "xmpp/client/client.h"
#include "xmpp/client/stanza_util.h"

namespace quillon::xmpp {
namespace {

constexpr char kCarbons[] = "urn:xmpp:carbons:2";
constexpr char kForward[] = "urn:xmpp:forward:0";
constexpr char kReceipts[] = "urn:xmpp:receipts";
constexpr char kMarkers[] = "urn:xmpp:chat-markers:0";
constexpr char kChatStates[] = "http://jabber.org/protocol/chatstates";
constexpr char kOob[] = "jabber:x:oob";
constexpr char kStanzaId[] = "urn:xmpp:sid:0";
constexpr char kReactions[] = "urn:xmpp:reactions:0";
constexpr char kMam[] = "urn:xmpp:mam:2";

// Searching backwards from position 0 can match only at the start, so this tests a prefix without
// scanning the rest of the text.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Only the scheme is tested, in lower case, so any text that begins with one counts as a URL,
// trailing words included.
bool is_url(const std::string& text) { return starts_with(text, "https://") || starts_with(text, "http://"); }

// These numbers reach OnChatMarker as they are. HandleChat reads -1 as "not a marker to report"
// and makes no callback.
int marker_code(const char* name) {
  if (std::strcmp(name, "received") == 0) return 0;
  if (std::strcmp(name, "displayed") == 0) return 1;
  if (std::strcmp(name, "acknowledged") == 0) return 2;
  return -1;
}

// The state is carried by the element's name, not by its text. As with markers, -1 keeps the
// callback from running.
int chat_state_code(const char* name) {
  if (std::strcmp(name, "active") == 0) return 0;
  if (std::strcmp(name, "composing") == 0) return 1;
  if (std::strcmp(name, "paused") == 0) return 2;
  if (std::strcmp(name, "inactive") == 0) return 3;
  if (std::strcmp(name, "gone") == 0) return 4;
  return -1;
}

}  // namespace

// An empty result means "keep the body as it is", which is why both callers test it before
// replacing anything. With a URL ending in "/cat.png", the body "cat.png" or an empty one becomes
// the URL alone, while "look" becomes the URL, a newline and "look".
std::string oob_body(xmpp_stanza_t* stanza, const char* body) {
  // A body that is itself a URL is left alone, so a link sent the way SendChat does it, in both
  // places, is not shown twice.
  if (body == nullptr || is_url(body)) return "";
  const std::string url = child_text(child_in(stanza, kOob), "url");
  if (url.empty()) return "";
  const std::string text = body;
  std::string result;
  if (text.empty()) {
    result = url;
  } else {
    const size_t slash = url.rfind('/');
    // Without a slash, or with one at the very end, the file name is empty and cannot equal the
    // text, which is not empty in this branch.
    const std::string file = slash == std::string::npos ? "" : url.substr(slash + 1);
    result = text == file ? url : url + "\n" + text;
  }
  Client::Log("[XMPP-OOB] Replaced body '%s' with OOB URL: %s\n", body, result.c_str());
  return result;
}

// This is the id in the stanza-id child, separate from the message's own id attribute. The
// handlers pass both to OnMessage.
std::string stanza_id_of(xmpp_stanza_t* stanza) {
  return attr(child_named(stanza, "stanza-id", kStanzaId), "id");
}

// Returns -1 when the account is not connected, otherwise a local number. NewStanzaId has already
// advanced the counter by then: starting at 7, the stanza id ends in "-7", the call returns 8 and
// the counter is left at 9. Callers that need the stanza id read last_sent_id().
int Client::SendChat(int profile_id, const std::string& to, const std::string& text) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return -1;
  const std::string id = NewStanzaId();
  xmpp_stanza_t* message = xmpp_message_new(ctx_, "chat", to.c_str(), id.c_str());
  xmpp_message_set_body(message, text.c_str());
  if (is_url(text)) {
    xmpp_stanza_t* x = add_child(message, new_element(ctx_, "x", kOob));
    add_text_child(ctx_, x, "url", text);
  }
  // These two ask the peer for a receipt and for markers. The replies come back through HandleChat
  // and name the message by its id.
  add_child(message, new_element(ctx_, "request", kReceipts));
  add_child(message, new_element(ctx_, "markable", kMarkers));
  add_child(message, new_element(ctx_, "active", kChatStates));
  last_sent_id_ = id;
  send(*session, message);
  return counter_++;
}

// Called from C code, so no exception may leave it. Returning 1 keeps the handler registered with
// libstrophe; 0 would remove it after one message.
int Client::HandleMessage(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata) {
  auto* context = static_cast<HandlerContext*>(userdata);
  if (context == nullptr || context->client == nullptr) return 1;
  try {
    context->client->route_message(context->profile_id, conn, stanza);
  } catch (...) {
    Log("[XMPP] message dropped after a failure");
  }
  return 1;
}

// The checks run from the most special kind to the plainest, and each match ends the routing. A
// message without a type counts as "normal": it can still carry a carbon, an archive result or an
// invitation, but reaches neither chat handler.
void Client::route_message(int profile_id, xmpp_conn_t* conn, xmpp_stanza_t* stanza) {
  std::string type = attr(stanza, "type");
  if (type.empty()) type = "normal";
  if (type == "error") {
    const std::string id = attr(stanza, "id");
    const std::string from = attr(stanza, "from");
    auto it = room_invitations_sent_.find({profile_id, id});
    // An error counts only if it comes from the very room the invitation went through; a matching
    // id alone is not enough.
    if (it != room_invitations_sent_.end() && it->second.jid == from) {
      // Copied before the erase, which destroys the entry the iterator points to.
      const std::string room = it->second.jid;
      room_invitations_sent_.erase(it);
      if (OnMessageError) OnMessageError(profile_id, room);
    }
    return;
  }
  xmpp_stanza_t* carbon = child_named(stanza, "sent", kCarbons);
  if (carbon == nullptr) carbon = child_named(stanza, "received", kCarbons);
  if (carbon != nullptr) {
    // A carbon is only believed from the account itself.
    const char* from = xmpp_stanza_get_from(stanza);
    const char* bound = xmpp_conn_get_bound_jid(conn);
    if (from != nullptr && bound != nullptr && bare_jid(from) == bare_jid(bound)) {
      HandleCarbon(profile_id, carbon);
    }
    return;
  }
  if (xmpp_stanza_t* result = child_named(stanza, "result", kMam)) {
    const std::string query_id = attr(result, "queryid");
    // Invitation scans are recognised by this prefix and must come from the own account. Any other
    // query id must be on record in history_queries_, where an empty value means the own archive
    // and any other value is the exact sender expected.
    if (starts_with(query_id, "invite-mam-")) {
      if (!is_own_account_sender(conn, stanza)) return;
    } else {
      auto it = history_queries_.find({profile_id, query_id});
      if (it == history_queries_.end()) return;
      const bool from_archive = it->second.empty() ? is_own_account_sender(conn, stanza)
                                                   : attr(stanza, "from") == it->second;
      if (!from_archive) return;
    }
    HandleArchiveResult(profile_id, result);
    return;
  }
  // This comes before the split by type, so an invitation is found in a message of any type but
  // "error".
  if (detect_invitation(profile_id, stanza, "", "", false)) return;
  if (type == "chat") {
    HandleChat(profile_id, stanza);
  } else if (type == "groupchat") {
    route_group_message(profile_id, stanza);
  }
}

// The caller has already checked who sent the carbon. The direction decides who the peer is: the
// inner "from" for a received copy, the inner "to" for a sent one. Without an OnSentCarbon hook, a
// sent copy goes to OnMessage with the recipient in the sender's place.
void Client::HandleCarbon(int profile_id, xmpp_stanza_t* carbon) {
  const bool sent = std::strcmp(xmpp_stanza_get_name(carbon), "sent") == 0;
  xmpp_stanza_t* forwarded = child_in(carbon, kForward);
  xmpp_stanza_t* copy = child_named(forwarded, "message");
  if (copy == nullptr) return;
  const std::string from = attr(copy, "from");
  const std::string to = attr(copy, "to");
  if (!sent && detect_invitation(profile_id, copy, "", "", false)) return;
  xmpp_stanza_t* body_element = child_named(copy, "body");
  if (body_element == nullptr) return;
  std::string body = text_of(body_element);
  const std::string folded = oob_body(copy, body.c_str());
  if (!folded.empty()) body = folded;
  if (!ready_ || callbacks_.OnMessage == nullptr) return;
  const std::string id = attr(copy, "id");
  if (!sent) {
    callbacks_.OnMessage(profile_id, from.c_str(), body.c_str(), id.c_str(), "", stanza_id_of(copy).c_str());
  } else if (OnSentCarbon) {
    OnSentCarbon(profile_id, to, body, id);
  } else {
    callbacks_.OnMessage(profile_id, to.c_str(), body.c_str(), id.c_str(), "", stanza_id_of(copy).c_str());
  }
}

// One stanza may carry several things, so reactions, marker, chat state and body are each looked
// at in turn and may each cause a callback.
void Client::HandleChat(int profile_id, xmpp_stanza_t* stanza) {
  const char* from_raw = xmpp_stanza_get_from(stanza);
  if (from_raw == nullptr) return;
  const std::string from = from_raw;
  xmpp_stanza_t* receipt = child_in(stanza, kReceipts);
  const char* receipt_name = receipt != nullptr ? xmpp_stanza_get_name(receipt) : "";
  // A delivery receipt ends the handling here, even if it has no id or nobody listens.
  if (receipt != nullptr && std::strcmp(receipt_name, "received") == 0) {
    if (has_attr(receipt, "id") && ready_ && callbacks_.OnReceipt != nullptr) {
      callbacks_.OnReceipt(profile_id, from.c_str(), attr(receipt, "id").c_str());
    }
    return;
  }
  HandleReactions(profile_id, from.c_str(), stanza);
  if (ready_ && callbacks_.OnChatMarker != nullptr) {
    xmpp_stanza_t* marker = child_in(stanza, kMarkers);
    // "markable" only asks for markers, as SendChat does, and reports nothing.
    if (marker != nullptr && std::strcmp(xmpp_stanza_get_name(marker), "markable") != 0 && has_attr(marker, "id")) {
      const int code = marker_code(xmpp_stanza_get_name(marker));
      if (code >= 0) callbacks_.OnChatMarker(profile_id, from.c_str(), attr(marker, "id").c_str(), code);
    }
  }
  if (ready_ && callbacks_.OnChatState != nullptr) {
    xmpp_stanza_t* state = child_in(stanza, kChatStates);
    if (state != nullptr) {
      const int code = chat_state_code(xmpp_stanza_get_name(state));
      if (code >= 0) callbacks_.OnChatState(profile_id, from.c_str(), code);
    }
  }
  xmpp_stanza_t* body_element = child_named(stanza, "body");
  if (body_element == nullptr) return;
  std::string body = text_of(body_element);
  const std::string folded = oob_body(stanza, body.c_str());
  if (!folded.empty()) body = folded;
  const std::string id = attr(stanza, "id");
  const std::string thread = child_text(stanza, "thread");
  if (ready_ && callbacks_.OnMessage != nullptr) {
    callbacks_.OnMessage(profile_id, from.c_str(), body.c_str(), id.c_str(), thread.c_str(),
                         stanza_id_of(stanza).c_str());
  }
  // The callback may have ended the session.
  Session* session = FindSession(profile_id);
  // The receipt goes out after OnMessage has run, and only if the message had an id, since that id
  // is all the receipt can refer to.
  if (receipt != nullptr && std::strcmp(receipt_name, "request") == 0 && !id.empty() && session != nullptr &&
      session->connection != nullptr) {
    xmpp_stanza_t* answer = xmpp_message_new(ctx_, "chat", from.c_str(), nullptr);
    xmpp_stanza_t* received = add_child(answer, new_element(ctx_, "received", kReceipts));
    xmpp_stanza_set_attribute(received, "id", id.c_str());
    send(*session, answer);
  }
}

// The texts are joined with commas and empty ones skipped: "a", "" and "b" give "a,b". The
// callback also runs with an empty list, which is how a sender withdraws its reactions.
void Client::HandleReactions(int profile_id, const char* from, xmpp_stanza_t* stanza) {
  if (!ready_ || callbacks_.OnReactions == nullptr) return;
  xmpp_stanza_t* reactions = child_in(stanza, kReactions);
  if (reactions == nullptr || !has_attr(reactions, "id")) return;
  std::string joined;
  for (xmpp_stanza_t* c = xmpp_stanza_get_children(reactions); c != nullptr; c = xmpp_stanza_get_next(c)) {
    // The tag test must come first: text between the elements is a child too, and has no name to
    // compare.
    if (!xmpp_stanza_is_tag(c) || std::strcmp(xmpp_stanza_get_name(c), "reaction") != 0) continue;
    const std::string text = text_of(c);
    if (text.empty()) continue;
    if (!joined.empty()) joined += ",";
    joined += text;
  }
  callbacks_.OnReactions(profile_id, from, attr(reactions, "id").c_str(), joined.c_str());
}

}  // namespace quillon::xmpp
