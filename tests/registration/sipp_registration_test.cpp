// Registrar behaviour kamailio does not show, played by sipp scenarios: a
// 423 with Min-Expires and short grants (refresh timing), and an "Asterisk
// PBX" registrar (binding identifier on the first 401, stale NAT Contact).

#include <gtest/gtest.h>

#include "sip/calls/registration_session.h"
#include "tests/peers/peer_process.h"
#include "tests/registration/session_runner.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

std::string scenario(const std::string& name) {
  return std::string(QUILLON_SOURCE_DIR) + "/tests/registration/" + name;
}

struct Sipp {
  TempDir dir{"quillon-sipp"};
  PeerProcess process;
  int port = free_port();

  bool start(const std::string& file, bool tcp, std::string& error) {
    std::vector<std::string> argv = {"sipp", "-sf", scenario(file), "-i", "127.0.0.1", "-p", std::to_string(port),
                                     "-m", "1", "-nostdin", "-timeout", "20s", "-trace_err", "-error_file",
                                     (dir.path() / "errors.log").string()};
    if (tcp) {
      argv.push_back("-t");
      argv.push_back("t1");
    }
    if (!process.start(argv, dir.path() / "sipp.log", error)) return false;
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
  ASSERT_TRUE(run.wait_state(4, 5s, "Registered", run.states().size())) << run.error << sipp.logs();
  const auto gap = std::chrono::steady_clock::now() - first;
  EXPECT_GT(gap, 1300ms);  // 80 percent of the 2 s granted
  EXPECT_LT(gap, 2300ms);
  run.stop_and_join();
  EXPECT_TRUE(run.result) << run.error;
  EXPECT_EQ(sipp.process.wait(5s), 0) << sipp.logs();
}

TEST(SippRegistration, AsteriskBindingIdentifierAndStaleNatContactRemoval) {
  Sipp sipp;
  std::string error;
  ASSERT_TRUE(sipp.start("asterisk_binding.xml", true, error)) << error;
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
  run.unregister_cell = 1;
  run.start();
  ASSERT_TRUE(run.wait_state(4, 5s, "Registered")) << run.error << sipp.logs();
  run.stop_and_join();
  EXPECT_TRUE(run.result) << run.error;
  EXPECT_EQ(run.unregister_cell.load(), 2);
  EXPECT_NE(run.logs().find("PBX retained previous Contact; retrying removal of its recorded NAT address"),
            std::string::npos);
  EXPECT_EQ(sipp.process.wait(5s), 0) << sipp.logs();
  std::lock_guard<std::mutex> lock(mutex);
  bool learned_nat = false;
  for (const sip::RegistrationBinding& b : stored) {
    learned_nat |= b.received_contact.find("203.0.113.7:41000") != std::string::npos;
  }
  EXPECT_TRUE(learned_nat);
  ASSERT_FALSE(stored.empty());
  EXPECT_TRUE(stored.back().contact.empty());
  EXPECT_TRUE(binding.contact.empty());
}

}  // namespace
}  // namespace quillon::testing
