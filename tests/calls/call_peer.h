#pragma once

// One of our accounts running a registration session with call control and
// stand-in media on a thread of its own: commands go in through a queue,
// every report is recorded.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sip/calls/registration_session.h"
#include "tests/calls/stand_in_media.h"
#include "tests/peers/kamailio.h"

namespace quillon::testing {

// A test account at `k`, whose users are "<user>" with the password
// "<user>pw"; TLS uses the launcher's TLS port and checks its certificate.
storage::SipAccount account_of(const Kamailio& k, const std::string& user, const std::string& transport);

struct CallReport {
  int state = 0;
  int code = 0;
  std::string call_id;
  std::string text;
};

class CallPeer {
 public:
  explicit CallPeer(storage::SipAccount account, sip::CallMediaFactory factory = {});
  ~CallPeer() { stop(); }

  void start();
  void stop();
  void command(sip::CallCommand command);
  void command(int type, const std::string& call_id, int value = 0, const std::string& text = "");

  bool wait_registered(std::chrono::milliseconds timeout);
  // Waits for a call report with this state, code and text (code -1 and an
  // empty text match any), from report `from` on. The call id goes to `id`.
  bool wait_call(int state, int code, const std::string& text, std::chrono::milliseconds timeout,
                 std::string* id = nullptr, size_t from = 0);
  // Waits for a report that `match` accepts, from report `from` on; its
  // index goes to `at`.
  bool wait_report(const std::function<bool(const CallReport&)>& match, std::chrono::milliseconds timeout,
                   size_t from = 0, size_t* at = nullptr);
  size_t report_count();
  std::vector<CallReport> reports();
  std::vector<std::string> incoming_calls();
  std::string logs();
  std::string describe();

  // Sent messages whose first line starts with `start` ("SIP/2.0 183").
  size_t sent_count(const std::string& start);
  // Sent requests whose first line starts with `start`, each counted once
  // however often the transaction layer resent it (one Call-ID and CSeq).
  size_t sent_requests(const std::string& start);
  // The last INVITE (or re-INVITE) this session sent, as written.
  std::string last_sent_invite();

  storage::SipAccount account;
  // The call timers' clock (set before start); the steady clock when empty.
  std::function<sip::SteadyClock::time_point()> clock;
  // Runs first on the session's thread (a test may move it to another
  // network namespace there).
  std::function<void()> on_thread_start;
  // The network the session registers on and watches for call transport.
  const sip::RegistrationNetwork* network = nullptr;
  std::shared_ptr<StandInStats> stats = std::make_shared<StandInStats>();
  // Mixes a conference the session keeps itself (set before start; called
  // on the session's thread). None when empty.
  std::function<bool(const std::vector<int32_t>& media_ids)> audio_conference;
  bool result = false;
  std::string error;

 private:
  sip::CallMediaFactory factory_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> wake_{0};
  std::atomic<uint64_t> served_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<sip::CallCommand> queue_;
  std::vector<CallReport> reports_;
  std::vector<int> registrations_;
  std::vector<std::string> incoming_;
  std::string logs_;
  // First line, Call-ID and CSeq of each request sent, resent ones again.
  std::vector<std::string> sent_requests_;
  std::string last_invite_;
  std::string last_sent_invite_;
  std::thread thread_;
};

}  // namespace quillon::testing
