#include "sip/simple/message_waiting_subscription.h"

#include <cstdio>

#include "sip/core/headers.h"
#include "sip/core/random_hex.h"
#include "sip/core/text.h"
#include "sip/simple/simple_session.h"
#include "sip/transport/digest_auth.h"
#include "sip/transport/sip_flow.h"

namespace quillon::sip {

bool make_message_waiting_subscription(const SipFlow& flow, MessageWaitingSubscription& out) {
  const std::string call_hex = random_hex(12);
  const std::string tag = random_hex(8);
  if (call_hex.empty() || tag.empty()) return false;
  out = MessageWaitingSubscription{};
  out.call_id = "mwi-" + call_hex + "@" + flow.local_address();
  out.from_tag = tag;
  return true;
}

Message make_message_summary_subscribe(const storage::SipAccount& account, const SipFlow& flow, int32_t cseq,
                                       const std::string& call_id, const std::string& from_tag, int32_t expires,
                                       const std::optional<Header>& credentials) {
  const bool tls = equals_ignore_ascii_case(account.transport, "TLS");
  const bool udp = equals_ignore_ascii_case(account.transport, "UDP");
  const std::string word = tls ? "TLS" : udp ? "UDP" : "TCP";
  const std::string lower = tls ? "tls" : udp ? "udp" : "tcp";
  const std::string aor = "sip:" + account.username + "@" + account.sip_domain();
  const std::string host = flow.local_host();
  const std::string port = std::to_string(flow.public_port != 0 ? flow.public_port : flow.local_port());
  Message request;
  request.method = "SUBSCRIBE";
  request.request_uri = aor;
  request.headers = {
      {"Via", "SIP/2.0/" + word + " " + host + ":" + port + ";branch=z9hG4bK-" + random_hex(12) + ";rport" +
                  (udp ? "" : ";alias")},
      {"Max-Forwards", "70"},
      {"From", "<" + aor + ">;tag=" + from_tag},
      {"To", "<" + aor + ">"},
      {"Call-ID", call_id},
      {"CSeq", std::to_string(cseq) + " SUBSCRIBE"},
      {"Contact", "<sip:" + account.username + "@" + host + ":" + port + ";transport=" + lower + ">"},
      {"Event", "message-summary"},
      {"Accept", "application/simple-message-summary"},
      {"Expires", std::to_string(expires)},
  };
  if (credentials) request.headers.push_back(*credentials);
  request.headers.push_back({"User-Agent", account.user_agent()});
  return request;
}

bool send_message_summary_subscribe(const SipFlow& flow, const storage::SipAccount& account,
                                    MessageWaitingSubscription& subscription, int32_t expires,
                                    const SubscribeTransaction& transact, Message& response, std::string& error) {
  Message request = make_message_summary_subscribe(account, flow, subscription.next_cseq++, subscription.call_id,
                                                   subscription.from_tag, expires, subscription.credentials);
  if (!transact(request, response, error)) return false;
  if (response.status != 401 && response.status != 407) return true;
  Header header;
  DigestChallenge challenge;
  std::string cnonce;
  if (!make_authorization_header(response, account, request.request_uri, "SUBSCRIBE", 1, header, challenge, cnonce,
                                 error)) {
    return false;
  }
  subscription.credentials = header;
  request = make_message_summary_subscribe(account, flow, subscription.next_cseq++, subscription.call_id,
                                           subscription.from_tag, expires, subscription.credentials);
  return transact(request, response, error);
}

void subscribe_message_waiting(const SipFlow& flow, const storage::SipAccount& account,
                               MessageWaitingSubscription& subscription, const SubscribeTransaction& transact) {
  if (!account.subscribe_mwi) return;
  Message response;
  std::string error;
  const bool completed = send_message_summary_subscribe(flow, account, subscription, 3600, transact, response, error);
  if (completed && response.status >= 200 && response.status < 300) {
    subscription.subscribed = true;
    std::fprintf(stderr, "QV_MWI subscribed status=%d\n", response.status);
  } else {
    std::fprintf(stderr, "QV_MWI subscribe_failed status=%d error=%s\n", response.status,
                 completed ? "" : error.c_str());
  }
}

bool matches_message_waiting_dialog(const Message& notify, const MessageWaitingSubscription& subscription) {
  SimpleWatch dialog;
  dialog.event = "message-summary";
  dialog.call_id = subscription.call_id;
  dialog.local_tag = subscription.from_tag;
  return matches_subscription_dialog(notify, "message-summary", dialog);
}

}  // namespace quillon::sip
