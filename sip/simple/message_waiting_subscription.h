#pragma once

// The message-waiting subscription of a registration session: a blocking
// SUBSCRIBE to the account's own message-summary, sent again after every
// successful registration, with one Digest retry.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sip/core/message.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

class SipFlow;

struct MessageWaitingSubscription {
  std::string call_id;
  std::string from_tag;
  int32_t next_cseq = 1;
  std::optional<Header> credentials;  // the last one made after a challenge
  // A 2xx was received: from then on only NOTIFYs of this dialog count.
  bool subscribed = false;
};

// Sends a request and waits for its final response while the session goes
// on serving the flow; false with a sentence on time-out or failure.
using SubscribeTransaction = std::function<bool(const Message& request, Message& response, std::string& error)>;

// Call-ID "mwi-<24 hex>@<the flow's own address>" and a 16-digit From tag;
// false when the random generator failed.
bool make_message_waiting_subscription(const SipFlow& flow, MessageWaitingSubscription& out);

Message make_message_summary_subscribe(const storage::SipAccount& account, const SipFlow& flow, int32_t cseq,
                                       const std::string& call_id, const std::string& from_tag, int32_t expires,
                                       const std::optional<Header>& credentials);

// True when a final response was received (`response` holds it).
bool send_message_summary_subscribe(const SipFlow& flow, const storage::SipAccount& account,
                                    MessageWaitingSubscription& subscription, int32_t expires,
                                    const SubscribeTransaction& transact, Message& response, std::string& error);

// Subscribes for an hour when the account asks for message waiting and
// writes the outcome to standard error; never fails the session.
void subscribe_message_waiting(const SipFlow& flow, const storage::SipAccount& account,
                               MessageWaitingSubscription& subscription, const SubscribeTransaction& transact);

// The NOTIFY belongs to the subscription's dialog (Call-ID and To tag).
bool matches_message_waiting_dialog(const Message& notify, const MessageWaitingSubscription& subscription);

}  // namespace quillon::sip
