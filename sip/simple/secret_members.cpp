// Credentials inside the messaging settings JSON: stored protected for the
// user, handed to readers plain.

#include <stdexcept>

#include "sip/simple/simple_command.h"
#include "storage/secret_column.h"

namespace quillon::sip {
namespace {

// Rewrites each named top-level text member of a JSON object through `change`.
template <typename Change>
std::string rewrite_members(SimpleStore& s, const std::string& json, std::initializer_list<const char*> members,
                            Change change) {
  if (s.query_text("SELECT json_valid(?)", {json}) != "1") return json;
  std::string out = json;
  for (const char* member : members) {
    const std::string path = std::string("$.") + member;
    if (s.query_text("SELECT json_type(?,?)", {out, path}) != "text") continue;
    const std::string stored = s.query_text("SELECT json_extract(?,?)", {out, path});
    std::string changed;
    if (!change(stored, changed)) continue;
    out = s.query_text("SELECT json_set(?,?,?)", {out, path, changed});
  }
  return out;
}

}  // namespace

std::string with_plain_secrets(SimpleStore& s, const std::string& json, std::initializer_list<const char*> members) {
  return rewrite_members(s, json, members, [](const std::string& stored, std::string& plain) {
    if (!storage::is_protected_secret(stored)) return false;  // stored before protection: read as it is
    plain = storage::unprotect_secret(stored);
    return true;
  });
}

std::string with_protected_secrets(SimpleStore& s, const std::string& json,
                                   std::initializer_list<const char*> members) {
  return rewrite_members(s, json, members, [](const std::string& plain, std::string& stored) {
    if (plain.empty()) return false;
    if (!storage::protect_secret(plain, stored)) throw std::runtime_error("Unable to protect the stored credentials");
    return true;
  });
}

}  // namespace quillon::sip
