// Configuration lookups of the messaging store.

#include "sip/simple/simple_store.h"
#include "sip/simple/simple_text.h"

namespace quillon::sip {

bool SimpleStore::config_flag(const std::string& column) {
  return query_text("SELECT coalesce(" + column + ",0) FROM Config LIMIT 1") == "1";
}

bool SimpleStore::hosted_profile_active() {
  return query_text("SELECT count(*) FROM HostedProfiles WHERE Active=1") != "0";
}

std::string SimpleStore::operator_code() {
  return query_text(
      "SELECT operatorcode FROM Config WHERE initialised=1 AND operatorcode NOT LIKE 'kxro_%' LIMIT 1");
}

bool SimpleStore::presence_allowed(const storage::SipAccount& account) {
  if (account.hosted_profile || hosted_profile_active()) return false;
  if (account.standalone_settings) return account.sip_im_enabled;
  return config_flag("imPresenceEnabled");
}

bool SimpleStore::busy_lamp_allowed(const storage::SipAccount& account) {
  if (account.hosted_profile || hosted_profile_active()) return false;
  if (account.standalone_settings) return true;
  return config_flag("busylampEnabled");
}

std::string SimpleStore::json_quote(const std::string& text) { return query_text("SELECT json_quote(?)", {text}); }

int32_t SimpleStore::stored_presence_state() {
  return static_cast<int32_t>(whole_number(query_text("SELECT lastPresenceState FROM Config LIMIT 1"), 1));
}

}  // namespace quillon::sip
