// Records of SMS that the user interface posts to an HTTPS form gateway:
// the pending row before the post, the gateway's verdict after it.

#include <stdexcept>

#include "sip/simple/simple_command.h"
#include "sip/simple/simple_text.h"

namespace quillon::sip {
namespace {

constexpr const char* kDiscarded = R"({"discarded":true})";
constexpr const char* kWirePrefix = "http-sms:";

bool only_of(const std::string& text, std::string_view allowed) {
  return text.find_first_not_of(allowed) == std::string::npos;
}

bool is_client_id(const std::string& text) { return text.size() == 32 && only_of(text, "0123456789abcdef"); }

}  // namespace

OpReply answer_http_sms_completion(SimpleCommand& c) {
  const std::string state = c.value("state");
  const std::string status = c.value("status");
  int64_t code = 0;
  if (state == "sent" && status == "202") {
    code = 202;
  } else if (state == "unknown" && status == "408") {
    code = 408;
  } else if (state == "failed") {
    code = whole_number(status, 0);
    if (code < 300 || code >= 500) code = 0;
  }
  if (code == 0) throw std::runtime_error("Invalid SMS submission result");
  // Only the pending row of this submission changes, and only once.
  c.store.execute(
      "UPDATE SipMessages SET Status=?,Detail=? WHERE ProfileId=? AND Id=? AND WireId=? AND Outgoing=1 AND Status=0",
      {std::to_string(code), state, c.value("profileId"), c.value("id"), kWirePrefix + c.value("clientId")});
  return "{}";
}

OpReply answer_http_sms_begin(SimpleCommand& c) {
  SimpleStore& s = c.store;
  const std::string given = c.value("configuration");
  const std::string wanted = c.value("profileId");
  // Stale when SMS went away for the account or its gateway changed since
  // the user interface read it.
  if (c.gateway_configuration.empty() || !s.sms_enabled(c.account) || !c.account.enabled || wanted.empty() ||
      whole_number(wanted, -1) != c.profile || s.query_text("SELECT json_valid(?)", {given}) != "1" ||
      s.query_text("SELECT json_type(?)", {given}) != "object" ||
      s.query_text("SELECT count(*) FROM json_each(?) WHERE value IS NOT json_extract(?,'$.'||key)",
                   {c.gateway_configuration, given}) != "0") {
    return kDiscarded;
  }
  const std::string client_id = c.value("clientId");
  const std::string uri = c.value("uri");
  const std::string text = c.value("text");
  if (!is_client_id(client_id) || uri.empty() || uri.size() > 23 || !only_of(uri, "+0123456789") || text.empty() ||
      text.size() > 6400) {
    throw std::runtime_error("Invalid SMS submission");
  }
  s.execute("INSERT INTO SipMessages(ProfileId,Uri,Body,Outgoing,WireId) VALUES(?,?,?,1,?)",
            {c.profile_text, c.target("uri"), text, kWirePrefix + client_id});
  return "{\"id\":" + std::to_string(sqlite3_last_insert_rowid(s.connection())) + "}";
}

}  // namespace quillon::sip
