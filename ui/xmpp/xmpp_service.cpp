/*
 * Sends XMPP commands over the "xmpp" channel, cleans up the replies and builds the JSON for each
 * command. XmppService::command() is the single way out: a good reply passes through tidy(), and
 * when no handler answers, a snapshot or presenceAll is passed to the SIP service instead. The
 * static helpers work on rows from those replies, choosing names, decoding images and matching
 * buddies. XmppInvitation parses a row and sends its answers through the same command(). The
 * builders in xmpp_commands only return JSON and send nothing themselves.
 */
#include "ui/xmpp/xmpp_service.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <QByteArray>
#include <QString>

#include "ui/messaging/sip_simple_service.h"

namespace quillon::ui {

namespace {

using Json = nlohmann::json;

// Missing keys and values that are not text both give "". A row that is not an object does too,
// because find() then returns end().
std::string text_of(const Json& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Goes through QString so that Unicode spaces are trimmed as well, not only ASCII ones; lowered()
// uses it for the same reason with letters.
std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }
std::string lowered(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

// The cast is needed because isspace is undefined for negative values, which bytes of UTF-8 text
// can be where char is signed.
bool blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Tests whether the text before end, which is exclusive, finishes with word in any case. Only the
// text is lowered, so word must be given in lower case.
bool ends_with_word(const std::string& text, size_t end, const char* word) {
  const size_t n = std::strlen(word);
  // Keeps end - n from wrapping around below zero.
  if (end < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[end - n + i])) != word[i]) return false;
  }
  return true;
}

// Where the "\s+\((?:private|public)\s*,\s*\d+\)\s*$" suffix starts, read
// from the end (no regex: names may be long).
std::optional<size_t> suffix_start(const std::string& name) {
  // i is the end of the part not yet read. For "Ops (public, 12)" it goes from 16 over ')' to 15,
  // over the digits to 13, over blank and comma to 11, over the word to 5, over '(' to 4 and over
  // the blank to 3, which leaves "Ops".
  size_t i = name.size();
  while (i > 0 && blank(name[i - 1])) --i;
  if (i == 0 || name[i - 1] != ')') return std::nullopt;
  --i;
  const size_t digits_end = i;
  while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1]))) --i;
  // At least one digit is required, so "Ops (public, )" keeps its ending.
  if (i == digits_end) return std::nullopt;
  while (i > 0 && blank(name[i - 1])) --i;
  if (i == 0 || name[i - 1] != ',') return std::nullopt;
  --i;
  while (i > 0 && blank(name[i - 1])) --i;
  size_t word = 0;
  if (ends_with_word(name, i, "private")) word = 7;
  else if (ends_with_word(name, i, "public")) word = 6;
  if (word == 0) return std::nullopt;
  i -= word;
  if (i == 0 || name[i - 1] != '(') return std::nullopt;
  --i;
  // A blank must stand before the bracket: "Ops(public, 1)" and "(public, 1)" are left whole.
  if (i == 0 || !blank(name[i - 1])) return std::nullopt;
  while (i > 0 && blank(name[i - 1])) --i;
  // Can be 0, when only blanks come before the bracket; the name is then cut to an empty string.
  return i;
}

// Works on a copy of the rows and rewrites the name of those that cleaned accepts. Such a row
// without a text name ends up with an empty one; the others are returned unchanged.
std::vector<Json> named_rows(const Json& list, bool (*cleaned)(const Json& row)) {
  auto out = XmppService::rows(list);
  for (auto& row : out) {
    if (!cleaned(row)) continue;
    row["name"] = XmppService::roomName(text_of(row, "name"));
  }
  return out;
}

// Strips the suffix from room names in every successful reply, so callers don't have to. A reply
// without these lists, or one that is not an object, comes back as it was.
Json tidy(Json reply) {
  if (const auto it = reply.find("rooms"); it != reply.end() && it->is_array()) {
    *it = named_rows(*it, [](const Json&) { return true; });
  }
  if (const auto it = reply.find("conversations"); it != reply.end() && it->is_array()) {
    *it = named_rows(*it, [](const Json& row) {
      const auto group = row.find("group");
      // Both forms are tested because nlohmann never treats a number and a boolean as equal.
      // One-to-one conversations keep their names, even if one happens to end like a room's.
      return group != row.end() && (*group == Json(1) || *group == Json(true));
    });
  }
  return reply;
}

}  // namespace

// Sends the command and calls done with the tidied reply or an error. Two ops have a SIP fallback
// when the "xmpp" handler is missing; every other op then gets the missing-handler error itself.
void XmppService::command(const Json& command, Reply done) {
  const std::string op = command.is_object() ? text_of(command, "op") : std::string();
  // Lets the callback capture the channel instead of this. The channel has to outlive the reply,
  // since the fallback uses it again.
  auto& channel = channel_;
  json_command(channel_, "xmpp", "xmpp_error", command.dump(),
               [&channel, op, command, done = std::move(done)](Result<Json> reply) mutable {
                 if (reply.ok()) return done(tidy(std::move(reply.value())));
                 // Only an absent handler leads to the fallback. A handler that answered with an
                 // error is reported as it is, so a real XMPP failure is not hidden behind SIP
                 // data.
                 if (reply.error().kind != AppError::Kind::kMissingHandler) return done(std::move(reply));
                 if (op == "snapshot") {
                   return SipSimpleService(channel).messagingSnapshot([done = std::move(done)](Result<Json> sip) {
                     // Neither side answers (a bare host): XMPP off, nothing to show.
                     if (!sip.ok() && sip.error().kind != AppError::Kind::kMissingHandler) return done(std::move(sip));
                     // Starts from the SIP snapshot so that its presence fields survive, or from
                     // an empty object if there is nothing usable.
                     Json out = sip.ok() && sip.value().is_object() ? sip.value() : Json::object();
                     const auto presence = out.find("presenceEnabled");
                     // Copies the SIP presence flag to the key used here for IM presence, with
                     // false when the snapshot has none.
                     out["imPresenceEnabled"] = presence != out.end() ? *presence : Json(false);
                     out["xmppEnabled"] = false;
                     // Replaces any SIP accounts in the snapshot, which would otherwise be read as
                     // XMPP accounts.
                     out["accounts"] = Json::array();
                     out["conversations"] = Json::array();
                     done(std::move(out));
                   });
                 }
                 if (op == "presenceAll") {
                   // Keeps all other members: {"op":"presenceAll","state":2} goes out as
                   // {"op":"presence","state":2}, without a profileId.
                   Json sip = command;
                   sip["op"] = "presence";
                   return SipSimpleService(channel).command(sip, std::move(done));
                 }
                 done(std::move(reply));
               });
}

// Only a platform error with text is shown in its own words. Other kinds, and platform errors with
// an empty message, give the general sentence.
std::string XmppService::errorText(const AppError& error) {
  if (error.kind == AppError::Kind::kPlatform && !error.message.empty()) return error.message;
  return kXmppActionFailed;
}

std::vector<nlohmann::json> XmppService::rows(const nlohmann::json& value) { return SipSimpleService::rows(value); }

// Without the complete suffix the name is returned exactly as given, trailing blanks included.
std::string XmppService::roomName(const std::string& name) {
  const auto at = suffix_start(name);
  return at ? name.substr(0, *at) : name;
}

// Picks the name to show for a buddy. A name that merely repeats the address, in any case, counts
// as none: jid "ann@x" with name "ANN@x" gives "Ann".
std::string XmppService::buddyName(const Json& row) {
  if (!row.is_object()) return {};
  // The presence of the "jid" key decides, not its value: a jid that is not text gives an empty
  // address even if "address" is filled.
  const std::string address = trimmed(row.contains("jid") ? text_of(row, "jid") : text_of(row, "address"));
  const std::string name = trimmed(text_of(row, "name"));
  if (!name.empty() && lowered(name) != lowered(address)) return name;
  // Without an '@', find() returns npos and the whole address is taken.
  const std::string local = address.substr(0, address.find('@'));
  // Covers "@x", which is returned whole, and an empty address. It also guarantees a first
  // character for the upper-casing below.
  if (local.empty()) return address;
  QString shown = QString::fromStdString(local);
  shown[0] = shown[0].toUpper();
  return shown.toStdString();
}

// Decodes "imageHex" into raw bytes, or gives nullopt if anything about it is wrong; there is no
// partial result.
std::optional<std::string> XmppService::buddyImage(const Json& row) {
  if (!row.is_object()) return std::nullopt;
  const auto it = row.find("imageHex");
  if (it == row.end() || !it->is_string()) return std::nullopt;
  const auto& hex = it->get_ref<const std::string&>();
  // Rejects empty text, odd lengths and anything over 4194304 digits, which is 2097152 bytes. The
  // even length is what makes hex[i + 1] valid in the loop.
  if (hex.size() < 2 || hex.size() > 4194304 || hex.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The high digit counts 16 times: "4a" becomes 4 * 16 + 10 = 74.
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return bytes;
}

// Returns an empty string, not a data URL without content, when there is no usable image.
std::string XmppService::buddyImageUrl(const Json& row) {
  const auto bytes = buddyImage(row);
  if (!bytes) return {};
  // The image reader finds the format in the bytes, whatever the type says.
  return "data:image/png;base64," + QByteArray::fromStdString(*bytes).toBase64().toStdString();
}

// Finds the roster row behind a name seen in a room, ignoring case and outer blanks. A full
// address is tried first, then the local part or the display name. An ambiguous name gives nullopt
// rather than a guess.
std::optional<nlohmann::json> XmppService::roomBuddy(const std::string& name, const std::vector<Json>& roster) {
  const std::string key = lowered(trimmed(name));
  if (key.empty()) return std::nullopt;
  // Gives the matching row only if it is the sole one; a second match ends the search with
  // nullopt.
  auto only = [&](auto matches) -> std::optional<Json> {
    std::optional<Json> found;
    for (const auto& row : roster) {
      if (!matches(row)) continue;
      if (found) return std::nullopt;
      found = row;
    }
    return found;
  };
  if (auto by_address = only([&](const Json& row) { return lowered(text_of(row, "jid")) == key; })) return by_address;
  // One row that matches by both local part and name is still a single match. For "ann", the rows
  // ann@a and ann@b cancel each other out.
  return only([&](const Json& row) {
    const std::string jid = lowered(text_of(row, "jid"));
    return jid.substr(0, jid.find('@')) == key || lowered(trimmed(text_of(row, "name"))) == key;
  });
}

// Tells whether an account row is complete enough to use: switched on, with a well-formed address
// and not marked as lacking a password.
bool XmppService::configuredAccount(const nlohmann::json& row) {
  if (!row.is_object()) return false;
  auto text = [&](const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string address = text("jid");
  // A bare user name is completed from the domain: "ann" and "x" give "ann@x". If both are empty
  // the result is "@", which the position check below rejects.
  if (address.find('@') == std::string::npos) address += "@" + text("domain");
  const auto enabled = row.find("enabled");
  // Needs the integer 1; a boolean true is not accepted here, unlike the group flag in tidy().
  if (enabled == row.end() || !enabled->is_number_integer() || enabled->get<int64_t>() != 1) return false;
  const auto at = address.find('@');
  const auto bad = [](char c) { return c == '/' || c == '@' || std::isspace(static_cast<unsigned char>(c)); };
  // Both sides of the first '@' must be non-empty and free of blanks, slashes and further '@'
  // signs, so "a@b@c" and "a@b/c" fail.
  if (at == 0 || at == std::string::npos || at + 1 >= address.size() ||
      std::any_of(address.begin(), address.begin() + at, bad) ||
      std::any_of(address.begin() + at + 1, address.end(), bad)) {
    return false;
  }
  const auto password = row.find("hasPassword");
  // Only an explicit 0 or false rules the account out; a row that doesn't mention the password
  // passes.
  if (password != row.end() && (*password == nlohmann::json(0) || *password == nlohmann::json(false))) return false;
  return true;
}

namespace {

// Identifiers go to the engine as JSON integers.
nlohmann::json invitation_id(const std::string& id) {
  // At most 18 digits, which fit in 64 bits whatever they are, so stoll cannot throw. Anything
  // else, such as "-5" or a longer number, is sent on as text.
  if (!id.empty() && id.size() < 19 && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::stoll(id);
  }
  return id;
}

}  // namespace

// Parses all or nothing for the five required members: if one is missing or mistyped, the default
// invitation is returned. The reason and account are optional and fall back to "".
XmppInvitation XmppInvitation::fromJson(const nlohmann::json& json) {
  auto text = [&](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto is_text = [&](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string();
  };
  auto is_integer = [&](const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_number_integer();
  };
  XmppInvitation out;
  // A row without its ids, kind, address or sender is no invitation.
  if (!json.is_object() || !is_integer("id") || !is_integer("profileId") || !is_text("kind") || !is_text("jid") ||
      !is_text("from"))
    return out;
  out.id = std::to_string(json["id"].get<int64_t>());
  out.profileId = json["profileId"].get<int64_t>();
  out.kind = text("kind");
  out.jid = text("jid");
  out.from = text("from");
  out.reason = text("reason");
  out.account = text("account");
  const auto alerted = json.find("alerted");
  // Accepts the number 1, also written 1.0. A boolean true is not a number in nlohmann and leaves
  // the flag false.
  out.alerted = alerted != json.end() && alerted->is_number() && alerted->get<double>() == 1;
  return out;
}

// Three outcomes reach done: an error if the command failed, true if the claim was granted, and
// false if it was not.
void XmppInvitation::claim(XmppService& service, std::function<void(Result<bool>)> done) const {
  service.command({{"op", "claimInvitation"}, {"id", invitation_id(id)}, {"profileId", profileId}},
                  [done = std::move(done)](Result<nlohmann::json> reply) {
                    if (!reply.ok()) return done(reply.error());
                    const auto it = reply.value().find("claimed");
                    // Only a boolean true counts; a missing member or the number 1 is reported as
                    // not claimed.
                    done(it != reply.value().end() && it->is_boolean() && it->get<bool>());
                  });
}

// Any successful reply counts as done and its content is ignored; respond() treats its reply in
// the same way.
void XmppInvitation::releaseAlert(XmppService& service, std::function<void(Status)> done) const {
  service.command({{"op", "releaseInvitationAlert"}, {"id", invitation_id(id)}, {"profileId", profileId}},
                  [done = std::move(done)](Result<nlohmann::json> reply) {
                    reply.ok() ? done(Ok{}) : done(reply.error());
                  });
}

void XmppInvitation::respond(XmppService& service, bool accept, std::function<void(Status)> done) const {
  service.command({{"op", "respondInvitation"}, {"id", invitation_id(id)}, {"profileId", profileId}, {"accept", accept}},
                  [done = std::move(done)](Result<nlohmann::json> reply) {
                    reply.ok() ? done(Ok{}) : done(reply.error());
                  });
}

namespace xmpp_commands {

namespace {
Json room(const char* op, int64_t profileId, const std::string& jid) {
  // Nested pairs that each start with text become a JSON object in nlohmann; the builders below
  // rely on this.
  return {{"op", op}, {"profileId", profileId}, {"jid", jid}};
}
// Adds the flag that tells a room from a one-to-one chat, as both are addressed by a jid.
Json conversation(const char* op, int64_t profileId, const std::string& jid, bool group) {
  Json out = room(op, profileId, jid);
  out["group"] = group;
  return out;
}
// Shared by createRoom(), which passes null as the jid because the room has none yet, and
// configureRoom(), which passes the address. The three texts are trimmed, the invited addresses
// are not.
Json room_settings(const char* op, int64_t profileId, Json jid, const XmppRoomSettings& s) {
  Json invites = Json::array();
  // Invites are dropped for a public room, but the key is still sent, as an empty array.
  if (!s.isPublic) {
    for (const auto& to : s.invites) invites.push_back(to);
  }
  return {{"op", op},
          {"profileId", profileId},
          {"jid", std::move(jid)},
          {"name", trimmed(s.name)},
          {"description", trimmed(s.description)},
          {"topic", trimmed(s.topic)},
          {"public", s.isPublic},
          {"invites", std::move(invites)}};
}
// Takes the id as an integer already, so it needs no invitation_id() as the XmppInvitation methods
// do.
Json invitation(const char* op, int64_t id, int64_t profileId) { return {{"op", op}, {"id", id}, {"profileId", profileId}}; }
}  // namespace

Json messages(int64_t profileId, const std::string& jid, bool group) {
  return conversation("messages", profileId, jid, group);
}
// The text goes out unchanged; blanks and line breaks at its ends are kept.
Json send(int64_t profileId, const std::string& jid, bool group, const std::string& text) {
  Json out = conversation("send", profileId, jid, group);
  out["text"] = text;
  return out;
}
Json deleteMessage(int64_t id, int64_t profileId, const std::string& jid, bool group) {
  Json out = conversation("deleteMessage", profileId, jid, group);
  out["id"] = id;
  return out;
}
// Carries no group flag, unlike deleteMessage().
Json deleteConversation(int64_t id, int64_t profileId, const std::string& jid) {
  Json out = room("deleteConversation", profileId, jid);
  out["id"] = id;
  return out;
}
Json history(int64_t profileId, const std::string& jid, bool group) {
  return conversation("history", profileId, jid, group);
}
Json rooms(int64_t profileId, bool browse) {
  Json out = {{"op", "rooms"}, {"profileId", profileId}};
  // Left out when not wanted, rather than sent as false.
  if (browse) out["browse"] = true;
  return out;
}
Json discoverRooms(int64_t profileId) { return {{"op", "discoverRooms"}, {"profileId", profileId}}; }
Json joinRoom(int64_t profileId, const std::string& jid) { return room("joinRoom", profileId, jid); }
Json declineRoom(int64_t profileId, const std::string& jid) { return room("declineRoom", profileId, jid); }
Json createRoom(int64_t profileId, const XmppRoomSettings& settings) {
  return room_settings("createRoom", profileId, nullptr, settings);
}
Json configureRoom(int64_t profileId, const std::string& jid, const XmppRoomSettings& settings) {
  return room_settings("configureRoom", profileId, jid, settings);
}
Json leaveRoom(int64_t profileId, const std::string& jid) { return room("leaveRoom", profileId, jid); }
Json destroyRoom(int64_t profileId, const std::string& jid) { return room("destroyRoom", profileId, jid); }
Json inviteRoom(int64_t profileId, const std::string& jid, const std::string& to) {
  Json out = room("inviteRoom", profileId, jid);
  out["to"] = to;
  return out;
}
Json kickRoom(int64_t profileId, const std::string& jid, const std::string& nick) {
  Json out = room("kickRoom", profileId, jid);
  out["nick"] = nick;
  return out;
}
// Sends the full set of fields each time, the password included, so the caller must fill in the
// ones that did not change as well.
Json save(const XmppAccountFields& f) {
  return {{"op", "save"},         {"id", f.id},
          {"name", f.name},       {"jid", f.jid},
          {"password", f.password}, {"domain", f.domain},
          {"server", f.server},   {"port", f.port},
          {"resource", f.resource}, {"displayName", f.displayName},
          {"priority", f.priority}, {"enabled", f.enabled},
          {"useTLS", f.useTLS},   {"verifyCert", f.verifyCert},
          {"pushEnabled", f.pushEnabled}};
}
Json deleteAccount(int64_t profileId) { return {{"op", "delete"}, {"profileId", profileId}}; }
// Names no profile. This is the op that command() rewrites for the SIP side if XMPP has no
// handler.
Json presenceAll(int state) { return {{"op", "presenceAll"}, {"state", state}}; }
Json subscription(int64_t profileId, const std::string& jid, bool accept) {
  Json out = room("subscription", profileId, jid);
  out["accept"] = accept;
  return out;
}
Json saveBuddy(int64_t profileId, const std::string& jid, const std::string& name,
               const std::optional<std::string>& imageHex) {
  Json out = room("saveBuddy", profileId, jid);
  out["name"] = name;
  // No value leaves the key out, while an empty string is sent as "", so the two remain distinct
  // in the command.
  if (imageHex) out["imageHex"] = *imageHex;
  return out;
}
Json deleteBuddy(int64_t profileId, const std::string& jid, const std::string& name) {
  Json out = room("deleteBuddy", profileId, jid);
  out["name"] = name;
  return out;
}
// The double braces matter: a single pair would build an array of two strings instead of an
// object.
Json invitations() { return {{"op", "invitations"}}; }
Json claimInvitation(int64_t id, int64_t profileId) { return invitation("claimInvitation", id, profileId); }
Json releaseInvitationAlert(int64_t id, int64_t profileId) {
  return invitation("releaseInvitationAlert", id, profileId);
}
Json respondInvitation(int64_t id, int64_t profileId, bool accept) {
  Json out = invitation("respondInvitation", id, profileId);
  out["accept"] = accept;
  return out;
}
Json requestUploadSlot(int64_t profileId, const std::string& filename, int64_t size, const std::string& contentType) {
  return {{"op", "requestUploadSlot"}, {"profileId", profileId}, {"filename", filename},
          {"size", size},              {"contentType", contentType}};
}
// Refers to a request by its id alone, without the file's name, size or type; cancelUploadSlot()
// does the same.
Json uploadSlot(int64_t profileId, const std::string& requestId) {
  return {{"op", "uploadSlot"}, {"profileId", profileId}, {"requestId", requestId}};
}
Json cancelUploadSlot(int64_t profileId, const std::string& requestId) {
  return {{"op", "cancelUploadSlot"}, {"profileId", profileId}, {"requestId", requestId}};
}

}  // namespace xmpp_commands

}  // namespace quillon::ui
