// Bring-your-own messaging setup of a standalone account, and the lists of
// accounts that have a provider configuration or may enrol for one.

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "sip/core/text.h"
#include "sip/simple/messaging_constants.h"
#include "sip/simple/simple_command.h"
#include "sip/simple/simple_text.h"
#include "storage/account_loader.h"

namespace quillon::sip {
namespace {

constexpr const char* kProviders[] = {"telnyx", "twilio", "aa", "custom", "voipinnovations"};
constexpr const char* kProviderApiPath = "/api/v1/byo-messaging";
// Characters that would let a URL carry credentials, a query or a fragment,
// or break the line it is sent on.
constexpr std::string_view kUrlForbidden = "@?#\\ \r\n\t";
constexpr const char* kCreateSettingsTable =
    "CREATE TABLE IF NOT EXISTS ProvisionedAccountSettings(ProfileId INTEGER PRIMARY KEY,SettingsJson TEXT NOT NULL)";

bool is_https_url(const std::string& text) {
  return text.size() >= 9 && text.size() <= 2048 && text.starts_with("https://") && text[8] != '/' &&
         text.find_first_of(kUrlForbidden) == std::string::npos;
}

bool is_plain_text(const std::string& text, size_t limit) {
  if (text.empty() || text.size() > limit) return false;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool is_provider_token(const std::string& text) {
  if (text.size() != 43) return false;
  for (const char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  }
  return true;
}

bool is_mailbox_id(const std::string& text) {
  if (text.size() != 36) return false;
  for (const char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return false;
  }
  return true;
}

bool is_bearer_token(const std::string& text) {
  if (text.empty() || text.size() > 4096) return false;
  for (const char c : text) {
    if (c < 33 || c > 126) return false;
  }
  return true;
}

// A version-4 UUID text from 16 random bytes.
std::string new_mailbox_id(SimpleStore& s) {
  std::string hex = s.query_text("SELECT lower(hex(randomblob(16)))");
  hex[12] = '4';
  hex[16] = '8';
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

// The standalone own account named by the command's accountId, disabled
// ones included.
storage::SipAccount setup_account(SimpleCommand& c) {
  const int64_t id = c.whole("accountId", 0);
  storage::SipAccount account;
  std::string error;
  if (c.hosted || id < 1 ||
      !storage::load_primary_sip_account(c.store.database_file(), account, error, 0, true, id) ||
      account.hosted_profile || !account.standalone_settings) {
    throw std::runtime_error("A standalone SIP account is required");
  }
  return account;
}

struct SetupCode {
  std::string provider, apiurl, token, mailboxid, mode, authmode, authusername, authpassword, fetchurl, reporturl,
      number;
};

SetupCode read_setup_code(SimpleCommand& c) {
  const auto member = [&](const char* name) { return c.value(std::string("setup.byomessaging.") + name); };
  return SetupCode{member("provider"),     member("apiurl"),       member("token"),    member("mailboxid"),
                   member("mode"),         member("authmode"),     member("authusername"),
                   member("authpassword"), member("fetchurl"),     member("reporturl"), member("number")};
}

// The mailbox id of a web-service setup with authentication: the stored
// one while the service, number and login stay the same.
std::string web_service_mailbox(SimpleStore& s, const storage::SipAccount& account, const SetupCode& code) {
  const std::string stored = s.byo_messaging_configuration(account);
  if (!stored.empty()) {
    const auto member = [&](const char* name) {
      return s.query_text("SELECT json_extract(?,?)", {stored, std::string("$.") + name});
    };
    std::string stored_mode = member("authmode");
    if (stored_mode.empty()) stored_mode = "bearer";
    const std::string kept = member("mailboxid");
    if (member("mode") == "webservice" && member("fetchurl") == code.fetchurl &&
        member("reporturl") == code.reporturl && member("number") == code.number &&
        member("authusername") == code.authusername && stored_mode == code.authmode && !kept.empty()) {
      return kept;
    }
  }
  return new_mailbox_id(s);
}

bool is_provider_api_url(const std::string& url) {
  if (!url.starts_with("https://")) return false;
  const size_t slash = url.find('/', 8);
  return slash != std::string::npos && slash != 8 && url.substr(slash) == kProviderApiPath;
}

// The configuration to store for a setup code; throws the check's failure.
std::string setup_configuration(SimpleCommand& c, const storage::SipAccount& account) {
  SimpleStore& s = c.store;
  SetupCode code = read_setup_code(c);
  const bool web_service = code.mode == "webservice";
  const bool authenticated = web_service && !code.authmode.empty();
  if (web_service) {
    const bool report_ok = code.reporturl.empty() ? !c.report_url_required : is_https_url(code.reporturl);
    if (code.provider != "custom" || code.apiurl != code.fetchurl || !is_https_url(code.fetchurl) || !report_ok) {
      throw std::runtime_error("Invalid HTTPS messaging service URLs.");
    }
    if (s.http_sms_configuration(account).empty()) {
      throw std::runtime_error("Configure and save an outgoing HTTPS SMS gateway first.");
    }
  }
  if (authenticated) {
    if (code.authmode == "basic") {
      if (!is_plain_text(code.authusername, 1024) || code.authusername.find(':') != std::string::npos ||
          !is_plain_text(code.authpassword, 4096) || !code.token.empty()) {
        throw std::runtime_error("Invalid messaging service username or password.");
      }
    } else if (code.authmode != "bearer" || !is_bearer_token(code.token) || !code.authusername.empty() ||
               !code.authpassword.empty()) {
      throw std::runtime_error("Invalid messaging service API token.");
    }
    code.mailboxid = web_service_mailbox(s, account, code);
  }
  const std::string domain = account.sip_domain();
  if (!web_service && (c.value("setup.sipusername") != account.username ||
                       !equals_ignore_ascii_case(c.value("setup.domain"), domain))) {
    throw std::runtime_error("This messaging setup belongs to a different SIP account.");
  }
  const bool known_provider =
      std::find(std::begin(kProviders), std::end(kProviders), code.provider) != std::end(kProviders);
  if (!known_provider || (!web_service && !is_provider_api_url(code.apiurl)) ||
      code.apiurl.find_first_of(kUrlForbidden) != std::string::npos || !is_mailbox_id(code.mailboxid) ||
      (!authenticated && !is_provider_token(code.token)) || code.number.empty()) {
    throw std::runtime_error("Invalid messaging setup code.");
  }
  std::string configuration = s.query_text(
      "SELECT json_object('provider',?,'apiurl',?,'mailboxid',?,'token',?,'number',?,'binding',"
      "json_object('username',?,'domain',?))",
      {code.provider, code.apiurl, code.mailboxid, code.token, code.number, account.username, domain});
  if (web_service) {
    configuration = s.query_text("SELECT json_set(?,'$.mode','webservice','$.fetchurl',?,'$.reporturl',?)",
                                 {configuration, code.fetchurl, code.reporturl});
  }
  if (authenticated) {
    configuration = s.query_text("SELECT json_set(?,'$.authmode',?,'$.authusername',?,'$.authpassword',?)",
                                 {configuration, code.authmode, code.authusername, code.authpassword});
  }
  return configuration;
}

}  // namespace

void store_provider_configuration(SimpleStore& s, int32_t profile, const std::string& configuration) {
  const std::string stored = with_protected_secrets(s, configuration, {"token", "authpassword"});
  s.execute(kCreateSettingsTable);
  s.execute(
      "INSERT INTO ProvisionedAccountSettings(ProfileId,SettingsJson) VALUES(?,json_object('provisioning',"
      "json_object('byomessaging',json(?)),'overrides',json_object('byomessaging',json(?)))) ON CONFLICT(ProfileId) "
      "DO UPDATE SET SettingsJson=json_set(SettingsJson,'$.provisioning.byomessaging',json(?),"
      "'$.overrides.byomessaging',json(?))",
      {std::to_string(profile), stored, stored, stored, stored});
}

std::string messaging_setup(SimpleCommand& c) {
  SimpleStore& s = c.store;
  const std::string configuration = s.byo_messaging_configuration(setup_account(c));
  if (configuration.empty()) return "{}";
  if (s.query_text("SELECT json_extract(?,'$.mode')", {configuration}) == "webservice") return configuration;
  return s.query_text("SELECT json_object('provider',json_extract(?1,'$.provider'),'number',json_extract(?1,"
                      "'$.number'))",
                      {configuration});
}

std::string save_messaging_setup(SimpleCommand& c) {
  SimpleStore& s = c.store;
  const storage::SipAccount account = setup_account(c);
  if (account.enabled) throw std::runtime_error("Disable the account before editing messaging setup.");
  if (!s.sms_enabled(account)) {
    throw std::runtime_error("Enable and save SMS settings before connecting incoming messages.");
  }
  const std::string setup = c.value("setup");
  const bool removal = setup.empty() || setup == "null";
  const std::string configuration = removal ? std::string() : setup_configuration(c, account);
  const std::string profile = std::to_string(account.profile_id);

  ImmediateTransaction transaction(s.connection());
  if (s.query_text("SELECT count(*) FROM SIPAccounts WHERE Id=? AND ProfileId=? AND AccountEnabled=0 AND "
                   "Username=? AND coalesce(Domain,'')=? AND coalesce(Subdomain,'')=?",
                   {std::to_string(account.id), profile, account.username, account.domain, account.subdomain}) !=
      "1") {
    throw std::runtime_error("The messaging account changed");
  }
  s.execute(kCreateSettingsTable);
  if (removal) {
    s.execute(
        "UPDATE ProvisionedAccountSettings SET SettingsJson=json_remove(SettingsJson,'$.provisioning.byomessaging',"
        "'$.overrides.byomessaging') WHERE ProfileId=?",
        {profile});
  } else {
    store_provider_configuration(s, account.profile_id, configuration);
  }
  transaction.commit();
  return "{}";
}

std::string byo_account_list(SimpleCommand& c) {
  SimpleStore& s = c.store;
  const bool enrollment = c.op == "byoEnrollmentAccounts";
  if (c.hosted || s.query_text("SELECT count(*) FROM sqlite_master WHERE name='ProvisionedAccountSettings'") != "1") {
    return R"({"accounts":[]})";
  }
  std::vector<std::array<std::string, 3>> rows;
  {
    PreparedStatement walk = prepare_statement(
        s.connection(),
        "SELECT a.ProfileId,a.AccountName,a.active FROM SIPAccounts a WHERE a.Config=0 AND a.AccountEnabled=1 AND "
        "NOT EXISTS(SELECT 1 FROM HostedProfiles h WHERE h.SipProfileId=a.ProfileId) ORDER BY a.ProfileId");
    while (next_row(walk.get())) {
      rows.push_back({column_text(walk.get(), 0), column_text(walk.get(), 1), column_text(walk.get(), 2)});
    }
  }
  std::string entries;
  for (const auto& [profile, name, active] : rows) {
    storage::SipAccount account;
    std::string error;
    if (!storage::load_primary_sip_account(s.database_file(), account, error,
                                           static_cast<int32_t>(whole_number(profile, 0)), false, 0) ||
        account.hosted_profile || !s.sms_enabled(account)) {
      continue;
    }
    const std::string configuration = s.byo_messaging_configuration(account);
    std::string entry;
    if (!enrollment && !configuration.empty()) {
      entry = "{\"profileId\":" + profile + ",\"name\":" + s.json_quote(name) +
              ",\"active\":" + (active.empty() ? std::string("0") : active) + ",\"configuration\":" + configuration +
              "}";
    } else if (enrollment && configuration.empty() && s.attached(account.profile_id)) {
      const std::string provider = s.operator_code();
      const std::string domain = account.sip_domain();
      if (provider.empty() || account.password.empty() || !equals_ignore_ascii_case(domain, kTelnyxSipDomain) ||
          (!account.auth_user.empty() && account.auth_user != account.username)) {
        continue;
      }
      entry = "{\"profileId\":" + profile + ",\"providerId\":" + s.json_quote(provider) +
              ",\"username\":" + s.json_quote(account.username) + ",\"domain\":" + s.json_quote(domain) +
              ",\"authUser\":" + s.json_quote(account.auth_user) + ",\"password\":" + s.json_quote(account.password) +
              "}";
    }
    if (entry.empty()) continue;
    if (!entries.empty()) entries += ",";
    entries += entry;
  }
  return "{\"accounts\":[" + entries + "]}";
}

}  // namespace quillon::sip
