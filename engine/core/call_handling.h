#pragma once

// The engine's call handling: the rules hooks of each SIP worker's account
// and the call-handling memory the app reset empties.

#include "engine/core/engine.h"

namespace quillon::engine {

// Fills the account's rules check and rejection report for its sessions.
void install_call_handling_hooks(qv_engine& engine, storage::SipAccount& account);
// Under call_handling_mutex: forgets the countdown and the refused calls.
void clear_call_handling_memory(qv_engine& engine);
// Under call_handling_mutex: the countdown ends for a call the user handled.
void mark_call_handled(qv_engine& engine, const char* call_id);

}  // namespace quillon::engine
