// The QoS marking values and the HTTP SMS settings of an account.

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "sip/simple/simple_command.h"
#include "storage/storage_helpers.h"

namespace quillon::sip {
namespace {

constexpr const char* kQosMembers[] = {"audioRtp", "videoRtp", "rtcp", "sipIpv6"};

constexpr const char* kSmsSettingNames[] = {
    "EnableSipSMS",         "SmsTransport",         "HttpSmsPreset",           "HttpSmsUrl",
    "HttpSmsUsername",      "HttpSmsPassword",      "HttpSmsUsernameField",    "HttpSmsPasswordField",
    "HttpSmsDestinationField", "HttpSmsMessageField", "HttpSmsSuccessPrefix",
};
constexpr size_t kLongestSetting = 4096;

std::string save_qos_settings(SimpleCommand& c) {
  SimpleStore& s = c.store;
  SqlParams values;
  for (const char* member : kQosMembers) {
    const int64_t value = c.whole(member, -1);
    if (s.query_text("SELECT json_type(?,?)", {c.text, std::string("$.") + member}) != "integer" || value < 0 ||
        value > 255) {
      throw std::runtime_error("QoS values must be whole numbers between 0 and 255");
    }
    values.push_back(c.value(member));
  }
  s.execute(
      "UPDATE QosSettings SET AudioRtp=CAST(? AS INTEGER),VideoRtp=CAST(? AS INTEGER),Rtcp=CAST(? AS INTEGER),"
      "SipIpv6=CAST(? AS INTEGER) WHERE Id=1",
      values);
  if (sqlite3_changes(s.connection()) != 1) throw std::runtime_error("Unable to save QoS settings");
  return "{}";
}

// The command's accountId when it names an own SIP account, enabled or not.
std::string byo_account_id(SimpleCommand& c) {
  const std::string id = c.value("accountId");
  if (c.hosted || id.empty() ||
      c.store.query_text("SELECT count(*) FROM SIPAccounts a WHERE a.Id=? AND a.Config=0 AND NOT EXISTS(SELECT 1 "
                         "FROM HostedProfiles h WHERE h.SipProfileId=a.ProfileId)",
                         {id}) != "1") {
    throw std::runtime_error("A BYO SIP account is required");
  }
  return id;
}

// Whether a JSON string literal holds an escaped NUL byte: SQLite's JSON
// reader cuts the text short there, so the value it gives cannot show it.
bool has_escaped_nul(const std::string& literal) {
  for (size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] != '\\') continue;
    if (literal.compare(i + 1, 5, "u0000") == 0) return true;
    ++i;
  }
  return false;
}

bool valid_setting(const std::string& key, const std::string& value, const std::string& type,
                   const std::string& literal) {
  if (key == "EnableSipSMS") {
    if (type != "true" && type != "false") return false;
  } else if (type != "text") {
    return false;
  }
  if (value.size() > kLongestSetting || value.find_first_of("\r\n") != std::string::npos ||
      has_escaped_nul(literal)) {
    return false;
  }
  if (key == "SmsTransport") return value == "SIP" || value == "HTTPS";
  if (key == "HttpSmsPreset") return value == "Custom" || value == "AA";
  return true;
}

std::string save_http_sms_settings(SimpleCommand& c) {
  SimpleStore& s = c.store;
  const std::string id = byo_account_id(c);
  if (s.query_text("SELECT AccountEnabled FROM SIPAccounts WHERE Id=?", {id}) != "0") {
    throw std::runtime_error("Disable the account before editing SMS settings.");
  }
  const std::string settings = c.value("settings");
  if (s.query_text("SELECT json_valid(?)", {settings}) != "1" ||
      s.query_text("SELECT json_type(?)", {settings}) != "object") {
    throw std::runtime_error("Invalid SMS settings");
  }
  std::vector<std::string> seen;
  PreparedStatement walk = prepare_statement(s.connection(), "SELECT key,value,type,?1->fullkey FROM json_each(?1)",
                                                {settings});
  while (next_row(walk.get())) {
    const std::string key = column_text(walk.get(), 0);
    const bool known = std::find(std::begin(kSmsSettingNames), std::end(kSmsSettingNames), key) !=
                       std::end(kSmsSettingNames);
    if (!known || std::find(seen.begin(), seen.end(), key) != seen.end() ||
        !valid_setting(key, column_text(walk.get(), 1), column_text(walk.get(), 2), column_text(walk.get(), 3))) {
      throw std::runtime_error("Invalid SMS settings");
    }
    seen.push_back(key);
  }
  walk.reset();
  storage::ensure_columns(s.connection(), "SIPAccounts", "HttpSmsSettings", "TEXT NOT NULL DEFAULT '{}'");
  s.execute("UPDATE SIPAccounts SET HttpSmsSettings=? WHERE Id=? AND AccountEnabled=0",
            {with_protected_secrets(s, settings, {"HttpSmsPassword"}), id});
  if (sqlite3_changes(s.connection()) != 1) throw std::runtime_error("The messaging account changed");
  return "{}";
}

}  // namespace

OpReply answer_qos_op(SimpleCommand& c) {
  if (c.op == "qosSettings") {
    return c.store.query_text(
        "SELECT json_object('audioRtp',AudioRtp,'videoRtp',VideoRtp,'rtcp',Rtcp,'sipIpv6',SipIpv6) FROM QosSettings "
        "WHERE Id=1");
  }
  if (c.op == "saveQosSettings") return save_qos_settings(c);
  return std::nullopt;
}

OpReply answer_settings_op(SimpleCommand& c) {
  if (c.op == "httpSmsSettings") return "{\"settings\":" + c.store.http_sms_settings(byo_account_id(c)) + "}";
  if (c.op == "saveHttpSmsSettings") return save_http_sms_settings(c);
  if (c.op == "messagingSetup") return messaging_setup(c);
  if (c.op == "saveMessagingSetup") return save_messaging_setup(c);
  if (c.op == "byoMessagingAccounts" || c.op == "byoEnrollmentAccounts") return byo_account_list(c);
  return std::nullopt;
}

}  // namespace quillon::sip
