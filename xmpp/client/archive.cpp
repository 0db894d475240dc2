// Carbons, the message archive (history and the invitation scan) and push.

#include <cstring>

#include "xmpp/client/client.h"
#include "xmpp/client/stanza_util.h"

namespace quillon::xmpp {
namespace {

constexpr char kCarbons[] = "urn:xmpp:carbons:2";
constexpr char kMam[] = "urn:xmpp:mam:2";
constexpr char kForward[] = "urn:xmpp:forward:0";
constexpr char kDelay[] = "urn:xmpp:delay";
constexpr char kRsm[] = "http://jabber.org/protocol/rsm";
constexpr char kData[] = "jabber:x:data";
constexpr char kPush[] = "urn:xmpp:push:0";
constexpr char kOob[] = "jabber:x:oob";

// Searching backwards from position 0 can only match at the very start, so the rest of the text is
// not scanned.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Accepts a stanza without a sender, or one from the account's bare address or its domain. When
// bound as a@b/c, the senders a@b and b pass, but a@b/c does not. With no bound address, a stanza
// that names a sender is refused.
bool is_own_account_sender(xmpp_conn_t* conn, xmpp_stanza_t* stanza) {
  const char* from = xmpp_stanza_get_from(stanza);
  if (from == nullptr) return true;
  const char* bound = conn != nullptr ? xmpp_conn_get_bound_jid(conn) : nullptr;
  if (bound == nullptr) return false;
  const std::string bare = bare_jid(bound);
  const size_t at = bare.find('@');
  const std::string domain = at == std::string::npos ? "" : bare.substr(at + 1);
  // The domain is empty when the bare address has no @; the extra test keeps an empty sender from
  // matching it.
  return from == bare || (!domain.empty() && from == domain);
}

// A null type leaves the attribute out, as for ordinary fields; FORM_TYPE is sent as hidden.
void add_form_field(xmpp_ctx_t* ctx, xmpp_stanza_t* form, const std::string& var, const std::string& value,
                    const char* type) {
  xmpp_stanza_t* field = add_child(form, new_element(ctx, "field"));
  xmpp_stanza_set_attribute(field, "var", var.c_str());
  if (type != nullptr) xmpp_stanza_set_attribute(field, "type", type);
  add_text_child(ctx, field, "value", value);
}

void Client::EnableCarbons(int profile_id) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", "carbons1");
  add_child(iq, new_element(ctx_, "enable", kCarbons));
  send(*session, iq);
}

// Asks for one page of an archive. A room with an address is asked for its own archive; otherwise
// the query goes to the account's archive, where a given jid only narrows it to that contact.
// Messages come back through HandleArchiveResult, and HandleArchiveFin ends the page.
void Client::QueryArchive(int profile_id, const std::string& jid, const std::string& start, bool room,
                          const std::string& after, bool invitation_scan) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  const bool room_archive = room && !jid.empty();
  // One id serves as both the iq's id and the queryid, so results and the closing answer can each
  // be matched to it. The prefix tells HandleArchiveResult whether a scan or a history query
  // asked.
  const std::string query_id = (invitation_scan ? "invite-mam-" : "mam-") + NewStanzaId();
  if (invitation_scan) {
    // Each page of a scan overwrites the id, so late results of an earlier page no longer match.
    scans_[profile_id].query_id = query_id;
  } else {
    history_queries_[{profile_id, query_id}] = room_archive ? jid : "";
  }
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", query_id.c_str());
  if (room_archive) xmpp_stanza_set_to(iq, jid.c_str());
  xmpp_stanza_t* query = add_child(iq, new_element(ctx_, "query", kMam));
  xmpp_stanza_set_attribute(query, "queryid", query_id.c_str());
  xmpp_stanza_t* form = add_child(query, new_element(ctx_, "x", kData));
  xmpp_stanza_set_type(form, "submit");
  add_form_field(ctx_, form, "FORM_TYPE", kMam, "hidden");
  if (!room && !jid.empty()) add_form_field(ctx_, form, "with", jid, nullptr);
  if (!start.empty()) add_form_field(ctx_, form, "start", start, nullptr);
  xmpp_stanza_t* set = add_child(query, new_element(ctx_, "set", kRsm));
  add_text_child(ctx_, set, "max", "50");
  // Continues behind the last entry of the previous page. With full pages, 120 messages take three
  // queries: 50, 50 and 20.
  if (!after.empty()) add_text_child(ctx_, set, "after", after);
  send(*session, iq);
}

void Client::StartInvitationScan(int profile_id, const std::string& since) {
  // Checks left from before are dropped, since an open one marked as part of a scan would hold
  // back the end of the new scan.
  for (auto it = invitation_verifications_.begin(); it != invitation_verifications_.end();) {
    it = it->first.first == profile_id ? invitation_verifications_.erase(it) : std::next(it);
  }
  ScanState state;
  state.since = since;
  // Starting from since means that a scan which finds nothing newer reports the point it began at.
  state.newest_stamp = since;
  // Must be stored before the query, which writes its id into this entry.
  scans_[profile_id] = state;
  QueryArchive(profile_id, "", since, false, "", true);
}

// A scan ends when its last page has come and none of its invitation checks is still open. Either
// can happen last, so calling this too early is harmless: it returns and keeps the state.
void Client::FinishInvitationScan(int profile_id) {
  auto it = scans_.find(profile_id);
  if (it == scans_.end() || !it->second.done) return;
  for (const auto& [key, check] : invitation_verifications_) {
    if (key.first == profile_id && check.scan) return;
  }
  // Copied and erased before the callback, so that a new scan started from there is not erased
  // afterwards.
  const ScanState state = it->second;
  scans_.erase(it);
  if (!state.failed && OnInvitationScanDone) OnInvitationScanDone(profile_id, state.newest_stamp);
}

// Takes one archived message. Results of a scan are used for the newest stamp and for invitations
// alone; those of a history query go on to the room or the chat callback.
void Client::HandleArchiveResult(int profile_id, xmpp_stanza_t* result) {
  const std::string query_id = attr(result, "queryid");
  const bool scan = starts_with(query_id, "invite-mam-");
  auto state = scans_.find(profile_id);
  if (scan && (state == scans_.end() || state->second.query_id != query_id)) return;
  if (!ready_ || callbacks_.OnArchivedMessage == nullptr) return;
  xmpp_stanza_t* forwarded = child_named(result, "forwarded", kForward);
  if (forwarded == nullptr) return;
  const std::string stamp = attr(child_named(forwarded, "delay", kDelay), "stamp");
  // Stamps are compared as text, which follows time as long as they share one format and zone:
  // T10:00:05Z sorts after T10:00:00Z. This comes before the message is examined, so entries
  // without an invitation move the stamp on too.
  if (scan && !stamp.empty() && stamp > state->second.newest_stamp) state->second.newest_stamp = stamp;
  const std::string archive_id = attr(result, "id");
  xmpp_stanza_t* message = child_named(forwarded, "message");
  if (message == nullptr) return;
  // The order matters: detection has to run for history and scan alike, and only then does a scan
  // stop here. In history, a detected invitation is not shown as a message as well.
  if (detect_invitation(profile_id, message, stamp, archive_id, scan) || scan) return;
  std::string text = child_text(message, "body");
  // Tells an empty body from a missing one, as the link is used as the text only when there is no
  // body element.
  const bool has_body = child_named(message, "body") != nullptr;
  if (has_body) {
    const std::string folded = oob_body(message, text.c_str());
    if (!folded.empty()) text = folded;
  } else {
    text = child_text(child_in(message, kOob), "url");
    if (!text.empty()) Log("[XMPP-MAM] No body but OOB URL found: %s\n", text.c_str());
  }
  if (text.empty()) return;
  const std::string from = attr(message, "from");
  const std::string to = attr(message, "to");
  const std::string own_id = attr(message, "id");
  if (attr(message, "type") == "groupchat" && callbacks_.OnRoomMessage != nullptr) {
    // The nick is all that follows the first slash, so r@s/ann/b gives ann/b; without a slash it
    // is empty.
    const size_t slash = from.find('/');
    const std::string nick = slash == std::string::npos ? "" : from.substr(slash + 1);
    callbacks_.OnRoomMessage(profile_id, bare_jid(from).c_str(), nick.c_str(), text.c_str(),
                             (own_id.empty() ? archive_id : own_id).c_str(), stamp.c_str());
    return;
  }
  Session* session = FindSession(profile_id);
  const char* bound = session != nullptr && session->connection != nullptr
                          ? xmpp_conn_get_bound_jid(session->connection)
                          : nullptr;
  std::string id = archive_id;
  // A message sent from this account keeps the id its sender gave it, when it has one; all others
  // go by the archive's id.
  if (bound != nullptr && bare_jid(from) == bare_jid(bound) && !own_id.empty()) id = own_id;
  callbacks_.OnArchivedMessage(profile_id, from.c_str(), to.c_str(), text.c_str(), id.c_str(), stamp.c_str());
}

// Ends one page. An unfinished scan asks for the next page by itself, while for history the
// callback is told whether the archive is complete and no further query is sent from here.
void Client::HandleArchiveFin(int profile_id, xmpp_stanza_t* fin, const std::string& iq_id) {
  const std::string complete = attr(fin, "complete");
  auto state = scans_.find(profile_id);
  if (state != scans_.end() && state->second.query_id == iq_id) {
    if (complete == "true" || complete == "1") {
      state->second.done = true;
      FinishInvitationScan(profile_id);
      return;
    }
    const std::string last = child_text(child_named(fin, "set", kRsm), "last");
    // A marker equal to the previous one would fetch the same page for ever. With that, or with no
    // marker, the scan is dropped without reporting its newest stamp.
    if (!last.empty() && last != state->second.last_marker) {
      state->second.last_marker = last;
      QueryArchive(profile_id, "", state->second.since, false, last, true);
    } else {
      scans_.erase(state);
    }
    return;
  }
  // The iq's id is the query id under which QueryArchive stored the entry.
  history_queries_.erase({profile_id, iq_id});
  if (ready_ && callbacks_.OnArchiveComplete != nullptr) {
    callbacks_.OnArchiveComplete(profile_id, complete == "true" ? 1 : 0);
  }
}

void Client::EnablePush(int profile_id, const std::string& service, const std::string& node, const char* secret) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  Log("[XMPP-PUSH] EnablePush: profileId=%d", profile_id);
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", "push-enable-1");
  xmpp_stanza_t* enable = add_child(iq, new_element(ctx_, "enable", kPush));
  xmpp_stanza_set_attribute(enable, "jid", service.c_str());
  xmpp_stanza_set_attribute(enable, "node", node.c_str());
  xmpp_stanza_t* form = add_child(enable, new_element(ctx_, "x", kData));
  xmpp_stanza_set_type(form, "submit");
  add_form_field(ctx_, form, "FORM_TYPE", "http://jabber.org/protocol/pubsub#publish-options", "hidden");
  // The form goes out with its FORM_TYPE even when there is no secret; null and empty both count
  // as none.
  if (secret != nullptr && *secret != '\0') add_form_field(ctx_, form, "secret", secret, nullptr);
  send(*session, iq);
  Log("[XMPP-PUSH] EnablePush IQ sent");
}

void Client::DisablePush(int profile_id, const std::string& service, const char* node) {
  Session* session = connected_session(profile_id);
  if (session == nullptr) return;
  Log("[XMPP-PUSH] DisablePush: profileId=%d", profile_id);
  xmpp_stanza_t* iq = xmpp_iq_new(ctx_, "set", "push-disable-1");
  xmpp_stanza_t* disable = add_child(iq, new_element(ctx_, "disable", kPush));
  xmpp_stanza_set_attribute(disable, "jid", service.c_str());
  // Under the push standard, leaving out the node turns off every node registered with that
  // service, so null or empty reaches further than a named node.
  if (node != nullptr && *node != '\0') xmpp_stanza_set_attribute(disable, "node", node);
  send(*session, iq);
}

}  // namespace quillon::xmpp
