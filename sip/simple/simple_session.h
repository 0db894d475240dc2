#pragma once

// The SIP messaging agent of one registration session: presence
// publication, presence and busy-lamp watches, SIP MESSAGE, and the NOTIFY
// and MESSAGE requests they bring. Runs only on its session's SIP worker
// thread; reports every outcome through its event function and never
// touches the database.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sip/core/message.h"
#include "sip/simple/simple_event.h"
#include "sip/simple/simple_runtime.h"
#include "sip/transport/digest_auth.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

class SipFlow;

using SimpleClock = std::chrono::steady_clock;

// 32 lower-case hexadecimal digits from 16 secure random bytes; throws
// std::runtime_error("Secure random generation failed.").
std::string make_random_token();

// Neither bound to an active hosted profile nor registered for push.
bool messaging_allowed(const storage::SipAccount& account);

// The attachment message's content type.
inline constexpr char kFileTransferType[] = "application/x-quillon-filetransfer+json";

// Its media type is text/plain or the attachment type (ASCII case ignored).
bool is_message_content_type(const std::string& content_type);


// One presence ("presence") or busy-lamp ("dialog") subscription.
struct SimpleWatch {
  std::string target_uri;
  std::string event;
  std::string call_id;
  std::string local_tag;
  std::string remote_tag;
  std::string remote_target;
  std::vector<Header> route_set;
  int32_t cseq = 1;
  int32_t notify_cseq = 0;
  int32_t expires = 600;
  bool wanted = true;
  bool in_flight = false;
  bool stopped = false;
  bool notified = false;
  SimpleClock::time_point refresh_at{};
  DigestAuth auth;
  int32_t dialog_version = -1;
  std::map<std::string, std::string> dialog_states;
};

// One request of the agent awaiting its final response.
struct SimpleTransaction {
  Message request;
  DigestAuth auth;
  int32_t retries = 0;
  std::string watch_key;  // SUBSCRIBE
  std::string wire_id;    // MESSAGE
  bool publication = false;
};

class SimpleSession {
 public:
  using EventFunction = std::function<void(const SimpleEvent&)>;

  // Reports the unanswered MESSAGEs and every watch, then fails the
  // profile's queued messages; destroyed before the agent.
  class close_guard {
   public:
    close_guard(SimpleSession& agent, SimpleRuntime* runtime, int32_t profile_id)
        : agent_(agent), runtime_(runtime), profile_id_(profile_id) {}
    ~close_guard();
    close_guard(const close_guard&) = delete;
    close_guard& operator=(const close_guard&) = delete;

   private:
    SimpleSession& agent_;
    SimpleRuntime* runtime_;
    int32_t profile_id_;
  };

  SimpleSession(SipFlow& flow, const storage::SipAccount& account, EventFunction on_event);
  SimpleSession(const SimpleSession&) = delete;
  SimpleSession& operator=(const SimpleSession&) = delete;

  bool enabled() const;
  // One queued action; false only when a MESSAGE could not be handed to
  // the flow.
  bool execute(const SimpleEvent& action, std::string& error);
  // Sends the PUBLISH and SUBSCRIBE requests that are due.
  bool refresh_due(std::string& error);
  // How long until refresh_due has something to send; max() for never.
  SimpleClock::duration next_refresh_in() const;
  // Ends every watch and removes the publication; failures are ignored.
  void withdraw();
  void fail_inflight_messages();

  // `handled` set when the response answered one of the agent's requests.
  bool handle_response(const Message& response, bool& handled, std::string& error);
  // `handled` set when the agent took the request (MESSAGE, and NOTIFY of
  // its watches).
  bool handle_request(const Message& request, bool& handled, std::string& error);

  std::string presentity_uri() const;
  bool publish(std::string& error);
  bool subscribe(SimpleWatch& watch, std::string& error);
  Message build_request(const std::string& method, const std::string& request_uri, const std::string& call_id,
                        const std::string& from_tag, int32_t cseq) const;
  bool send_tracked(SimpleTransaction transaction, std::string& error);
  bool respond(const Message& request, int32_t status, const std::string& reason, std::string& error);

  SipFlow& flow;
  const storage::SipAccount& account;
  EventFunction on_event;
  std::map<std::string, SimpleWatch> watches;
  std::map<std::string, SimpleTransaction> transactions;
  std::deque<std::string> recent_messages;
  std::string publish_call_id;
  std::string publish_tag;
  std::string etag;
  int32_t publish_cseq = 1;
  int32_t presence_state = 1;
  int32_t published_state = -1;
  int32_t publish_expires = 600;
  bool publish_in_flight = false;
  bool publish_wanted = false;
  bool publish_disabled = false;
  SimpleClock::time_point publish_refresh_at{};
  DigestAuth publish_auth;
  // The steady clock; tests drive their own.
  std::function<SimpleClock::time_point()> clock = [] { return SimpleClock::now(); };

 private:
  void post(const std::string& kind, const std::string& uri, const std::string& body, const std::string& wire_id,
            int32_t status) const;
  void execute_watch(const SimpleEvent& action);
  bool send_message(const SimpleEvent& action, std::string& error);
  void publication_outcome(const SimpleTransaction& transaction, const Message& response);
  bool subscription_outcome(const SimpleTransaction& transaction, const Message& response, std::string& error);
  bool handle_message_request(const Message& request, std::string& error);
  bool handle_notify(const Message& request, const std::string& event, std::string& error);
  std::string local_host_text() const;
  uint16_t local_port_number() const;
};

// Resets a watch to a fresh dialog: new Call-ID and From tag, everything
// else but the target and event at its first value.
void reset_watch_dialog(SimpleWatch& watch, int32_t expires = 600);

// The NOTIFY belongs to the subscription: same Call-ID and event, its To
// tag is our local tag and, once known, its From tag the remote tag.
bool matches_subscription_dialog(const Message& notify, const std::string& event, const SimpleWatch& watch);

}  // namespace quillon::sip
