#pragma once

// Removal of a saved registrar binding on a flow of its own, confirmed by
// the registrar before the saved binding is cleared.

#include <atomic>
#include <functional>
#include <string>

#include "sip/calls/registration_binding.h"
#include "sip/core/message.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

// True when the removal is confirmed, or nothing was left to remove, and the
// cleared binding has been stored. An account that registers no binding of
// its own gives false with `error` untouched. A set `stop` cuts the connect
// and the exchange short (false).
bool confirm_pbx_unregistration(const storage::SipAccount& account, std::string& error,
                                const std::function<void(bool sent, const Message&)>& message_observer,
                                RegistrationBinding* binding, const std::function<void(const std::string&)>& log,
                                const std::atomic<bool>* stop = nullptr);

}  // namespace quillon::sip
