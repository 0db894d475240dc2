// The `sipSimple` command executor: framing, guards and the order in which
// ops are matched.

#include "sip/simple/simple_command.h"

#include <stdexcept>

#include "sip/simple/message_peer.h"
#include "sip/simple/simple_text.h"
#include "storage/account_loader.h"

namespace quillon::sip {
namespace {

constexpr size_t kLargestCommand = 8388608;  // saveBuddy carries a photo
constexpr size_t kLargestOtherCommand = 65536;

// Where in the command each op is answered.
enum class Stage {
  qos,             // before anything else
  settings,        // resolves its own account
  accounts,        // after the account guard
  snapshot,        // after the registered state is read
  transport,       // inside the send-family checks
  send_family,     // after every check
};

struct Op {
  const char* name;
  Stage stage;
};

// Every op of the command set, in the order of its documentation.
constexpr Op kOps[] = {
    {"qosSettings", Stage::qos},
    {"saveQosSettings", Stage::qos},
    {"httpSmsSettings", Stage::settings},
    {"saveHttpSmsSettings", Stage::settings},
    {"messagingSetup", Stage::settings},
    {"saveMessagingSetup", Stage::settings},
    {"byoMessagingAccounts", Stage::settings},
    {"byoEnrollmentAccounts", Stage::settings},
    {"messagingAccounts", Stage::accounts},
    {"attentionFocus", Stage::accounts},
    {"attention", Stage::accounts},
    {"seeMissedCalls", Stage::accounts},
    {"snapshot", Stage::snapshot},
    {"contact", Stage::snapshot},
    {"messageTransport", Stage::transport},
    {"send", Stage::send_family},
    {"retryMessage", Stage::send_family},
    {"httpSmsBegin", Stage::send_family},
    {"httpSmsComplete", Stage::transport},
    {"pushMessage", Stage::send_family},
    {"attachmentConfig", Stage::send_family},
    {"byoEnroll", Stage::send_family},
    {"byoFetchConfig", Stage::send_family},
    {"byoQueue", Stage::send_family},
    {"byoOutbox", Stage::send_family},
    {"byoReject", Stage::send_family},
    {"byoPending", Stage::send_family},
    {"byoCursor", Stage::send_family},
    {"byoSyncMessage", Stage::send_family},
    {"messages", Stage::send_family},
    {"deleteMessage", Stage::send_family},
    {"deleteConversation", Stage::send_family},
    {"addBuddy", Stage::send_family},
    {"saveBuddy", Stage::send_family},
    {"deleteBuddy", Stage::send_family},
    {"presence", Stage::send_family},
};
static_assert(sizeof(kOps) / sizeof(kOps[0]) == 36);

const Op* find_op(const std::string& name) {
  for (const Op& op : kOps) {
    if (name == op.name) return &op;
  }
  return nullptr;
}

bool at(const Op* op, Stage stage) { return op != nullptr && op->stage == stage; }

constexpr const char* kDiscarded = R"({"discarded":true})";

void load_command_account(SimpleCommand& c) {
  const std::string wanted = c.value("profileId");
  std::string error;
  c.loaded = storage::load_primary_sip_account(c.store.connection(), c.store.database_file(), c.account, error,
                                               static_cast<int32_t>(whole_number(wanted, 0)), false, 0);
  if (!c.loaded && !wanted.empty()) throw std::runtime_error("The messaging account changed");
  c.profile = c.loaded ? c.account.profile_id : 0;
  c.profile_text = std::to_string(c.profile);
  c.store.current_profile = c.profile;
  c.usable = c.loaded && !c.hosted && !c.account.hosted_profile;
  c.peer_domain = c.usable ? c.account.sip_domain() : std::string();
  c.peer_port = std::to_string(c.account.sip_port);
}

std::string run_command(SimpleCommand& c) {
  SimpleStore& s = c.store;
  if (OpReply reply = kept_attention(c)) return *reply;
  if (c.text.size() > kLargestCommand || s.query_text("SELECT json_valid(?)", {c.text}) != "1") {
    throw std::runtime_error("Invalid SIP action");
  }
  c.op = c.value("op");
  if (c.op != "saveBuddy" && c.text.size() > kLargestOtherCommand) throw std::runtime_error("Invalid SIP action");
  const Op* op = find_op(c.op);
  if (at(op, Stage::qos)) {
    if (OpReply reply = answer_qos_op(c)) return *reply;
  }
  c.hosted = s.hosted_profile_active();
  if (at(op, Stage::settings)) {
    if (OpReply reply = answer_settings_op(c)) return *reply;
  }
  if (c.op == "pushMessage" || c.op.starts_with("byo")) {
    const std::string wanted = c.value("profileId");
    if (c.hosted || wanted.empty() ||
        s.query_text("SELECT count(*) FROM SIPAccounts WHERE ProfileId=? AND Config=0 AND AccountEnabled=1",
                     {wanted}) != "1") {
      return kDiscarded;
    }
  }
  load_command_account(c);
  if (at(op, Stage::accounts)) {
    if (OpReply reply = answer_account_op(c)) return *reply;
  }
  c.registered = s.attached(c.profile);
  if (at(op, Stage::snapshot)) {
    if (OpReply reply = answer_snapshot_op(c)) return *reply;
  }

  // The account checks of the send family, in their order.
  const storage::SipAccount& account = c.account;
  const bool standalone_without_messaging = account.standalone_settings && !account.messaging_enabled;
  if (c.op == "pushMessage" && (account.hosted_profile || standalone_without_messaging)) return kDiscarded;
  if (c.op == "messageTransport" && (!c.loaded || c.hosted || account.hosted_profile)) return "{}";
  if (c.op == "httpSmsComplete") {
    if (OpReply reply = answer_http_sms_completion(c)) return *reply;
  }
  if (!c.usable) throw std::runtime_error("A BYO SIP account is required");
  if ((c.op == "send" || c.op == "retryMessage" || c.op == "attachmentConfig") && standalone_without_messaging) {
    throw std::runtime_error("SIP messaging is disabled for this account");
  }
  const std::string wanted = c.value("profileId");
  if (!wanted.empty() && whole_number(wanted, -1) != c.profile) {
    throw std::runtime_error("The messaging account changed");
  }
  c.provider_configuration = s.byo_messaging_configuration(account);
  c.gateway_configuration = s.http_sms_configuration(account);
  if (c.op == "messageTransport") return message_transport(c);
  if (c.op != "httpSmsBegin" && c.op != "byoEnroll" && (c.op == "send" || c.op == "attachmentConfig")) {
    const std::string sms = c.value("sms");
    if (sms != "false" && sms != "0") {
      if (!c.gateway_configuration.empty()) {
        throw std::runtime_error("Use the configured HTTPS SMS gateway for this account");
      }
      if (!c.provider_configuration.empty()) {
        throw std::runtime_error("Use the configured provider messaging service for this account");
      }
    }
  }
  if (c.op.starts_with("byo") || !c.value("byoMailboxId").empty()) {
    if (OpReply reply = provider_path(c)) return *reply;
  }

  if (c.op == "retryMessage") return retry_message(c);
  if (c.op == "pushMessage") return push_message(c);
  if (c.op == "attachmentConfig") return attachment_config(c);
  if (c.op == "httpSmsBegin") {
    if (OpReply reply = answer_http_sms_begin(c)) return *reply;
  }
  if (c.op == "deleteMessage") return delete_message(c);
  if (c.op == "deleteConversation") return delete_conversation(c);
  if (c.op == "addBuddy") return add_buddy(c);
  if (c.op == "saveBuddy") return save_buddy(c);
  if (c.op == "deleteBuddy") return delete_buddy(c);
  if (c.op == "presence") return set_presence(c);
  if (c.op == "contact") return contact_option(c);
  const std::string target = c.target("uri");
  if (c.op == "messages") return list_messages(c, target);
  if (c.op == "send") return send_message(c, target);
  throw std::runtime_error("Unknown SIP action");
}

}  // namespace

std::string SimpleCommand::value(const std::string& member, const std::string& fallback) const {
  std::string text = store.query_text("SELECT json_extract(?,?)", {this->text, "$." + member});
  return text.empty() ? fallback : text;
}

bool SimpleCommand::flag(const std::string& member) const { return flag_value(value(member)); }

int64_t SimpleCommand::whole(const std::string& member, int64_t fallback) const {
  return whole_number(value(member), fallback);
}

std::string SimpleCommand::target(const std::string& member) const {
  std::string out;
  std::string error;
  if (!normalize_message_target(value(member), account, out, error)) throw std::runtime_error(error);
  return out;
}

std::string SimpleCommand::peer_of(const std::string& target) const {
  return normalize_message_peer(target, peer_domain, account.sip_port);
}

bool SimpleCommand::messaging_provisioned() const {
  return (account.standalone_settings && account.messaging_enabled) || store.presence_allowed(account) ||
         store.config_flag("useSMS");
}

void SimpleStore::command(std::string& reply, const std::string& request, const MessageWaitingLookup& message_waiting,
                          bool report_url_required) {
  std::lock_guard lock(db_mutex);
  try {
    SimpleCommand c{*this, request, message_waiting, report_url_required};
    reply = run_command(c);
  } catch (const std::exception& e) {
    try {
      reply = "{\"error\":" + json_quote(e.what()) + "}";
    } catch (const std::exception&) {
      reply = R"({"error":"SIP messaging is unavailable"})";  // SQLite itself failed
    }
  }
}

}  // namespace quillon::sip
