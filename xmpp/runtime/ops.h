#pragma once

// The op groups of the command dispatcher, in the order the gates stand
// between them. Each returns true with the reply when it serves the op.

#include <functional>
#include <string>

#include "xmpp/runtime/runtime_impl.h"

namespace quillon::xmpp {

struct Command {
  Runtime::Impl& runtime;
  const std::string& request;
  std::string field(const std::string& name, const std::string& fallback = "") const {
    return runtime.request_field(request, name, fallback);
  }
  bool flag(const std::string& name) const { return field(name) == "1"; }
};

// Before any gate: online, reload, snapshot, save, presenceAll.
bool run_account_op(const Command& command, const std::string& op, std::string& reply);
// After the account id gate: deleteMessage, deleteConversation, delete, messages.
bool run_stored_op(const Command& command, const std::string& op, int profile, const std::string& profile_text,
                   std::string& reply);
// With a connected account: send, history, saveBuddy, deleteBuddy, addContact, subscription, presence.
bool run_connected_op(const Command& command, const std::string& op, int profile, const std::string& profile_text,
                      std::string& reply);

// After the account id gate: rooms, declineRoom, leaveRoom.
bool run_stored_room_op(const Command& command, const std::string& op, int profile, const std::string& profile_text,
                        std::string& reply);
// With a connected account: discoverRooms, joinRoom, createRoom, configureRoom, destroyRoom, kickRoom, inviteRoom.
bool run_connected_room_op(const Command& command, const std::string& op, int profile,
                           const std::string& profile_text, std::string& reply);
// Before any gate: the push ops and the invitation list, claim and release.
bool run_invitation_push_op(const Command& command, const std::string& op, std::string& reply);
// After the account id gate: uploadSlot, cancelUploadSlot.
bool run_stored_upload_op(const Command& command, const std::string& op, int profile, std::string& reply);
// With XMPP enabled: respondInvitation.
bool run_enabled_op(const Command& command, const std::string& op, int profile, const std::string& profile_text,
                    std::string& reply);
// With a connected account: requestUploadSlot.
bool run_connected_upload_op(const Command& command, const std::string& op, int profile, std::string& reply);

// Runs `body` inside BEGIN IMMEDIATE ... COMMIT, rolling back on failure.
void in_transaction(sqlite3* db, const std::function<void()>& body);

}  // namespace quillon::xmpp
