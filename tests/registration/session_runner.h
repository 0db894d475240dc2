#pragma once

// A registration session on a thread of its own, with every report
// recorded, for tests against real registrars.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sip/calls/registration_session.h"

namespace quillon::testing {

struct StateReport {
  int state;
  int code;
  std::string text;
};

class SessionRunner {
 public:
  explicit SessionRunner(storage::SipAccount account) : account(std::move(account)) {}
  ~SessionRunner() { stop_and_join(); }

  void start();
  // Sets the stop flag and waits for the session to return.
  void stop_and_join();
  // Waits until a report with this state (and text, when given) arrives.
  bool wait_state(int state, std::chrono::milliseconds timeout, const std::string& text = "", size_t from = 0);
  std::vector<StateReport> states();
  // Every message traced so far, as the SIP log sees it.
  std::vector<sip::Message> sent();
  std::vector<sip::Message> received();
  // Every log line and traced message so far, as one text.
  std::string logs();

  storage::SipAccount account;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> wake{0};
  std::atomic<uint64_t> served{0};
  std::atomic<int> unregister_cell{0};
  bool use_unregister_cell = false;
  sip::RegistrationBinding* binding = nullptr;
  std::atomic<int>* pause = nullptr;
  sip::RegistrationNetwork* network = nullptr;
  uint64_t network_generation = 0;
  std::chrono::milliseconds stream_keepalive{25000};
  std::atomic<int> keepalives{0};
  // Called on the session's thread with each traced message, before it is
  // recorded (a test may act at an exact point of the exchange).
  std::function<void(bool sent, const sip::Message&)> on_trace;
  // Messaging: the runtime, the message-waiting callback and the hooks
  // (call control, the agent) the session is given.
  sip::SimpleRuntime* simple_runtime = nullptr;
  std::function<void(const sip::MessageWaiting&)> on_message_waiting;
  sip::CallControlHooks hooks;
  bool result = false;
  std::string error;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<StateReport> states_;
  std::string logs_;
  std::vector<sip::Message> sent_;
  std::vector<sip::Message> received_;
  std::thread thread_;
  bool done_ = false;
};

// The Contacts the registrar holds for the user (a REGISTER without Contact
// over UDP, answering the challenge).
bool query_contacts(int udp_port, const std::string& user, const std::string& password,
                    std::vector<std::string>& contacts, std::string& error);

}  // namespace quillon::testing
