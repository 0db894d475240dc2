// Ops of the account chooser and the attention badges: messagingAccounts,
// attentionFocus, attention, seeMissedCalls.

#include <stdexcept>

#include "sip/simple/simple_command.h"
#include "sip/simple/simple_text.h"
#include "storage/account_loader.h"

namespace quillon::sip {
namespace {

std::string bool_text(bool value) { return value ? "true" : "false"; }

// The enabled account of a profile when it is one for messaging here.
bool load_profile_account(SimpleCommand& c, const std::string& profile, storage::SipAccount& account) {
  std::string error;
  const int64_t id = whole_number(profile, 0);
  if (id == 0 || !storage::load_primary_sip_account(c.store.connection(), c.store.database_file(), account, error,
                                                    static_cast<int32_t>(id), false, 0)) {
    return false;
  }
  return !account.hosted_profile;
}

std::string messaging_accounts(SimpleCommand& c) {
  SimpleStore& s = c.store;
  std::string accounts;
  if (!c.hosted) {
    PreparedStatement rows = prepare_statement(
        s.connection(), "SELECT ProfileId,AccountName,Username FROM SIPAccounts WHERE Config=0 AND AccountEnabled=1 "
                        "ORDER BY active DESC,Id");
    while (next_row(rows.get())) {
      storage::SipAccount account;
      if (!load_profile_account(c, column_text(rows.get(), 0), account)) continue;
      const bool presence = s.presence_allowed(account);
      const bool sms = s.sms_enabled(account);
      if (!presence && !sms) continue;
      std::string name = column_text(rows.get(), 1);
      if (name.empty()) name = column_text(rows.get(), 2);
      if (!accounts.empty()) accounts += ',';
      accounts += "{\"profileId\":" + column_text(rows.get(), 0) + ",\"name\":" + s.json_quote(name) +
                  ",\"username\":" + s.json_quote(column_text(rows.get(), 2)) +
                  ",\"presenceEnabled\":" + bool_text(presence) + ",\"smsEnabled\":" + bool_text(sms) + "}";
    }
  }
  return "{\"selectedProfileId\":" + (c.usable ? c.profile_text : std::string("null")) + ",\"accounts\":[" +
         accounts + "]}";
}

std::string attention_focus(SimpleCommand& c) {
  SimpleStore& s = c.store;
  s.attention_profile = c.profile_text;
  const std::string uri = c.value("uri");
  s.attention_peer.clear();
  if (!uri.empty() && c.loaded && !c.hosted) s.attention_peer = c.peer_of(c.target("uri"));
  return "{}";
}

struct CallHistory {
  bool present = false;
  std::string last_call_id = "0";
};

CallHistory call_history(SimpleStore& s) {
  CallHistory history;
  history.present =
      s.query_text("SELECT count(*) FROM sqlite_master WHERE type='table' AND name='CallSummaries'") == "1";
  if (history.present) history.last_call_id = s.query_text("SELECT coalesce(max(Id),0) FROM CallSummaries");
  return history;
}

std::string see_missed_calls(SimpleCommand& c) {
  const CallHistory history = call_history(c.store);
  int64_t through = c.whole("through", 0);
  if (through < 1) through = 0;
  c.store.execute(
      "INSERT INTO NotificationState(Key,Value) VALUES('missedSeen',min(CAST(? AS INTEGER),CAST(? AS INTEGER))) "
      "ON CONFLICT(Key) DO UPDATE SET Value=max(Value,excluded.Value)",
      {std::to_string(through), history.last_call_id});
  return "{}";
}

std::string attention(SimpleCommand& c) {
  SimpleStore& s = c.store;
  const CallHistory history = call_history(s);
  const std::string seen = s.query_text("SELECT coalesce((SELECT Value FROM NotificationState WHERE Key='missedSeen'),0)");
  std::string missed = "0";
  std::string last_missed = "0";
  if (history.present) {
    const std::string filter =
        s.query_text("SELECT count(*) FROM pragma_table_info('CallSummaries') WHERE name='EndReason'") == "1"
            ? " AND coalesce(EndReason,'')<>'dnd'"
            : "";
    missed = s.query_text("SELECT count(*) FROM CallSummaries WHERE Type=2 AND Id>CAST(? AS INTEGER)" + filter, {seen});
    last_missed = s.query_text(
        "SELECT coalesce(max(Id),0) FROM CallSummaries WHERE Type=2 AND Id>CAST(? AS INTEGER)" + filter, {seen});
  }

  std::string voicemail_account = "0";
  MessageWaiting summary;
  std::optional<int64_t> asked;
  {
    PreparedStatement first = prepare_statement(
        s.connection(), "SELECT Id,AccountEnabled FROM SIPAccounts WHERE Config=0 ORDER BY active DESC,Id LIMIT 1");
    if (next_row(first.get())) {
      voicemail_account = column_text(first.get(), 0);
      if (column_text(first.get(), 1) == "1" && !c.hosted && !(c.loaded && c.account.hosted_profile) &&
          c.message_waiting) {
        asked = std::stoll(voicemail_account);
        summary = c.message_waiting(*asked);
      }
    }
  }
  const bool sounds =
      !(s.query_text("SELECT count(*) FROM pragma_table_info('Preferences') WHERE name='MessageSounds'") == "1" &&
        s.query_text("SELECT coalesce(MessageSounds,1) FROM Preferences LIMIT 1") == "0");

  std::string conversations;
  if (!c.hosted) {
    // Each conversation's newest unread row is read from the table by its
    // Id rather than searched for among the unread ones.
    PreparedStatement profiles = prepare_statement(
        s.connection(), "SELECT ProfileId FROM SIPAccounts WHERE Config=0 AND AccountEnabled=1 ORDER BY Id");
    while (next_row(profiles.get())) {
      storage::SipAccount account;
      const std::string profile = column_text(profiles.get(), 0);
      if (!load_profile_account(c, profile, account)) continue;
      if (!s.presence_allowed(account) && !s.sms_enabled(account)) continue;
      PreparedStatement unread = prepare_statement(
          s.connection(),
          "WITH unread AS (SELECT *,sip_message_peer(Uri,?,?) Peer FROM SipMessages WHERE ProfileId=? AND "
          "Outgoing=0 AND Read=0), groups AS (SELECT Peer,max(Id) Id,count(*) Unread FROM unread GROUP BY Peer) "
          "SELECT json_object('profileId',m.ProfileId,'peer',g.Peer,'id',m.Id,'uri',m.Uri,'text',m.Body,"
          "'contentType',m.ContentType,'unread',g.Unread) FROM groups g JOIN SipMessages m ON m.Id=g.Id ORDER BY m.Id",
          {account.sip_domain(), std::to_string(account.sip_port), std::to_string(account.profile_id)});
      while (next_row(unread.get())) {
        if (!conversations.empty()) conversations += ',';
        conversations += column_text(unread.get(), 0);
      }
    }
  }
  const std::string focused = s.attention_profile == c.profile_text ? s.attention_peer : std::string();
  std::string reply = "{\"profileId\":" + c.profile_text + ",\"hosted\":" + bool_text(c.hosted) +
         ",\"voicemailAccountId\":" + voicemail_account + ",\"voicemailAvailable\":" + bool_text(summary.has_status) +
         ",\"voicemailWaiting\":" + bool_text(summary.waiting) +
         ",\"voicemailCount\":" + std::to_string(summary.messages_new) +
         ",\"voicemailOldCount\":" + std::to_string(summary.messages_old) +
         ",\"voicemailUri\":" + s.json_quote(summary.message_account) + ",\"missed\":" + missed +
         ",\"lastCallId\":" + history.last_call_id + ",\"lastMissedId\":" + last_missed +
         ",\"focusedPeer\":" + s.json_quote(focused) + ",\"messageSounds\":" + bool_text(sounds) +
         ",\"conversations\":[" + conversations + "]}";
  if (c.version) {
    s.attention_answer = SimpleStore::AttentionAnswer{c.text, *c.version, s.attention_profile, s.attention_peer,
                                                      s.current_profile, static_cast<bool>(c.message_waiting),
                                                      asked, summary, reply};
  }
  return reply;
}

bool same_summary(const MessageWaiting& a, const MessageWaiting& b) {
  return a.has_status == b.has_status && a.waiting == b.waiting && a.messages_new == b.messages_new &&
         a.messages_old == b.messages_old && a.message_account == b.message_account;
}

}  // namespace

OpReply kept_attention(SimpleCommand& c) {
  // Only a request naming the op can be one; the rest pay nothing.
  if (c.text.find("\"attention\"") == std::string::npos) return std::nullopt;
  SimpleStore& s = c.store;
  c.version = s.data_version();
  const auto& kept = s.attention_answer;
  if (!kept || kept->request != c.text || kept->version != *c.version || kept->focus_profile != s.attention_profile ||
      kept->focus_peer != s.attention_peer || kept->lookup != static_cast<bool>(c.message_waiting)) {
    return std::nullopt;
  }
  if (kept->voicemail_account &&
      (!c.message_waiting || !same_summary(c.message_waiting(*kept->voicemail_account), kept->summary))) {
    return std::nullopt;
  }
  s.current_profile = kept->current_profile;
  return kept->reply;
}

OpReply answer_account_op(SimpleCommand& c) {
  if (c.op == "messagingAccounts") return messaging_accounts(c);
  if (c.op == "attentionFocus") return attention_focus(c);
  if (c.op == "attention") return attention(c);
  if (c.op == "seeMissedCalls") return see_missed_calls(c);
  return std::nullopt;
}

}  // namespace quillon::sip
