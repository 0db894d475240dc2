#include "storage/account/account_texts.h"

namespace quillon::storage {

std::string normalize_ip_version(const std::string& policy) {
  std::string text;
  for (char c : policy) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    text += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (!text.empty() && text[0] == 'K') text.erase(0, 1);
  if (text == "PREFERIPV6") return "PreferIPV6";
  if (text == "IPV6" || text == "IPV6ONLY") return "IPV6Only";
  if (text == "IPV4" || text == "IPV4ONLY") return "IPV4Only";
  if (text.empty()) return "";
  return "PreferIPV4";
}

std::string parse_push_registration_mode(const std::string& mode) {
  std::string text = mode;
  if (text.size() > 1 && text[0] == 'k' && text[1] >= 'A' && text[1] <= 'Z') text.erase(0, 1);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (text == "pushcontinuous" || text == "pushcontinuousmultiple" || text == "multipleregistrations") {
    return "MultipleRegistrations";
  }
  if (text == "pushsingleregister") return "PushSingleRegister";
  if (text == "nopushregistration") return "NoPushRegistration";
  return "PushSynchronous";
}

std::string quote_sql_identifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

}  // namespace quillon::storage
