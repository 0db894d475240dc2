#pragma once

// The engine-owned SIP messaging and presence runtime, as the engine and the
// registration sessions see it. The messaging store implements it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sip/simple/message_waiting.h"
#include "sip/simple/simple_event.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

using MessageWaitingLookup = std::function<MessageWaiting(int64_t account_id)>;

class SimpleRuntime {
 public:
  virtual ~SimpleRuntime() = default;
  // Registers the account's profile and queues its session-start actions.
  virtual void attach_session(const storage::SipAccount& account) = 0;
  // Answers one messaging command (a JSON request) with a JSON reply;
  // failures are replies with the key "error".
  virtual void command(std::string& reply, const std::string& request, const MessageWaitingLookup& message_waiting,
                       bool report_url_required) = 0;
  // Queues the main profile's last presence state for publication again.
  virtual bool refresh_presence() = 0;
  // The next queued action of a profile (0: the only attached one).
  virtual std::optional<SimpleEvent> take_action(int32_t profile_id) {
    (void)profile_id;
    return std::nullopt;
  }
  // Called, from any thread, each time an action is queued for a session.
  virtual void set_action_listener(std::function<void()> listener) { (void)listener; }
  // Queues an event of a session for storing; never waits on the database.
  virtual void post_event(int32_t profile_id, const SimpleEvent& event) {
    (void)profile_id;
    (void)event;
  }
  // The session of the profile ended: detaches it and fails its queued
  // messages.
  virtual void fail_pending_messages(int32_t profile_id) { (void)profile_id; }
};

}  // namespace quillon::sip
