// Enrolment with the provider's messaging service, and the checks every
// provider command passes before its own work.

#include <stdexcept>

#include "sip/simple/messaging_constants.h"
#include "sip/simple/simple_command.h"

namespace quillon::sip {
namespace {

// Reply to a command that does not fit this account or mailbox; such a mismatch is not reported as
// an error.
constexpr const char* kDiscarded = R"({"discarded":true})";
// Members a command's webConfiguration must share with the stored one.
constexpr const char* kWebConfigurationMembers[] = {"mode",     "fetchurl",     "reporturl",    "token", "mailboxid",
                                                    "authmode", "authusername", "authpassword", "number"};

// Accepts exactly 43 characters of the URL-safe alphabet, so "+", "/" and "=" padding are refused.
bool is_base64url_token(const std::string& text) {
  if (text.size() != 43) return false;
  for (const char c : text) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letter && c != '-' && c != '_') return false;
  }
  return true;
}

// Works once per account: a stored configuration makes any further enrolment a discarded command.
// An identity mismatch is discarded too, while a malformed configuration from the right account
// throws.
std::string enroll(SimpleCommand& c) {
  SimpleStore& s = c.store;
  const storage::SipAccount& account = c.account;
  const std::string provider = s.operator_code();
  // The request must name this very account as the provider knows it.
  if (!c.registered || !s.config_flag("useSMS") || !c.provider_configuration.empty() || provider.empty() ||
      c.value("account.providerId") != provider || c.value("account.username") != account.username ||
      c.value("account.domain") != account.sip_domain() || c.value("account.authUser") != account.auth_user ||
      c.value("account.password") != account.password) {
    return kDiscarded;
  }
  const std::string configuration = c.value("configuration");
  const auto member = [&](const char* name) { return c.value(std::string("configuration.") + name); };
  // json_valid has to come first, since json_type raises an error on malformed text. The object
  // test is needed because a bare number is valid JSON too, but json_set could not add a member to
  // it.
  if (s.query_text("SELECT json_valid(?)", {configuration}) != "1" ||
      s.query_text("SELECT json_type(?)", {configuration}) != "object" || member("provider") != "telnyx" ||
      member("apiurl") != kProviderMessagingUrl || member("mailboxid").size() != 36 || member("number").empty() ||
      !is_base64url_token(member("token"))) {
    throw std::runtime_error("Invalid messaging enrollment response");
  }
  // Copies the request's account object into the configuration as "enrollment". The password and
  // profileId are cut out on the way, so the login is not stored with it; other members, such as a
  // label, stay.
  const std::string enrolled = s.query_text(
      "SELECT json_set(?,'$.enrollment',json_remove(json_extract(?,'$.account'),'$.password','$.profileId'))",
      {configuration, c.text});
  store_provider_configuration(s, c.profile, enrolled);
  return R"({"enrolled":true})";
}

// Whether the command's webConfiguration names the stored configuration.
bool web_configuration_matches(SimpleCommand& c) {
  SimpleStore& s = c.store;
  const std::string given = c.value("webConfiguration");
  // The member is optional, and a command without it passes.
  if (given.empty()) return true;
  if (s.query_text("SELECT json_valid(?)", {given}) != "1") return false;
  for (const char* name : kWebConfigurationMembers) {
    const std::string path = std::string("$.") + name;
    // A member missing on both sides compares equal, while one present on a single side does not:
    // a given "mode" fails when the stored configuration has none.
    if (s.query_text("SELECT json_extract(?,?)", {given, path}) !=
        s.query_text("SELECT json_extract(?,?)", {c.provider_configuration, path})) {
      return false;
    }
  }
  return true;
}

}  // namespace

OpReply provider_path(SimpleCommand& c) {
  SimpleStore& s = c.store;
  // Enrolment goes ahead of the checks below because they need a stored configuration, which it
  // has yet to create.
  if (c.op == "byoEnroll") return enroll(c);
  if (s.query_text("SELECT count(*) FROM sqlite_master WHERE name='ProvisionedAccountSettings'") != "1" ||
      !s.sms_enabled(c.account)) {
    throw std::runtime_error("Provider messaging is unavailable");
  }
  // json_extract would fail on an empty text, so an account without a configuration gets an empty
  // mailbox and is discarded below.
  const std::string mailbox =
      c.provider_configuration.empty() ? std::string()
                                       : s.query_text("SELECT json_extract(?,'$.mailboxid')", {c.provider_configuration});
  if (mailbox.empty() || mailbox != c.value("byoMailboxId") || !web_configuration_matches(c)) return kDiscarded;
  if (c.op == "byoFetchConfig") return c.provider_configuration;
  if (c.op == "pushMessage") {
    const std::string prefix = "byo:" + mailbox + ":";
    const std::string id = c.value("id");
    // The id is the prefix plus 36 characters. With the 36-character mailbox that enrolment
    // demands, this makes 4 + 36 + 1 + 36 = 77.
    if (!id.starts_with(prefix) || id.size() != prefix.size() + 36) return kDiscarded;
    // Answers before push_message is reached, so nothing is stored for such a push.
    if (c.flag("fetchRequired")) return R"({"fetchRequired":true,"inserted":false})";
    return push_message(c);
  }
  if (c.op == "byoQueue" || c.op == "byoOutbox" || c.op == "byoReject" || c.op == "byoPending" ||
      c.op == "byoCursor" || c.op == "byoSyncMessage") {
    return provider_outbox_op(c, mailbox);
  }
  // The command passed the checks but is not handled here, so the caller goes on with it.
  return std::nullopt;
}

}  // namespace quillon::sip
