#pragma once

// The op groups of the command dispatcher, in the order the gates stand
// between them. Each returns true with the reply when it serves the op.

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

}  // namespace quillon::xmpp
