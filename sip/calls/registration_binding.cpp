#include "sip/calls/registration_binding.h"

#include "sip/calls/register_request.h"
#include "sip/core/address.h"
#include "sip/core/text.h"

namespace quillon::sip {
namespace {

bool without_expires(const std::string& text, std::string& out) {
  Address address;
  std::string error;
  if (!parse_address(text, address, error)) return false;
  std::erase_if(address.params, [](const Parameter& p) { return equals_ignore_ascii_case(p.name, "expires"); });
  try {
    out = address.to_string();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace

int64_t steady_ns(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::chrono::steady_clock::time_point from_steady_ns(int64_t ns) {
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(ns)));
}

void RegistrationBinding::clear() {
  contact.clear();
  received_contact.clear();
  account.reset();
  expires_at = 0;
}

bool RegistrationBinding::clear_if_expired(std::chrono::steady_clock::time_point now) {
  if (contact.empty() || expires_at == 0 || steady_ns(now) < expires_at) return false;
  clear();
  return true;
}

bool RegistrationBinding::persist(std::string& error) const {
  if (!persist_callback) return true;
  return persist_callback(*this, error);
}

bool RegistrationBinding::matches_registration(const storage::SipAccount& current,
                                               const std::string& new_contact) const {
  if (!account) return false;
  const storage::SipAccount& saved = *account;
  if (!storage::SipAccount::needs_own_registration(current) || !storage::SipAccount::needs_own_registration(saved) ||
      !current.next_register_cseq) {
    return false;
  }
  if (current.sip_traversal == "Global") return false;
  if (!same_registration_account(saved, current) || saved.username != current.username ||
      saved.auth_user != current.auth_user || saved.reg_call_id != current.reg_call_id ||
      saved.reg_from_tag != current.reg_from_tag || current.reg_call_id.empty()) {
    return false;
  }
  std::string a;
  std::string b;
  return without_expires(contact, a) && without_expires(new_contact, b) && a == b;
}

}  // namespace quillon::sip
