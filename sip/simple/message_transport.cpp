// Which transport an account's outgoing messages take: SIP MESSAGE, the
// provider's messaging service or an HTTPS SMS gateway.

#include <stdexcept>

#include "sip/core/text.h"
#include "sip/simple/messaging_constants.h"
#include "sip/simple/simple_command.h"
#include "storage/secret_column.h"

namespace quillon::sip {
namespace {

// The SMS settings of one account: its own SIPAccounts columns when it is
// standalone, else its settings JSON.
class SmsSettingReader {
 public:
  SmsSettingReader(SimpleStore& store, const storage::SipAccount& account, std::string settings)
      : store_(store), account_(account), settings_(std::move(settings)) {}

  std::string value(const std::string& name, const std::string& fallback) const {
    if (account_.standalone_settings) {
      if (store_.query_text("SELECT count(*) FROM pragma_table_info('SIPAccounts') WHERE name=?", {name}) != "1") {
        return fallback;
      }
      // The name is one of the fixed setting names and a column of the table.
      PreparedStatement row = prepare_statement(store_.connection(), "SELECT \"" + name + "\" FROM SIPAccounts WHERE Id=?",
                                                {std::to_string(account_.id)});
      if (!next_row(row.get()) || sqlite3_column_type(row.get(), 0) == SQLITE_NULL) return fallback;
      std::string text = column_text(row.get(), 0);
      return name == "HttpSmsPassword" ? storage::unprotect_secret(text) : text;
    }
    return store_.query_text("SELECT coalesce(json_extract(?,?),?)", {settings_, "$." + name, fallback});
  }

 private:
  SimpleStore& store_;
  const storage::SipAccount& account_;
  std::string settings_;
};

}  // namespace

std::string SimpleStore::http_sms_settings(const std::string& account_id) {
  if (query_text("SELECT count(*) FROM pragma_table_info('SIPAccounts') WHERE name='HttpSmsSettings'") != "1") {
    return "{}";
  }
  return with_plain_secrets(*this, query_text("SELECT coalesce(HttpSmsSettings,'{}') FROM SIPAccounts WHERE Id=?",
                                              {account_id}),
                            {"HttpSmsPassword"});
}

std::string SimpleStore::byo_messaging_configuration(const storage::SipAccount& account) {
  if (query_text("SELECT count(*) FROM sqlite_master WHERE name='ProvisionedAccountSettings'") != "1") return {};
  const std::string profile = std::to_string(account.profile_id);
  const std::string configuration = query_text(
      "SELECT json_extract(SettingsJson,'$.provisioning.byomessaging') FROM ProvisionedAccountSettings WHERE "
      "ProfileId=?",
      {profile});
  if (configuration.empty()) return {};
  const std::string domain = account.sip_domain();
  if (query_text("SELECT json_type(?,'$.binding')", {configuration}) == "object") {
    if (query_text("SELECT json_extract(?,'$.binding.username')", {configuration}) != account.username ||
        !equals_ignore_ascii_case(query_text("SELECT json_extract(?,'$.binding.domain')", {configuration}), domain)) {
      return {};
    }
  }
  if (query_text("SELECT json_type(?,'$.enrollment')", {configuration}) == "object") {
    const auto member = [&](const char* name) {
      return query_text("SELECT json_extract(?,?)", {configuration, std::string("$.enrollment.") + name});
    };
    const bool matches = member("providerId") == operator_code() && member("username") == account.username &&
                         equals_ignore_ascii_case(member("domain"), domain) && member("authUser") == account.auth_user;
    if (!matches) {
      execute(
          "UPDATE ProvisionedAccountSettings SET SettingsJson=json_remove(SettingsJson,'$.provisioning.byomessaging',"
          "'$.overrides.byomessaging') WHERE ProfileId=?",
          {profile});
      return {};
    }
  }
  return with_plain_secrets(*this, configuration, {"token", "authpassword"});
}

std::string SimpleStore::http_sms_configuration(const storage::SipAccount& account) {
  if (account.hosted_profile || hosted_profile_active()) return {};
  const std::string account_id = std::to_string(account.id);
  const std::string domain = account.sip_domain();
  if (!account.standalone_settings) {
    const std::string provider = byo_messaging_configuration(account);
    if (!provider.empty() && query_text("SELECT json_extract(?,'$.mode')", {provider}) == "webservice") {
      if (!config_flag("useSMS")) return {};
      if (query_text("SELECT json_type(?,'$.outgoing')", {provider}) != "object") {
        throw std::runtime_error("Request updated customer-hosted messaging provisioning.");
      }
      return query_text(
          "SELECT json_set(json_extract(?,'$.outgoing'),'$.accountId',?,'$.sipUsername',?,'$.sipDomain',?,"
          "'$.mode','HTTPS')",
          {provider, account_id, account.username, domain});
    }
  }
  const std::string settings = account.standalone_settings ? std::string() : http_sms_settings(account_id);
  if (!account.standalone_settings &&
      query_text("SELECT coalesce(json_extract(?,'$.EnableSipSMS'),0)", {settings}) != "1") {
    return {};
  }
  const SmsSettingReader reader(*this, account, settings);
  const std::string transport = reader.value("SmsTransport", "SIP");
  if (transport == "SIP") return {};
  if (transport != "AA" && transport != "HTTPS") throw std::runtime_error("Invalid SMS transport");
  const std::string preset = reader.value("HttpSmsPreset", "Custom");
  if (preset != "AA" && preset != "Custom") throw std::runtime_error("Invalid SMS gateway preset");
  const bool aa = transport == "AA" || preset == "AA";
  const auto setting = [&](const char* name, const char* fallback) {
    return aa ? std::string(fallback) : reader.value(name, fallback);
  };
  const std::string url = setting("HttpSmsUrl", kAaGatewayUrl);
  const std::string username_field = setting("HttpSmsUsernameField", "username");
  const std::string password_field = setting("HttpSmsPasswordField", "password");
  const std::string destination_field = setting("HttpSmsDestinationField", "da");
  const std::string message_field = setting("HttpSmsMessageField", "ud");
  const std::string success_prefix = setting("HttpSmsSuccessPrefix", "OK:");
  return query_text(
      "SELECT json_object('accountId',?,'sipUsername',?,'sipDomain',?,'mode',?,'url',?,'username',?,'password',?,"
      "'usernameField',?,'passwordField',?,'destinationField',?,'messageField',?,'successPrefix',?)",
      {account_id, account.username, domain, transport, url, reader.value("HttpSmsUsername", ""),
       reader.value("HttpSmsPassword", ""), username_field, password_field, destination_field, message_field,
       success_prefix});
}

bool SimpleStore::sms_enabled(const storage::SipAccount& account) {
  if (account.standalone_settings) return account.sip_sms_enabled;
  return config_flag("useSMS") || !http_sms_configuration(account).empty();
}

std::string message_transport(SimpleCommand& c) {
  SimpleStore& s = c.store;
  const std::string configuration = c.provider_configuration.empty() ? "null" : c.provider_configuration;
  if (!c.gateway_configuration.empty()) {
    if (!s.sms_enabled(c.account) || !c.account.enabled) throw std::runtime_error("SMS is disabled for this account");
    return "{\"profileId\":" + c.profile_text + ",\"httpSms\":" + c.gateway_configuration +
           ",\"configuration\":" + configuration + "}";
  }
  if (s.sms_enabled(c.account) && (s.config_flag("useSMS") || !c.provider_configuration.empty()) &&
      s.query_text("SELECT AccountEnabled FROM SIPAccounts WHERE ProfileId=?", {c.profile_text}) == "1") {
    const bool enrollment_required = c.provider_configuration.empty() && !s.operator_code().empty() &&
                                     equals_ignore_ascii_case(c.account.sip_domain(), kTelnyxSipDomain);
    return "{\"profileId\":" + c.profile_text + ",\"configuration\":" + configuration +
           ",\"enrollmentRequired\":" + (enrollment_required ? "true" : "false") + "}";
  }
  return "{}";
}

}  // namespace quillon::sip
