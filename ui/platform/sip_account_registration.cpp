/*
 * Turns the native program's JSON reply about SIP registration into a value, and that value into a
 * label and an error code per account. load() fetches the text and hands it to parse(), which
 * answers with a complete value or none. The label and error code functions use the per-account
 * maps when the reply had a list and fall back on the top-level fields when it had not.
 */
#include "ui/platform/sip_account_registration.h"

#include <atomic>
#include <utility>

#include <nlohmann/json.hpp>

#include "ui/platform/channel_call.h"

namespace quillon::ui {
namespace {

// A missing or null value reads as 0 and is accepted unless it is required. A value of another
// type, such as "1" or 4.5, is refused even where the key is optional.
bool read_int(const nlohmann::json& object, const char* key, bool required, int64_t& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    out = 0;
    return !required;
  }
  if (!it->is_number_integer()) return false;
  out = it->get<int64_t>();
  return true;
}

std::atomic<uint64_t> parse_count{0};

}  // namespace

uint64_t SipAccountRegistration::parses() { return parse_count.load(); }

std::optional<SipAccountRegistration> SipAccountRegistration::parse(const std::string& json_text) {
  ++parse_count;
  const auto root = nlohmann::json::parse(json_text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  SipAccountRegistration out;
  if (!read_int(root, "accountId", true, out.accountId) || !read_int(root, "state", true, out.state) ||
      !read_int(root, "statusCode", false, out.statusCode)) {
    return std::nullopt;
  }
  const auto accounts = root.find("accounts");
  if (accounts != root.end() && accounts->is_array()) {
    // The maps are created even for an empty list. An account missing from them then counts as not
    // listed, and the top-level state is not taken for it.
    out.accountStates.emplace();
    out.accountStatusCodes.emplace();
    for (const auto& entry : *accounts) {
      if (!entry.is_object()) return std::nullopt;
      int64_t id = 0, state = 0, code = 0;
      if (!read_int(entry, "accountId", true, id) || !read_int(entry, "state", true, state) ||
          !read_int(entry, "statusCode", false, code)) {
        return std::nullopt;
      }
      (*out.accountStates)[id] = state;
      (*out.accountStatusCodes)[id] = code;
    }
  }
  return out;
}

void SipAccountRegistration::load(uikit::UiChannel& channel,
                                  std::function<void(std::optional<SipAccountRegistration>)> done) {
  call_method(channel, "accountRegistrationStatus", {}, [done = std::move(done)](Result<uikit::Value> reply) {
    const std::string* text = reply.ok() ? reply.value().get_if<std::string>() : nullptr;
    if (!text) return done(std::nullopt);
    // Polled twice a second and mostly unchanged: the same text reads the same.
    thread_local std::optional<std::pair<std::string, std::optional<SipAccountRegistration>>> last;
    // Text that could not be parsed is remembered as none too. Just the latest text is kept, so
    // going back to an earlier one parses it again.
    if (!last || last->first != *text) last.emplace(*text, parse(*text));
    done(last->second);
  });
}

std::string SipAccountRegistration::labelFor(const RegistrationAccount& account) const {
  if (!account.enabled) return "Disabled";
  std::optional<int64_t> found;
  if (accountStates) {
    if (const auto it = accountStates->find(account.id); it != accountStates->end()) found = it->second;
  } else if (accountId == account.id) {
    found = state;
  }
  if (!found) {
    // Account id 0 in the reply belongs to no account yet, so states 1 to 3 are credited to the
    // active one.
    if (accountId == 0 && account.active && state >= 1 && state <= 3) return "Registering";
    return "Not registered";
  }
  if (*found >= 1 && *found <= 3) return "Registering";
  if (*found == 4) return "Registered";
  if (*found == 5) return "Registration failed";
  return "Not registered";
}

std::optional<int64_t> SipAccountRegistration::errorCodeFor(const RegistrationAccount& account) const {
  // Compares the label text itself, so the two functions must change together.
  if (labelFor(account) != "Registration failed") return std::nullopt;
  int64_t code = 0;
  if (accountStates) {
    if (accountStatusCodes) {
      if (const auto it = accountStatusCodes->find(account.id); it != accountStatusCodes->end()) code = it->second;
    }
  } else if (accountId == account.id) {
    code = statusCode;
  }
  return code > 0 ? std::optional<int64_t>(code) : std::nullopt;
}

}  // namespace quillon::ui
