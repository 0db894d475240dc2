// Two of our ICE agents on loopback, each on its own transport with real
// UDP sockets and its own ICE thread stepping every 20 ms.

#include "engines/media/ice/ice_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "engines/media/ice/testing/loopback_ice_transport.h"
#include "tests/peers/peer_process.h"

namespace quillon::media {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

uint64_t steady_ms() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

bool final_state(IceSessionState s) {
  return s == IceSessionState::failed || s == IceSessionState::consent_lost ||
         s == IceSessionState::cancelled;
}

struct Agent {
  testing::LoopbackIceTransport transport;
  OwnedIceSession session;
  IceAgentConfig config;
  std::atomic<uint64_t> skew{0};  // moves the agent's clock on
  std::atomic<bool> running{false};
  std::atomic<int> errors{0};
  std::atomic<int> connected_now{0};
  std::thread thread;

  Agent(const std::string& ufrag, uint32_t role, uint64_t tie_breaker, bool mux = true,
        int family = 0) {
    EXPECT_TRUE(transport.open(mux, family));
    config.transport = &transport;
    config.local_ufrag = ufrag;
    config.local_password = ufrag + "password0123456789xyz";
    config.role = role;
    config.tie_breaker = tie_breaker;
    config.rtcp_mux = mux;
    config.rc = 3;
    config.consent_rto_ms = 100;
    config.clock_ms = [] { return steady_ms(); };
    for (uint16_t c = 1; c <= (mux ? 1 : 2); ++c) {
      config.local_candidates.push_back(transport.host_candidate(c));
    }
  }
  ~Agent() { stop(); }

  void knows(const Agent& peer) {
    config.remote_ufrag = peer.config.local_ufrag;
    config.remote_password = peer.config.local_password;
    config.remote_candidates = peer.config.local_candidates;
  }

  uint64_t now() const { return steady_ms() + skew.load(); }

  void start() {
    ASSERT_EQ(session.configure(config), 0);
    start_stepping();
  }
  void start_stepping() {
    running = true;
    thread = std::thread([this] {
      while (running) {
        IceStepReport report;
        if (session.step(now(), &report) != 0) ++errors;
        if (report.connected_now) ++connected_now;
        if (final_state(report.state)) break;
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  void stop() {
    running = false;
    if (thread.joinable()) thread.join();
  }
  bool wait_for(IceSessionState s, std::chrono::milliseconds limit,
                const std::function<void()>& each = {}) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (session.state() == s) return true;
      if (each) each();
      std::this_thread::sleep_for(10ms);
    }
    return session.state() == s;
  }
};

void pair_up(Agent& a, Agent& b) {
  a.knows(b);
  b.knows(a);
}

TEST(IceSession, ControllingAndControlledConnect) {
  for (const bool mux : {true, false}) {
    SCOPED_TRACE(mux);
    Agent a("alic", kIceRoleControlling, 0xA000, mux);
    Agent b("bobb", kIceRoleControlled, 0xB000, mux);
    pair_up(a, b);
    a.transport.set_media_send_permitted(true);
    a.start();
    EXPECT_FALSE(a.transport.media_send_permitted());  // until connected
    b.start();
    ASSERT_TRUE(a.wait_for(IceSessionState::connected, 5s));
    ASSERT_TRUE(b.wait_for(IceSessionState::connected, 5s));
    a.stop();
    b.stop();
    EXPECT_EQ(a.connected_now, 1);
    EXPECT_EQ(a.errors + b.errors, 0);
    for (Agent* x : {&a, &b}) {
      Agent& peer = x == &a ? b : a;
      EXPECT_TRUE(x->transport.media_started());
      EXPECT_TRUE(x->transport.media_send_permitted());
      EXPECT_EQ(x->transport.remote_host(), "127.0.0.1");
      EXPECT_EQ(x->transport.remote_rtp_port(), peer.transport.local_port(1));
      EXPECT_EQ(x->transport.remote_rtcp_port(), peer.transport.local_port(mux ? 1 : 2));
      EXPECT_EQ(x->session.check_list()->state(), IceCheckListState::completed);
      EXPECT_GT(x->transport.counters().ice_check_successes, 0u);
      EXPECT_GT(x->transport.counters().ice_responses_sent, 0u);
    }
    EXPECT_EQ(a.session.check_list()->role(), kIceRoleControlling);
  }
}

TEST(IceSession, ConnectsOverIpv6Loopback) {
  Agent a("alic", kIceRoleControlling, 0xA000, true, 1);
  Agent b("bobb", kIceRoleControlled, 0xB000, true, 1);
  pair_up(a, b);
  a.start();
  b.start();
  ASSERT_TRUE(a.wait_for(IceSessionState::connected, 5s));
  ASSERT_TRUE(b.wait_for(IceSessionState::connected, 5s));
  EXPECT_EQ(a.transport.remote_host(), "::1");
  EXPECT_EQ(a.transport.remote_rtp_port(), b.transport.local_port(1));
}

TEST(IceSession, RoleConflictIsResolved) {
  // Both think they control: the larger tie-breaker keeps the role.
  Agent a("alic", kIceRoleControlling, 0xF000);
  Agent b("bobb", kIceRoleControlling, 0x1000);
  pair_up(a, b);
  a.start();
  b.start();
  ASSERT_TRUE(a.wait_for(IceSessionState::connected, 5s));
  ASSERT_TRUE(b.wait_for(IceSessionState::connected, 5s));
  a.stop();
  b.stop();
  EXPECT_EQ(a.session.check_list()->role(), kIceRoleControlling);
  EXPECT_EQ(b.session.check_list()->role(), kIceRoleControlled);
  EXPECT_GT(a.transport.counters().role_conflicts + b.transport.counters().role_conflicts, 0u);
}

TEST(IceSession, LearnsPeerReflexiveCandidate) {
  // b's first check reaches a before a's own first step, or while a's first
  // check blocks towards a port where nobody listens: either way a learns
  // b's real address from it.
  for (const bool b_first : {true, false}) {
    SCOPED_TRACE(b_first);
    Agent a("alic", kIceRoleControlling, 0xA000);
    Agent b("bobb", kIceRoleControlled, 0xB000);
    pair_up(a, b);
    a.config.remote_candidates[0].address.port =
        static_cast<uint16_t>(::quillon::testing::free_port());
    a.config.rc = 2;
    ASSERT_EQ(a.session.configure(a.config), 0);
    if (!b_first) a.start_stepping();
    b.start();
    const auto deadline = Clock::now() + 3s;
    while (a.transport.counters().ice_requests_reported == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    if (b_first) a.start_stepping();
    ASSERT_TRUE(a.wait_for(IceSessionState::connected, 8s));
    ASSERT_TRUE(b.wait_for(IceSessionState::connected, 8s));
    a.stop();
    b.stop();
    const IceCheckList& list = *a.session.check_list();
    const IceCandidatePair& selected = list.pairs()[list.selected_pair(1)];
    EXPECT_EQ(selected.remote.type, kIceCandidatePeerReflexive);
    EXPECT_EQ(selected.remote.foundation, "prflx1");
    EXPECT_EQ(selected.remote.address.port, b.transport.local_port(1));
    EXPECT_EQ(a.transport.remote_rtp_port(), b.transport.local_port(1));
  }
}

// Connects a and b, then moves a's clock on in 5 s strides while `between` runs.
struct ConsentFixture {
  Agent a{"alic", kIceRoleControlling, 0xA000};
  Agent b{"bobb", kIceRoleControlled, 0xB000};
  ConsentFixture() {
    pair_up(a, b);
    a.start();
    b.start();
    EXPECT_TRUE(a.wait_for(IceSessionState::connected, 5s));
    EXPECT_TRUE(b.wait_for(IceSessionState::connected, 5s));
  }
  // Strides of 6 s, each given time for a consent check to run.
  void advance(int strides) {
    for (int i = 0; i < strides && a.session.state() == IceSessionState::connected; ++i) {
      a.skew += 6000;
      b.skew += 6000;
      std::this_thread::sleep_for(150ms);
    }
  }
};

TEST(IceSession, ConsentKeptWhileAnswered) {
  ConsentFixture f;
  const uint64_t sent = f.a.transport.counters().ice_checks_sent;
  f.advance(10);  // one minute of agent time
  EXPECT_EQ(f.a.session.state(), IceSessionState::connected);
  EXPECT_EQ(f.b.session.state(), IceSessionState::connected);
  EXPECT_GE(f.a.transport.counters().ice_checks_sent, sent + 8);
  EXPECT_TRUE(f.a.transport.media_send_permitted());
}

TEST(IceSession, ConsentLostAfterThirtySecondsOfSilence) {
  ConsentFixture f;
  f.advance(2);
  ASSERT_EQ(f.a.session.state(), IceSessionState::connected);
  f.b.transport.set_deaf(true);
  const uint64_t silent_from = f.a.now();
  f.advance(4);
  EXPECT_EQ(f.a.session.state(), IceSessionState::connected);  // 24 s: still fresh enough
  ASSERT_TRUE(f.a.wait_for(IceSessionState::consent_lost, 5s, [&] { f.advance(1); }));
  EXPECT_GE(f.a.now() - silent_from, 24000u);
  EXPECT_FALSE(f.a.transport.media_send_permitted());
  f.a.stop();  // the ICE thread ended by itself on the final state
}

TEST(IceSession, ConsentRevokedOn403) {
  ConsentFixture f;
  f.b.transport.answer_checks_with_error(403);
  ASSERT_TRUE(f.a.wait_for(IceSessionState::consent_lost, 5s, [&] { f.advance(1); }));
  EXPECT_LT(f.a.skew.load(), 15000u);  // at the first answered check, not after 30 s
  EXPECT_FALSE(f.a.transport.media_send_permitted());
}

TEST(IceSession, CancelAndInterruptStopABlockedCheckAtOnce) {
  Agent b("bobb", kIceRoleControlled, 0xB000);
  Agent a("alic", kIceRoleControlling, 0xA000);
  pair_up(a, b);
  a.config.rc = 7;  // 31.5 s of retransmissions towards nobody
  a.config.remote_candidates[0].address.port = static_cast<uint16_t>(::quillon::testing::free_port());
  a.start();
  const auto deadline = Clock::now() + 3s;
  while (a.transport.counters().ice_checks_sent == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(a.transport.counters().ice_checks_sent, 1u);

  // An interrupt ends the check in flight; the pair is checked again.
  a.transport.interrupt_ice_checks();
  const auto interrupted = Clock::now();
  while (a.transport.counters().ice_checks_sent < 2 && Clock::now() < interrupted + 2s) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(a.transport.counters().ice_checks_sent, 2u);
  EXPECT_LT(Clock::now() - interrupted, 500ms);
  EXPECT_EQ(a.session.state(), IceSessionState::checking);

  const auto began = Clock::now();
  a.session.cancel();
  EXPECT_LT(Clock::now() - began, 500ms);
  a.thread.join();  // the ICE thread sees cancelled and ends
  EXPECT_LT(Clock::now() - began, 700ms);
  EXPECT_EQ(a.session.state(), IceSessionState::cancelled);
  EXPECT_FALSE(a.transport.answering_set());
  EXPECT_FALSE(a.transport.media_send_permitted());
  IceStepReport report;
  EXPECT_EQ(a.session.step(a.now(), &report), 0);
  EXPECT_EQ(report.state, IceSessionState::cancelled);
  EXPECT_EQ(a.session.configure(a.config), kIceSessionConfigured);
}

TEST(IceSession, DestroyingABlockedAgentReturnsPromptly) {
  Agent b("bobb", kIceRoleControlled, 0xB000);
  auto a = std::make_unique<Agent>("alic", kIceRoleControlling, 0xA000);
  pair_up(*a, b);
  a->config.rc = 7;
  a->config.remote_candidates[0].address.port = static_cast<uint16_t>(::quillon::testing::free_port());
  // Stepped by this thread's helper; the session dies while the check blocks.
  ASSERT_EQ(a->session.configure(a->config), 0);
  std::thread stepper([&] {
    IceStepReport r;
    a->session.step(a->now(), &r);
  });
  std::this_thread::sleep_for(200ms);
  const auto began = Clock::now();
  a->session.cancel();
  stepper.join();
  EXPECT_LT(Clock::now() - began, 500ms);
  a.reset();
}

TEST(IceSession, CheckingEndsAtTheOverallDeadline) {
  // b answers a's checks but never steps, so nobody nominates for a.
  Agent a("alic", kIceRoleControlled, 0xA000);
  Agent b("bobb", kIceRoleControlling, 0xB000);
  pair_up(a, b);
  ASSERT_EQ(b.session.configure(b.config), 0);
  a.config.checking_timeout_ms = 1000;
  a.start();
  ASSERT_TRUE(a.wait_for(IceSessionState::failed, 4s));
  EXPECT_GT(a.transport.counters().ice_check_successes, 0u);
  EXPECT_EQ(a.session.check_list()->state(), IceCheckListState::failed);
  EXPECT_FALSE(a.transport.media_send_permitted());
}

// A configuration over a scripted transport, one pair of 10.0.0.1 and 10.0.0.2.
IceAgentConfig scripted_config(testing::FakeIceTransport& transport) {
  IceAgentCandidate local;
  local.foundation = "a";
  local.address = {1, 1000, {10, 0, 0, 1}};
  local.priority = 100;
  IceAgentCandidate remote = local;
  remote.foundation = "b";
  remote.address.address[3] = 2;
  IceAgentConfig config;
  config.transport = &transport;
  config.local_ufrag = "loca";
  config.local_password = "localpassword0123456789";
  config.remote_ufrag = "remo";
  config.remote_password = "remotepassword012345678";
  config.local_candidates = {local};
  config.remote_candidates = {remote};
  config.tie_breaker = 1;
  return config;
}

TEST(IceSession, ConfigurationRules) {
  testing::FakeIceTransport transport;
  const IceAgentConfig good = scripted_config(transport);
  struct Case {
    const char* name;
    std::function<void(IceAgentConfig&)> change;
    int expected;
  } cases[] = {
      {"valid", [](IceAgentConfig&) {}, 0},
      {"Ta 5", [](IceAgentConfig& c) { c.ta_ms = 5; }, 0},
      {"Ta 4", [](IceAgentConfig& c) { c.ta_ms = 4; }, kIceSessionInvalid},
      {"consent interval 4999", [](IceAgentConfig& c) { c.consent_interval_ms = 4999; }, kIceSessionInvalid},
      {"tie-breaker 0", [](IceAgentConfig& c) { c.tie_breaker = 0; }, kIceSessionInvalid},
      {"no password", [](IceAgentConfig& c) { c.remote_password.clear(); }, kIceSessionInvalid},
      {"no candidates", [](IceAgentConfig& c) { c.remote_candidates.clear(); }, kIceSessionInvalid},
      {"closed transport", [&](IceAgentConfig& c) { c.transport = nullptr; }, kIceSessionInvalid},
  };
  for (const Case& c : cases) {
    IceAgentConfig config = good;
    c.change(config);
    OwnedIceSession session;
    EXPECT_EQ(session.configure(config), c.expected) << c.name;
  }
  OwnedIceSession twice;
  ASSERT_EQ(twice.configure(good), 0);
  EXPECT_EQ(twice.configure(good), kIceSessionConfigured);

  OwnedIceSession never;
  never.cancel();
  EXPECT_EQ(never.state(), IceSessionState::not_configured);
  IceStepReport report;
  EXPECT_EQ(never.step(0, &report), kIceSessionInvalid);

  // Families that form no pair: configured, failed at the first step.
  IceAgentConfig v6 = good;
  v6.remote_candidates[0].address.family = 2;
  OwnedIceSession unpaired;
  ASSERT_EQ(unpaired.configure(v6), 0);
  ASSERT_EQ(unpaired.step(0, &report), 0);
  EXPECT_EQ(report.state, IceSessionState::failed);
}

TEST(IceSession, IncomingQueueHoldsAHundredAndTwentyEight) {
  testing::FakeIceTransport transport;
  const IceAgentConfig config = scripted_config(transport);
  OwnedIceSession session;
  IncomingIceCheck check;
  EXPECT_EQ(OwnedIceSession::enqueue_incoming_check(&session, check), kIceSessionInvalid);
  ASSERT_EQ(session.configure(config), 0);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(OwnedIceSession::enqueue_incoming_check(&session, check), 0);
  EXPECT_EQ(OwnedIceSession::enqueue_incoming_check(&session, check), kIceSessionQueueFull);
  IceStepReport report;
  ASSERT_EQ(session.step(0, &report), 0);
  EXPECT_EQ(OwnedIceSession::enqueue_incoming_check(&session, check), 0);
  EXPECT_EQ(OwnedIceSession::enqueue_incoming_check(nullptr, check), kIceSessionInvalid);
}

TEST(IceSession, PeerCheckThatSwitchesTheRoleMovesTheTransportsAnswers) {
  // The peer's check, answered by the transport with a switch of our role.
  IncomingIceCheck switched;
  switched.component = 1;
  switched.local_port = 1000;
  switched.source = {1, 1000, {10, 0, 0, 2}};
  switched.priority = 100;
  switched.role_action = static_cast<int32_t>(RoleConflictAction::switch_role);
  switched.switched_to_role = kIceRoleControlled;

  testing::FakeIceTransport transport;
  transport.answer_role = kIceRoleControlling;
  OwnedIceSession session;
  ASSERT_EQ(session.configure(scripted_config(transport)), 0);
  ASSERT_EQ(OwnedIceSession::enqueue_incoming_check(&session, switched), 0);
  IceStepReport report;
  ASSERT_EQ(session.step(0, &report), 0);
  EXPECT_EQ(session.check_list()->role(), kIceRoleControlled);
  EXPECT_EQ(transport.answer_role, kIceRoleControlled);
  ASSERT_EQ(transport.checks.size(), 1u);  // the triggered check, sent as controlled
  EXPECT_EQ(transport.checks[0].request.role, kIceRoleControlled);

  // A transport that refuses the new role ends the step with an error.
  testing::FakeIceTransport refusing;
  refusing.answer_role_result = kStunIoNotReserved;
  OwnedIceSession other;
  ASSERT_EQ(other.configure(scripted_config(refusing)), 0);
  ASSERT_EQ(OwnedIceSession::enqueue_incoming_check(&other, switched), 0);
  EXPECT_EQ(other.step(0, &report), kIceSessionInvalid);
  EXPECT_TRUE(refusing.checks.empty());
}

TEST(IceSession, SeparateRtcpAddressFailsTheConnect) {
  testing::FakeIceTransport transport;
  for (int i = 0; i < 16; ++i) transport.script.push_back({0, 0});
  auto cand = [](const char* f, uint16_t component, uint8_t host, uint16_t port) {
    IceAgentCandidate c;
    c.foundation = f;
    c.component = component;
    c.address = {1, port, {10, 0, 0, host}};
    c.priority = ice_candidate_priority(kIceCandidateHost, 65535, component);
    return c;
  };
  IceAgentConfig config = scripted_config(transport);
  config.local_candidates = {cand("a", 1, 1, 1000), cand("a", 2, 1, 1001)};
  config.remote_candidates = {cand("b", 1, 2, 2000), cand("c", 2, 3, 2001)};
  config.rtcp_mux = false;
  OwnedIceSession session;
  ASSERT_EQ(session.configure(config), 0);
  IceStepReport report;
  int rc = 0;
  for (uint64_t t = 0; t < 2000 && rc == 0 && report.state != IceSessionState::failed; t += 50) {
    rc = session.step(t, &report);
  }
  EXPECT_EQ(rc, kIceSessionConnectFailed);
  EXPECT_EQ(session.state(), IceSessionState::failed);
}

}  // namespace
}  // namespace quillon::media
