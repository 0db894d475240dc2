#pragma once

// The JSON commands of the XMPP engine (`xmpp`) and its invitations.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/platform/app_error.h"
#include "uikit/channel.h"

namespace quillon::ui {

inline constexpr char kXmppActionFailed[] = "Unable to complete the XMPP action.";

class XmppService {
 public:
  using Json = nlohmann::json;
  using Reply = std::function<void(Result<Json>)>;

  explicit XmppService(uikit::UiChannel& channel) : channel_(channel) {}

  // A reply with an "error" text fails with the code "xmpp_error"; room names
  // in `rooms` and in group `conversations` lose their "(public, 3)" suffix.
  // Without a handler, "snapshot" answers the SIP messaging snapshot with
  // XMPP off and "presenceAll" goes to the SIP side as "presence".
  void command(const Json& command, Reply done);
  void snapshot(Reply done) { command({{"op", "snapshot"}}, std::move(done)); }
  // The engine's sentence of an error, or the generic XMPP failure text.
  static std::string errorText(const AppError& error);

  static std::vector<Json> rows(const Json& value);
  static std::string roomName(const std::string& name);
  static std::string buddyName(const Json& row);
  // The photo bytes of a row's `imageHex`, or none when it is not a whole
  // hexadecimal text of at most 2 MiB.
  static std::optional<std::string> buddyImage(const Json& row);
  // That image as a data address an image view loads; empty without one.
  static std::string buddyImageUrl(const Json& row);
  // The roster row of a room member speaking under `name`: by address, else
  // by local part or name; none when nothing or several rows match.
  static std::optional<Json> roomBuddy(const std::string& name, const std::vector<Json>& roster);
  // An account row that can be used: enabled, a well-formed address, and a
  // stored password unless the row does not say.
  static bool configuredAccount(const Json& row);

 private:
  uikit::UiChannel& channel_;
};

// The fields of the account screen, all sent as text but the flags.
struct XmppAccountFields {
  int64_t id = 0;  // 0 for a new account
  std::string name, jid, password, domain, server, port, resource, displayName, priority;
  bool enabled = true, useTLS = true, verifyCert = true, pushEnabled = false;
};

struct XmppRoomSettings {
  std::string name, description, topic;
  bool isPublic = false;
  std::vector<std::string> invites;  // dropped for a public room
};

// Every command the UI sends to the engine: identifiers as integers, flags as
// booleans, everything else as text.
namespace xmpp_commands {
using Json = nlohmann::json;
Json messages(int64_t profileId, const std::string& jid, bool group);
Json send(int64_t profileId, const std::string& jid, bool group, const std::string& text);
Json deleteMessage(int64_t id, int64_t profileId, const std::string& jid, bool group);
Json deleteConversation(int64_t id, int64_t profileId, const std::string& jid);
Json history(int64_t profileId, const std::string& jid, bool group);
Json rooms(int64_t profileId, bool browse = false);
Json discoverRooms(int64_t profileId);
Json joinRoom(int64_t profileId, const std::string& jid);
Json declineRoom(int64_t profileId, const std::string& jid);
Json createRoom(int64_t profileId, const XmppRoomSettings& settings);
Json configureRoom(int64_t profileId, const std::string& jid, const XmppRoomSettings& settings);
Json leaveRoom(int64_t profileId, const std::string& jid);
Json destroyRoom(int64_t profileId, const std::string& jid);
Json inviteRoom(int64_t profileId, const std::string& jid, const std::string& to);
Json kickRoom(int64_t profileId, const std::string& jid, const std::string& nick);
Json save(const XmppAccountFields& fields);
Json deleteAccount(int64_t profileId);
Json presenceAll(int state);
Json subscription(int64_t profileId, const std::string& jid, bool accept);
// `imageHex` only when the photo changed; an empty text removes it.
Json saveBuddy(int64_t profileId, const std::string& jid, const std::string& name,
               const std::optional<std::string>& imageHex);
Json deleteBuddy(int64_t profileId, const std::string& jid, const std::string& name);
Json invitations();
Json claimInvitation(int64_t id, int64_t profileId);
Json releaseInvitationAlert(int64_t id, int64_t profileId);
Json respondInvitation(int64_t id, int64_t profileId, bool accept);
Json requestUploadSlot(int64_t profileId, const std::string& filename, int64_t size, const std::string& contentType);
Json uploadSlot(int64_t profileId, const std::string& requestId);
Json cancelUploadSlot(int64_t profileId, const std::string& requestId);
}  // namespace xmpp_commands

struct XmppInvitation {
  std::string id;
  int64_t profileId = 0;
  std::string kind;  // "room" or a buddy request
  std::string jid;
  std::string from;
  std::string reason;
  std::string account;
  bool alerted = false;

  // A row with a missing or mistyped id, profileId, kind, jid or from gives
  // an invitation that is not valid().
  static XmppInvitation fromJson(const nlohmann::json& json);
  bool valid() const { return !id.empty(); }
  // True when the reply's "claimed" is true.
  void claim(XmppService& service, std::function<void(Result<bool>)> done) const;
  void releaseAlert(XmppService& service, std::function<void(Status)> done) const;
  void respond(XmppService& service, bool accept, std::function<void(Status)> done) const;
  bool room() const { return kind == "room"; }
};

}  // namespace quillon::ui
