#include "storage/account/sip_account.h"

namespace quillon::storage {

std::string SipAccount::sip_domain() const {
  if (!subdomain.empty() && !domain.empty()) return subdomain + "." + domain;
  if (!subdomain.empty()) return subdomain;
  return domain;
}

std::string SipAccount::server_host() const {
  return proxy.empty() ? sip_domain() : proxy;
}

std::string SipAccount::user_agent() const {
  return configured_user_agent.empty() ? std::string("Quillon") : configured_user_agent;
}

bool SipAccount::needs_own_registration(const SipAccount& account) {
  if (account.hosted_profile) return false;
  if (!account.push_token.empty()) return false;
  return account.push_registration_mode != "PushSingleRegister";
}

}  // namespace quillon::storage
