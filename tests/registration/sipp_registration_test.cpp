// Registrar behaviour kamailio does not show, played by sipp scenarios: a
// 423 with Min-Expires and short grants (refresh timing), an "Asterisk PBX"
// registrar (binding identifier on the first 401, stale NAT Contact), and the
// exchange's edge cases (endless challenges, a bad Min-Expires, a 423 to the
// removal, a public address from Via, an exchange cut short after a 401).

#include <gtest/gtest.h>

#include "sip/calls/registration_session.h"
#include "sip/core/headers.h"
#include "tests/peers/peer_process.h"
#include "tests/registration/session_runner.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

// Built from the source directory, so the tests find their scenarios whatever the working
// directory is.
std::string scenario(const std::string& name) {
  return std::string(QUILLON_SOURCE_DIR) + "/tests/registration/" + name;
}

// One sipp process playing a registrar scenario on a free loopback port. Members are destroyed in
// reverse order, so the process goes before the directory that holds its logs.
struct Sipp {
  TempDir dir{"quillon-sipp"};
  PeerProcess process;
  int port = free_port();

  bool start(const std::string& file, bool tcp, std::string& error) {
    // With -m 1 sipp exits after a single call, and its exit code is 0 only if that call followed
    // the scenario. That is why the tests finish by waiting for the process and comparing with 0.
    std::vector<std::string> argv = {"sipp", "-sf", scenario(file), "-i", "127.0.0.1", "-p", std::to_string(port),
                                     "-m", "1", "-nostdin", "-timeout", "20s", "-trace_err", "-error_file",
                                     (dir.path() / "errors.log").string()};
    if (tcp) {
      argv.push_back("-t");
      argv.push_back("t1");
    }
    if (!process.start(argv, dir.path() / "sipp.log", error)) return false;
    // Waits for the port to be open before a session is started, so that its first REGISTER finds
    // a listener.
    bool up = tcp ? wait_for_tcp_port(port, 3s) : wait_for_udp_port(port, 3s);
    if (!up) error = "sipp did not listen: " + read_text(dir.path() / "sipp.log");
    return up;
  }
  std::string logs() const { return read_text(dir.path() / "sipp.log") + read_text(dir.path() / "errors.log"); }
};

storage::SipAccount account(int port, const std::string& transport, int expiry) {
  storage::SipAccount a;
  a.profile_id = 1;
  a.username = "alice";
  a.password = "alicepw";
  a.domain = "127.0.0.1";
  a.transport = transport;
  a.sip_port = port;
  a.reg_expiry = expiry;
  return a;
}

TEST(SippRegistration, MinExpiresCorrectionAndRefreshAtEightyPercent) {
  Sipp sipp;
  std::string error;
  ASSERT_TRUE(sipp.start("interval_refresh.xml", false, error)) << error;
  SessionRunner run(account(sipp.port, "UDP", 1));
  run.start();
  ASSERT_TRUE(run.wait_state(4, 5s, "Registered")) << run.error << sipp.logs();
  const auto first = std::chrono::steady_clock::now();
  // The index is taken after the first report was seen, so that report cannot match again and only
  // the refresh ends this wait.
  ASSERT_TRUE(run.wait_state(4, 5s, "Registered", run.states().size())) << run.error << sipp.logs();
  const auto gap = std::chrono::steady_clock::now() - first;
  // 80 percent of 2 s is 1.6 s; the bounds leave 0.3 s below that and 0.7 s above it for
  // scheduling. A refresh at the full 2 s would also fit, but one at half the grant, 1 s, would
  // fail.
  EXPECT_GT(gap, 1300ms);  // 80 percent of the 2 s granted
  EXPECT_LT(gap, 2300ms);
  run.stop_and_join();
  EXPECT_TRUE(run.result) << run.error;
  EXPECT_EQ(sipp.process.wait(60s), 0) << sipp.logs();
}

TEST(SippRegistration, AsteriskBindingIdentifierAndStaleNatContactRemoval) {
  Sipp sipp;
  std::string error;
  ASSERT_TRUE(sipp.start("asterisk_binding.xml", true, error)) << error;
  // The callback runs while the session is working and fills stored, hence the mutex. All three
  // objects are declared before run, so run's destructor joins the thread before they are
  // destroyed, even when an ASSERT returns early.
  std::mutex mutex;
  std::vector<sip::RegistrationBinding> stored;
  sip::RegistrationBinding binding;
  binding.persist_callback = [&](const sip::RegistrationBinding& b, std::string&) {
    std::lock_guard<std::mutex> lock(mutex);
    stored.push_back(b);
    return true;
  };
  SessionRunner run(account(sipp.port, "TCP", 60));
  run.binding = &binding;
  run.use_unregister_cell = true;
  // The cell goes in as 1 and must read 2 after the stop, which is how the session tells that the
  // removal was confirmed.
  run.unregister_cell = 1;
  run.start();
  ASSERT_TRUE(run.wait_state(4, 5s, "Registered")) << run.error << sipp.logs();
  run.stop_and_join();
  EXPECT_TRUE(run.result) << run.error;
  EXPECT_EQ(run.unregister_cell.load(), 2);
  EXPECT_NE(run.logs().find("PBX retained previous Contact; retrying removal of its recorded NAT address"),
            std::string::npos);
  EXPECT_EQ(sipp.process.wait(60s), 0) << sipp.logs();
  std::lock_guard<std::mutex> lock(mutex);
  bool learned_nat = false;
  // The NAT address has to appear in some stored copy, not the last one: a successful removal
  // leaves the final copy with an empty contact.
  for (const sip::RegistrationBinding& b : stored) {
    learned_nat |= b.received_contact.find("203.0.113.7:41000") != std::string::npos;
  }
  EXPECT_TRUE(learned_nat);
  // back() on an empty vector is undefined, so this has to stop the test first.
  ASSERT_FALSE(stored.empty());
  EXPECT_TRUE(stored.back().contact.empty());
  EXPECT_TRUE(binding.contact.empty());
}

bool is_removal(const sip::Message& m) { return m.method == "REGISTER" && sip::header_value(m, "Expires") == "0"; }

// Counts REGISTERs of one kind: removals picks those with Expires 0, otherwise those with another
// value or no Expires header. With two registrations and one removal sent, false gives 2 and true
// gives 1.
size_t count_registers(const std::vector<sip::Message>& sent, bool removals) {
  size_t n = 0;
  for (const sip::Message& m : sent) n += m.method == "REGISTER" && is_removal(m) == removals ? 1 : 0;
  return n;
}

bool any_state(SessionRunner& run, int state) {
  for (const StateReport& r : run.states()) {
    if (r.state == state) return true;
  }
  return false;
}

TEST(SippRegistration, ExchangeEdgeCases) {
  const std::string auth_text =
      "SIP authentication failed (401 Unauthorized). Check the SIP authentication username and password.";
  // Each row pairs a scenario with the outcome expected of it. An empty error also means that
  // run.result must be true, and the two counts cover the whole session, including what it sends
  // after the stop.
  struct Case {
    const char* scenario;
    const char* traversal;
    bool confirm_cell;
    bool ends_by_itself;  // the session fails before the test stops it
    std::string error;    // the session's error text ("" for an ordered stop)
    bool state5;
    size_t registers;     // REGISTERs sent with an expiry
    size_t removals;      // REGISTERs sent with expiry 0
  } cases[] = {
      {"challenge_every_time.xml", "Private", false, true, auth_text, true, 6, 0},
      {"min_expires_not_above.xml", "Private", false, true, "Invalid REGISTER Min-Expires correction.", false, 1, 0},
      {"removal_interval_too_brief.xml", "Private", true, false, "", false, 1, 1},
      {"public_address.xml", "Global", false, false, "", false, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    Sipp sipp;
    std::string error;
    ASSERT_TRUE(sipp.start(c.scenario, false, error)) << error;
    storage::SipAccount a = account(sipp.port, "UDP", 60);
    a.sip_traversal = c.traversal;
    SessionRunner run(a);
    run.use_unregister_cell = c.confirm_cell;
    run.unregister_cell = c.confirm_cell ? 1 : 0;
    run.start();
    if (c.ends_by_itself) {
      // wait_state returns false as soon as the session ends without the report, so a failing row
      // does not use up the timeout.
      ASSERT_FALSE(run.wait_state(4, 10s, "Registered")) << sipp.logs();
    } else {
      ASSERT_TRUE(run.wait_state(4, 5s, "Registered")) << run.error << sipp.logs();
    }
    run.stop_and_join();
    EXPECT_EQ(run.result, c.error.empty()) << run.error;
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(any_state(run, 5), c.state5);
    // State 5 must come last and carry the same text the session ends with.
    if (c.state5) {
      EXPECT_EQ(run.states().back().text, c.error);
    }
    EXPECT_EQ(sipp.process.wait(60s), 0) << sipp.logs();
    // Read after the join, when nothing more can be added to the trace, so exact counts can be
    // compared.
    const std::vector<sip::Message> sent = run.sent();
    EXPECT_EQ(count_registers(sent, false), c.registers);
    // Each REGISTER once in the trace, the one-shot removal included.
    EXPECT_EQ(count_registers(sent, true), c.removals);
  }
}

// Once a 401 was answered, an exchange cut short by the stop flag, a pause
// or a network change ends with its own text: no wrong-password report.
TEST(SippRegistration, FailureAfterAChallengeKeepsTheExchangeText) {
  enum Action { kStop, kPause, kNetwork };
  struct Case {
    Action action;
    std::string error;
  } cases[] = {
      {kStop, "Registration stopped."},
      {kPause, "Registration paused for settings refresh."},
      {kNetwork, "Network changed during REGISTER; previous binding cleanup required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Sipp sipp;
    std::string error;
    ASSERT_TRUE(sipp.start("challenge_twice.xml", false, error)) << error;
    // pause, network and acted are declared after run and so are destroyed before it. Between
    // start() and stop_and_join() use EXPECT, not ASSERT: an early return there would leave the
    // session's thread using destroyed objects.
    SessionRunner run(account(sipp.port, "UDP", 60));
    std::atomic<int> pause{0};
    sip::RegistrationNetwork network;
    run.pause = &pause;
    run.network = &network;
    std::atomic<bool> acted{false};
    // Acts as the authorized REGISTER leaves, so it is deterministic.
    run.on_trace = [&](bool sent, const sip::Message& m) {
      // The exchange is evaluated last, so received messages and the first REGISTER without
      // credentials do not use up the single action. Only the first authorized request sent
      // triggers it.
      if (!sent || m.find_header("Authorization") == nullptr || acted.exchange(true)) return;
      if (c.action == kStop) run.stop = true;
      if (c.action == kPause) pause = 1;
      // The runner passes network_generation 0, so moving the counter to 1 makes the session's own
      // generation out of date.
      if (c.action == kNetwork) ++network.generation;
    };
    run.start();
    EXPECT_EQ(sipp.process.wait(10s), 0) << sipp.logs();
    run.wait_state(-1, 10s);  // returns once the session has ended
    run.stop_and_join();
    EXPECT_TRUE(acted.load());
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.error, c.error);
    EXPECT_FALSE(any_state(run, 5));
    EXPECT_FALSE(any_state(run, 4));
  }
}

}  // namespace
}  // namespace quillon::testing
