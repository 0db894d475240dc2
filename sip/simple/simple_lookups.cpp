// Configuration lookups of the messaging store.

#include "sip/simple/simple_store.h"
#include "sip/simple/simple_text.h"

namespace quillon::sip {

// Answers what the configuration tables allow and hold, and quotes texts for JSON replies. Each
// lookup runs its query anew, so a changed setting counts from the next call. The two permission
// checks share one order: hosted profiles forbid, then standalone accounts decide for themselves,
// then the Config flag decides.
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
  // One active hosted profile turns presence off for the other accounts too, whatever their own
  // settings say.
  if (account.hosted_profile || hosted_profile_active()) return false;
  if (account.standalone_settings) return account.sip_im_enabled;
  return config_flag("imPresenceEnabled");
}

bool SimpleStore::busy_lamp_allowed(const storage::SipAccount& account) {
  if (account.hosted_profile || hosted_profile_active()) return false;
  // Unlike presence, a standalone account needs no setting of its own here.
  if (account.standalone_settings) return true;
  return config_flag("busylampEnabled");
}

// Written as SQLite's json_quote writes a text, without a statement per
// value: replies quote thousands of texts.
std::string SimpleStore::json_quote(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

int32_t SimpleStore::stored_presence_state() {
  // 1 is the fallback handed to whole_number.
  return static_cast<int32_t>(whole_number(query_text("SELECT lastPresenceState FROM Config LIMIT 1"), 1));
}

}  // namespace quillon::sip
