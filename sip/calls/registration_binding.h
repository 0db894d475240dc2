#pragma once

// The registrar binding an account made and has not yet seen removed. It
// outlives sessions and program runs through its persist callback, which
// must store it before any REGISTER that could create it at the registrar.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "storage/account/sip_account.h"

namespace quillon::sip {

struct RegistrationBinding {
  std::string contact;           // registered Contact; empty means no binding
  std::string received_contact;  // the Contact as the registrar recorded it behind NAT
  std::optional<storage::SipAccount> account;
  int64_t expires_at = 0;  // steady-clock nanoseconds; 0 unknown
  std::function<bool(const RegistrationBinding&, std::string&)> persist_callback;

  void clear();
  // Clears a binding whose known expiry has been reached.
  bool clear_if_expired(std::chrono::steady_clock::time_point now);
  // True when there is no callback.
  bool persist(std::string& error) const;
  // Whether this binding is the very one a REGISTER with `contact` renews.
  bool matches_registration(const storage::SipAccount& account, const std::string& contact) const;
};

int64_t steady_ns(std::chrono::steady_clock::time_point t);
std::chrono::steady_clock::time_point from_steady_ns(int64_t ns);

}  // namespace quillon::sip
