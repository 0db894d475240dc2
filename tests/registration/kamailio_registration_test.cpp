// Registration sessions against kamailio on 127.0.0.1: each transport, the
// stop, wrong credentials and a process killed while registered.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "engine/bindings/binding_store.h"
#include "platform/tls_trust.h"
#include "sip/calls/pbx_unregistration.h"
#include "sip/calls/registration_session.h"
#include "tests/peers/kamailio.h"
#include "tests/registration/session_runner.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

// The password can be replaced to provoke a refusal. TCP uses the same port number as UDP; TLS
// alone has its own.
storage::SipAccount alice(const Kamailio& k, const std::string& transport, const std::string& password = "alicepw") {
  storage::SipAccount a;
  a.profile_id = 1;
  a.username = "alice";
  a.auth_user = "alice";
  a.password = password;
  a.domain = "127.0.0.1";
  a.transport = transport;
  a.sip_port = transport == "TLS" ? k.tls_port() : k.udp_port();
  a.reg_expiry = 300;
  return a;
}

// Polls the registrar until it lists exactly `count` contacts for alice. Timeouts below 60 s are
// raised to 60 s, so the 3 s default and a caller's 5 s both mean 60 s; a quick answer still
// returns at once.
bool wait_contacts(const Kamailio& k, size_t count, std::vector<std::string>& contacts,
                   std::chrono::milliseconds timeout = 3s) {
  auto end = std::chrono::steady_clock::now() + std::max<std::chrono::milliseconds>(timeout, 60s);
  std::string error;
  do {
    // The query itself must succeed, so a registrar that does not answer is not taken for one with
    // zero contacts.
    if (query_contacts(k.udp_port(), "alice", "alicepw", contacts, error) && contacts.size() == count) return true;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// Gives each test a registrar of its own, so contacts left by one test cannot disturb the counts
// of the next.
class KamailioRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(kamailio_.start(error)) << error;
    ASSERT_TRUE(platform::add_trusted_ca_file(kamailio_.ca_file().string()));
  }
  // The list of trusted CAs belongs to the process and not to the fixture, so it is emptied before
  // the next test adds the CA of its own registrar.
  void TearDown() override { platform::clear_trusted_ca_files(); }

  Kamailio kamailio_;
};

// Takes one session per transport from the first report to the removal of its contact. The cases
// share a registrar, so each must end with no contacts for the next one's count of 1 to hold.
TEST_F(KamailioRegistration, RegistersOverEachTransportAndUnregistersAtStop) {
  struct Case {
    std::string transport;
    bool confirm_cell;
    int local_port_offset;  // fixed local port for stream flows
  } cases[] = {{"UDP", false, 0}, {"TCP", false, 1}, {"TLS", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transport);
    storage::SipAccount account = alice(kamailio_, c.transport);
    if (c.local_port_offset != 0) account.local_sip_port = free_port();
    SessionRunner run(account);
    run.use_unregister_cell = c.confirm_cell;
    // The cell is a handshake: the test puts 1 in it before the start and expects the session to
    // have changed it to 2 by the end of the stop.
    run.unregister_cell = c.confirm_cell ? 1 : 0;
    run.stream_keepalive = 150ms;
    run.start();
    ASSERT_TRUE(run.wait_state(4, 30s, "Registered")) << run.error << kamailio_.log_text();
    std::vector<StateReport> states = run.states();
    // Checked before indexing, because the three reports below are read by position: connecting,
    // authenticating, then the registrar's 200.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[0].state, 2);
    EXPECT_EQ(states[0].text, "Connecting");
    EXPECT_EQ(states[1].state, 3);
    EXPECT_EQ(states[1].text, "Authenticating");
    EXPECT_EQ(states[2].code, 200);
    std::vector<std::string> contacts;
    ASSERT_TRUE(wait_contacts(kamailio_, 1, contacts)) << contacts.size();
    // The registrar's own record must name the transport, which shows that the contact was built
    // for this flow and not for a default one.
    EXPECT_NE(contacts[0].find("transport=" + std::string(c.transport == "UDP" ? "udp" : c.transport == "TCP" ? "tcp" : "tls")),
              std::string::npos);
    if (c.transport != "UDP") {
      // CRLF pings every 150 ms on the one connection; however late they come,
      // three of them go out before the registration ends.
      const auto limit = std::chrono::steady_clock::now() + 60s;
      while (run.keepalives.load() < 3 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(20ms);
      EXPECT_GE(run.keepalives.load(), 3);
    }
    run.stop_and_join();
    EXPECT_TRUE(run.result) << run.error;
    if (c.confirm_cell) {
      EXPECT_EQ(run.unregister_cell.load(), 2);
    }
    // The contact was registered for 300 s and the wait ends after 60 s, so an empty list means
    // that it was removed and did not just run out.
    EXPECT_TRUE(wait_contacts(kamailio_, 0, contacts)) << contacts.size();
    EXPECT_NE(run.logs().find("Expires: 0"), std::string::npos);
  }
}

// A refused password must end the session with one readable text, and neither the password nor the
// digest values may reach the log.
TEST_F(KamailioRegistration, WrongPasswordEndsInTheAuthenticationTextWithoutSecretsInLogs) {
  storage::SipAccount account = alice(kamailio_, "TCP", "wrong-secret-pw");
  SessionRunner run(account);
  run.start();
  ASSERT_TRUE(run.wait_state(5, 10s));
  run.stop_and_join();
  EXPECT_FALSE(run.result);
  const std::string text = "SIP authentication failed (401 Unauthorized). Check the SIP authentication username "
                           "and password.";
  EXPECT_EQ(run.error, text);
  // The same text must arrive both as the session's error and in its last state report.
  EXPECT_EQ(run.states().back().text, text);
  const std::string logs = run.logs();
  // Shows that the log did record the REGISTER; without this the three searches below would also
  // pass on an empty log.
  EXPECT_NE(logs.find("REGISTER sip:127.0.0.1"), std::string::npos);
  EXPECT_EQ(logs.find("wrong-secret-pw"), std::string::npos);
  EXPECT_EQ(logs.find("response="), std::string::npos);
  EXPECT_EQ(logs.find("cnonce="), std::string::npos);
}

// Two ways in which a stop treats the contact differently: after a pause it is still removed,
// while in PushSingleRegister mode it stays at the registrar.
TEST_F(KamailioRegistration, PauseWithoutCallsAndPushSingleRegisterStops) {
  {
    SessionRunner run(alice(kamailio_, "UDP"));
    std::atomic<int> pause{0};
    run.pause = &pause;
    run.start();
    ASSERT_TRUE(run.wait_state(4, 5s, "Registered")) << run.error;
    // 1 asks for the pause and the session answers by writing 2, with no call up that could hold
    // it back.
    pause = 1;
    auto end = std::chrono::steady_clock::now() + 3s;
    while (pause.load() == 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(pause.load(), 2);
    run.stop_and_join();
    EXPECT_TRUE(run.result) << run.error;
    std::vector<std::string> contacts;
    EXPECT_TRUE(wait_contacts(kamailio_, 0, contacts));  // the one-shot removal still went out
  }
  {
    storage::SipAccount account = alice(kamailio_, "TCP");
    account.push_registration_mode = "PushSingleRegister";
    SessionRunner run(account);
    run.use_unregister_cell = true;
    run.unregister_cell = 1;
    run.start();
    ASSERT_TRUE(run.wait_state(4, 5s, "Registered")) << run.error;
    run.stop_and_join();
    EXPECT_TRUE(run.result);
    // The cell reaches 2 although no removal is sent, so 2 means that the session has dealt with
    // the request, not that the registrar has dropped the contact.
    EXPECT_EQ(run.unregister_cell.load(), 2);
    std::vector<std::string> contacts;
    EXPECT_TRUE(wait_contacts(kamailio_, 1, contacts));  // left in place for the push relay
    EXPECT_EQ(run.logs().find("Expires: 0"), std::string::npos);
  }
}

// Counts REGISTER messages whatever their purpose, so a removal or a repeat with credentials
// counts like a first registration. Callers therefore compare the counts before and after a step.
size_t sent_registers(SessionRunner& run) {
  size_t n = 0;
  for (const sip::Message& m : run.sent()) n += m.method == "REGISTER" ? 1 : 0;
  return n;
}

// The loop's modes over a real registrar: a push wake on the existing flow
// (no keepalive at once after it), push relay mode (wake answered without
// traffic, no refresh, no removal, the token kept out of the SIP log), a
// network change, and UDP with keepalives off and on.
TEST(KamailioRegistrationModes, PushWakeRelayNetworkChangeAndUdpKeepalives) {
  // This test needs a registrar with a setting of its own, so it does without the fixture and adds
  // and clears the trusted CA itself.
  KamailioConfig config;
  config.accept_push_tokens = true;
  Kamailio kamailio(config);
  std::string error;
  ASSERT_TRUE(kamailio.start(error)) << error;
  ASSERT_TRUE(platform::add_trusted_ca_file(kamailio.ca_file().string()));
  enum Mode { kPushWake, kPushRelay, kNetworkChange, kUdpKeepalivesOff, kUdpKeepalivesOn };
  struct Case {
    const char* name;
    Mode mode;
    std::string transport;
  } cases[] = {{"push wake", kPushWake, "TCP"},
               {"push relay", kPushRelay, "TLS"},
               {"network change", kNetworkChange, "UDP"},
               {"UDP keepalives off", kUdpKeepalivesOff, "UDP"},
               {"UDP keepalives on", kUdpKeepalivesOn, "UDP"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storage::SipAccount account = alice(kamailio, c.transport);
    // The token alone sets this case apart from an ordinary TLS account; its odd value makes it
    // easy to search for in the log.
    if (c.mode == kPushRelay) account.push_token = "push-token-s3cr3t";
    account.udp_keepalives = c.mode != kUdpKeepalivesOff;
    account.udp_keepalive_interval = 1;
    sip::RegistrationNetwork network;
    SessionRunner run(account);
    run.network = &network;
    run.stream_keepalive = 60s;  // none due within the test on TCP and TLS
    run.start();
    ASSERT_TRUE(run.wait_state(4, 5s, "Registered")) << run.error << kamailio.log_text();
    switch (c.mode) {
      case kPushWake:
      case kPushRelay: {
        // The first wake may still be taken by the first registration; the
        // second is served by the loop.
        size_t before_wake = 0;
        for (uint64_t wake = 1; wake <= 2; ++wake) {
          // Taken anew in each round, so after the loop it holds the count from just before the
          // second wake.
          before_wake = sent_registers(run);
          run.wake = wake;
          auto end = std::chrono::steady_clock::now() + 5s;
          while (run.served.load() != wake && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
          EXPECT_EQ(run.served.load(), wake);
        }
        // A wake on an ordinary flow sends one more REGISTER, while relay mode reports the wake as
        // served and sends none.
        EXPECT_EQ(sent_registers(run), before_wake + (c.mode == kPushWake ? 1u : 0u));
        // Several turns after the wake: the keepalive due moved one
        // interval on, it did not fall due at once.
        std::this_thread::sleep_for(700ms);
        EXPECT_EQ(run.keepalives.load(), 0);
        break;
      }
      case kNetworkChange:
        // A new generation number stands for a changed network; the session still holds the one it
        // started with.
        ++network.generation;
        // The outcome of this wait is not checked here; the false result and the error text after
        // the join show how the session ended.
        run.wait_state(-1, 5s);  // the session ends by itself
        break;
      case kUdpKeepalivesOff:
        // There is no event to wait for when nothing should happen, so a fixed time passes before
        // the count is checked.
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(run.keepalives.load(), 0);
        break;
      case kUdpKeepalivesOn: {
        auto end = std::chrono::steady_clock::now() + 5s;
        while (run.keepalives.load() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        EXPECT_GE(run.keepalives.load(), 1);
        break;
      }
    }
    // Taken after the case's own traffic, so the difference after the join is what the stop itself
    // sent.
    const size_t before_stop = sent_registers(run);
    run.stop_and_join();
    if (c.mode == kNetworkChange) {
      EXPECT_FALSE(run.result);
      EXPECT_EQ(run.error, "Network changed; removing old PBX binding on the new path");
      EXPECT_EQ(sent_registers(run), before_stop);  // no unregistration on this path
    } else {
      EXPECT_TRUE(run.result) << run.error;
      // Push relay mode leaves the registration; the others remove it once.
      EXPECT_EQ(sent_registers(run), before_stop + (c.mode == kPushRelay ? 0u : 1u)) << run.logs();
    }
    const std::string logs = run.logs();
    EXPECT_EQ(logs.find("push-token-s3cr3t"), std::string::npos);
    if (c.mode == kPushRelay) {
      // The header must be there with its value replaced, which shows that the token was sent and
      // hidden rather than left out.
      EXPECT_NE(logs.find("X-Push-Token: <redacted>"), std::string::npos) << logs;
    }
  }
  platform::clear_trusted_ca_files();
}

// A saved binding that has expired or has no contact leaves nothing to remove at the registrar, so
// the call must succeed without a SIP message and still store the cleared binding.
TEST_F(KamailioRegistration, SavedBindingThatNeedsNoTrafficIsClearedAndStored) {
  storage::SipAccount account = alice(kamailio_, "UDP");
  struct Case {
    const char* name;
    // One second in the past on the steady clock, in the nanoseconds that expires_at is kept in.
    std::string contact;
    int64_t expires_at;
  } cases[] = {{"expired", "<sip:alice@127.0.0.1:5999;transport=udp>", sip::steady_ns(std::chrono::steady_clock::now() - 1s)},
               {"empty", "", 0}};
  for (const Case& c : cases) {
    int stored = 0;
    sip::RegistrationBinding b;
    b.contact = c.contact;
    b.account = account;
    b.expires_at = c.expires_at;
    // Succeeds only for a binding whose contact has been cleared, so storing the old one unchanged
    // would be reported as a failed save.
    b.persist_callback = [&](const sip::RegistrationBinding& saved, std::string&) {
      ++stored;
      return saved.contact.empty();
    };
    int messages = 0;
    std::string error;
    EXPECT_TRUE(sip::confirm_pbx_unregistration(account, error, [&](bool, const sip::Message&) { ++messages; }, &b, {}))
        << c.name << " " << error;
    // Exactly one save: none would leave the old row in place for the next start.
    EXPECT_EQ(stored, 1) << c.name;
    EXPECT_EQ(messages, 0) << c.name;
  }
}

// The binding is on disk before the REGISTER leaves, so a process killed
// while registered leaves a row that the next start removes first.
TEST_F(KamailioRegistration, KilledProcessLeavesABindingThatTheNextStartRemoves) {
  TempDir dir("quillon-binding");
  const std::string db_path = (dir.path() / "quillon-v2.sqlite3").string();
  {
    // Opened and closed again before the fork, since an SQLite connection must not be carried into
    // a child process. The callback below therefore takes the path and not a handle.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
    sqlite3_close(db);
  }
  storage::SipAccount account = alice(kamailio_, "TCP");
  auto persist = [db_path](const sip::RegistrationBinding& b, std::string& e) {
    return engine::write_registration_binding(db_path, 1, b, e);
  };

  // The session runs in a child because it has to die without any cleanup, which a thread of the
  // test process could not do.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sip::RegistrationBinding binding;
    binding.persist_callback = persist;
    // Never set, so the child's session goes on until the signal ends it.
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> wake{0};
    std::atomic<uint64_t> served{0};
    std::string error;
    sip::RegistrationSessionInputs in{.account = account,
                                      .stop = stop,
                                      .wake_sequence = wake,
                                      .served_wake_sequence = served,
                                      .on_registration_state = [](int, int, const std::string&) {},
                                      .poll_command = [](sip::CallCommand&) { return false; },
                                      .on_call_state = [](int, int, const std::string&, const std::string&) {},
                                      .error = error,
                                      .binding = &binding};
    sip::run_registration_session(in);
    // Reached only when the session ends by itself. _exit skips the destructors and exit handlers
    // inherited from the parent, which could otherwise clean up things the parent still uses.
    _exit(3);
  }
  std::vector<std::string> contacts;
  // Kept in a variable and asserted only after the child is killed and reaped, because a failed
  // assertion returns at once and would leave the child running.
  bool registered = wait_contacts(kamailio_, 1, contacts, 5s);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(registered);
  const std::string stale = contacts[0];

  sip::RegistrationBinding binding;
  std::string error;
  ASSERT_TRUE(engine::load_registration_binding(db_path, account, binding, error)) << error;
  ASSERT_FALSE(binding.contact.empty());
  // A callback cannot be stored in the row, so the loaded binding gets it here; the new session
  // needs it to save its own contact.
  binding.persist_callback = persist;

  SessionRunner run(account);
  run.binding = &binding;
  run.start();
  ASSERT_TRUE(run.wait_state(4, 5s, "Registered")) << run.error;
  bool removal_reported = false;
  for (const StateReport& s : run.states()) removal_reported |= s.text == "Removing previous PBX registration";
  EXPECT_TRUE(removal_reported);
  // Still one contact, though a new one was added: without the removal the killed process's
  // contact would be listed beside it until its 300 s ran out.
  ASSERT_TRUE(wait_contacts(kamailio_, 1, contacts));
  EXPECT_NE(contacts[0], stale);
  run.stop_and_join();

  // A fresh object, so the contact checked below can only have come from the database.
  sip::RegistrationBinding after;
  ASSERT_TRUE(engine::load_registration_binding(db_path, account, after, error)) << error;
  EXPECT_FALSE(after.contact.empty());  // the one-shot unregistration leaves the row for the next start
}

}  // namespace
}  // namespace quillon::testing
