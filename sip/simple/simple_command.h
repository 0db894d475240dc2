#pragma once

// One `sipSimple` command as the op handlers see it: the request, the
// store, and the account the guards resolved. Internal to the executor.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "sip/simple/simple_runtime.h"
#include "sip/simple/simple_store.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

struct SimpleCommand {
  SimpleCommand(SimpleStore& s, const std::string& request, const MessageWaitingLookup& lookup, bool report_url)
      : store(s), text(request), message_waiting(lookup), report_url_required(report_url) {}

  SimpleStore& store;
  const std::string& text;
  const MessageWaitingLookup& message_waiting;
  bool report_url_required;

  std::string op;
  bool hosted = false;  // a hosted profile is active
  bool loaded = false;  // the account guard loaded an account
  storage::SipAccount account;
  int32_t profile = 0;  // P
  std::string profile_text = "0";
  bool usable = false;
  std::string peer_domain;
  std::string peer_port;
  bool registered = false;
  // Read before anything else when the request may be a kept "attention".
  std::optional<SimpleStore::DataVersion> version;
  // Looked up once before the send family's own work.
  std::string provider_configuration;
  std::string gateway_configuration;

  // The member's text as SQLite's json_extract gives it; `fallback` when
  // it is absent, null or empty.
  std::string value(const std::string& member, const std::string& fallback = "") const;
  bool flag(const std::string& member) const;
  int64_t whole(const std::string& member, int64_t fallback) const;
  // The member as a canonical SIP target of the account; throws the
  // normalisation's failure.
  std::string target(const std::string& member) const;
  // The conversation key of a target for this account.
  std::string peer_of(const std::string& target) const;
  // Standalone with messaging on, presence allowed, or Config.useSMS.
  bool messaging_provisioned() const;
};

// An op answered at its stage, or nothing to let the command go on.
using OpReply = std::optional<std::string>;

// Op groups, one file each.
OpReply answer_account_op(SimpleCommand& c);   // messagingAccounts, attentionFocus, attention, seeMissedCalls
// The last "attention" answer again when nothing it was read from changed.
OpReply kept_attention(SimpleCommand& c);
OpReply answer_snapshot_op(SimpleCommand& c);  // snapshot, contact "favorite"
std::string contact_option(SimpleCommand& c);  // contact "dialog" / "presence"
std::string message_transport(SimpleCommand& c);
std::string send_message(SimpleCommand& c, const std::string& target);
std::string retry_message(SimpleCommand& c);
std::string push_message(SimpleCommand& c);
std::string attachment_config(SimpleCommand& c);
std::string list_messages(SimpleCommand& c, const std::string& target);
std::string delete_message(SimpleCommand& c);
std::string delete_conversation(SimpleCommand& c);
std::string add_buddy(SimpleCommand& c);
std::string save_buddy(SimpleCommand& c);
std::string delete_buddy(SimpleCommand& c);
std::string set_presence(SimpleCommand& c);

// The settings ops, answered before the account guard; nothing for any
// other op.
OpReply answer_qos_op(SimpleCommand& c);       // qosSettings, saveQosSettings
OpReply answer_settings_op(SimpleCommand& c);  // HTTP SMS settings, messaging setup, provider account lists
std::string messaging_setup(SimpleCommand& c);
std::string save_messaging_setup(SimpleCommand& c);
std::string byo_account_list(SimpleCommand& c);  // byoMessagingAccounts, byoEnrollmentAccounts
// Upserts a provider configuration as the profile's provisioned value and
// override, its credentials protected; the rest of the row stays.
void store_provider_configuration(SimpleStore& s, int32_t profile, const std::string& configuration);
// HTTP SMS submission records.
OpReply answer_http_sms_completion(SimpleCommand& c);
OpReply answer_http_sms_begin(SimpleCommand& c);
// The provider path: every byo op and every op with a byoMailboxId.
// byoEnroll, then the path's checks and its own ops; nothing for an op
// that goes on to its SIP handling.
OpReply provider_path(SimpleCommand& c);
std::string provider_outbox_op(SimpleCommand& c, const std::string& mailbox);  // the outbox and sync ops

// The history body of a provider message: the text itself without media,
// else the attachment envelope with one carrier descriptor per media item.
// Throws "Invalid carrier attachments" / "Invalid carrier attachment".
std::string carrier_message_body(SimpleStore& s, const std::string& mailbox, const std::string& text,
                                 const std::string& media);

// A JSON object text with the named top-level credentials plain (values
// stored before protection are left as they are) or protected for the user.
std::string with_plain_secrets(SimpleStore& s, const std::string& json, std::initializer_list<const char*> members);
std::string with_protected_secrets(SimpleStore& s, const std::string& json, std::initializer_list<const char*> members);

}  // namespace quillon::sip
