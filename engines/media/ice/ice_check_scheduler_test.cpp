#include "engines/media/ice/ice_check_scheduler.h"

#include <gtest/gtest.h>

#include "engines/media/ice/testing/loopback_ice_transport.h"

namespace quillon::media {
namespace {

using testing::FakeCheckResult;
using testing::FakeIceTransport;

IceAgentCandidate cand(const std::string& f, uint16_t component, uint8_t host, uint16_t port,
                       uint32_t preference = 65535) {
  IceAgentCandidate c;
  c.foundation = f;
  c.component = component;
  c.address = {1, port, {10, 0, 0, host}};
  c.priority = ice_candidate_priority(kIceCandidateHost, preference, component);
  return c;
}

struct Fixture {
  IceCheckList list;
  FakeIceTransport transport;
  IceCheckScheduler scheduler;

  explicit Fixture(uint32_t role, size_t remotes = 2) : list(role, 100) {
    std::vector<IceAgentCandidate> remote;
    for (size_t i = 0; i < remotes; ++i) {
      remote.push_back(cand("r" + std::to_string(i), 1, 2, static_cast<uint16_t>(2000 + i),
                            static_cast<uint32_t>(65535 - i)));
    }
    EXPECT_EQ(list.build({cand("a", 1, 1, 1000)}, remote), 0);
    IceCheckSchedulerEntry e;
    e.list = &list;
    e.transport = &transport;
    e.local = {"loca", "localpassword0123456789"};
    e.remote = {"remo", "remotepassword012345678"};
    e.tie_breaker = 42;
    EXPECT_EQ(scheduler.configure({e}, 50), 0);
  }
};

TEST(IceCheckScheduler, ConfigureRefusesBadEntries) {
  IceCheckList list(kIceRoleControlling, 100);
  FakeIceTransport t;
  IceCheckScheduler s;
  IceCheckSchedulerEntry e;
  e.list = &list;
  e.transport = &t;
  EXPECT_EQ(s.configure({}, 50), kIceSchedulerInvalid);
  EXPECT_EQ(s.configure({e}, 4), kIceSchedulerInvalid);
  IceCheckSchedulerEntry no_rc = e;
  no_rc.rc = 0;
  EXPECT_EQ(s.configure({no_rc}, 50), kIceSchedulerInvalid);
  IceCheckSchedulerEntry no_rto = e;
  no_rto.stun_rto_ms = 0;
  EXPECT_EQ(s.configure({no_rto}, 50, true, false), kIceSchedulerInvalid);
  EXPECT_EQ(s.configure({no_rto}, 50, true, true), 0);
  EXPECT_EQ(IceCheckScheduler().step(0), kIceSchedulerInvalid);
}

TEST(IceCheckScheduler, PacesOneCheckPerTa) {
  Fixture f(kIceRoleControlled);
  f.transport.script = {{0, 0}, {0, 0}};
  ASSERT_EQ(f.scheduler.step(1000), 0);
  EXPECT_EQ(f.transport.checks.size(), 1u);
  ASSERT_EQ(f.scheduler.step(1010), 0);
  EXPECT_EQ(f.transport.checks.size(), 1u);
  ASSERT_EQ(f.scheduler.step(1050), 0);
  EXPECT_EQ(f.transport.checks.size(), 2u);
  const IceCheckTransaction& t = f.transport.checks[0];
  EXPECT_EQ(t.remote_host, "10.0.0.2");
  EXPECT_EQ(t.remote_port, 2000);
  EXPECT_EQ(t.attempts, 7u);
  EXPECT_EQ(t.request.role, kIceRoleControlled);
  EXPECT_EQ(t.request.priority, ice_candidate_priority(kIceCandidatePeerReflexive,
                                                       f.list.pairs()[0].local.priority >> 8, 1));
  // A controlled agent never nominates.
  for (const auto& c : f.transport.checks) EXPECT_FALSE(c.request.use_candidate);
}

TEST(IceCheckScheduler, AdaptiveFirstWait) {
  Fixture small(kIceRoleControlling, 4);
  // 4 unpruned pairs, after taking one: 1 in progress and ... waiting ones.
  ASSERT_TRUE(small.list.next_check());
  size_t waiting = 0, busy = 0;
  for (const auto& p : small.list.pairs()) {
    waiting += p.state == IcePairState::waiting;
    busy += p.state == IcePairState::in_progress;
  }
  const uint64_t expected = 50 * 4 * (waiting + busy);
  EXPECT_EQ(small.scheduler.adaptive_wait_ms(), std::max<uint64_t>(500, expected));

  Fixture big(kIceRoleControlling, 16);
  big.transport.script = {{kStunIoTimeout, 0}};
  ASSERT_EQ(big.scheduler.step(0), 0);
  // All 16 pairs have their own foundation: 15 waiting and 1 in progress at the check.
  EXPECT_EQ(big.transport.checks[0].initial_timeout_ms, 50u * 16 * 16);
}

TEST(IceCheckScheduler, NominatesAfterFirstSuccessAndCompletes) {
  Fixture f(kIceRoleControlling);
  f.transport.script = {{0, 0}, {0, 0}};
  ASSERT_EQ(f.scheduler.step(0), 0);
  ASSERT_EQ(f.scheduler.step(50), 0);
  ASSERT_EQ(f.transport.checks.size(), 2u);
  EXPECT_TRUE(f.transport.checks[1].request.use_candidate);
  EXPECT_EQ(f.transport.checks[1].remote_port, f.transport.checks[0].remote_port);
  EXPECT_EQ(f.list.state(), IceCheckListState::completed);
  EXPECT_TRUE(f.list.pairs()[1].pruned);
}

TEST(IceCheckScheduler, RoleConflictRetriesThePairUnderTheOtherRole) {
  Fixture f(kIceRoleControlling);
  f.transport.script = {{kStunIoRoleConflict, 487}, {0, 0}};
  ASSERT_EQ(f.scheduler.step(0), 0);
  EXPECT_EQ(f.list.role(), kIceRoleControlled);
  EXPECT_EQ(f.transport.answer_role, kIceRoleControlled);
  ASSERT_EQ(f.scheduler.step(50), 0);
  ASSERT_EQ(f.transport.checks.size(), 2u);
  EXPECT_EQ(f.transport.checks[1].remote_port, f.transport.checks[0].remote_port);
  EXPECT_EQ(f.transport.checks[1].request.role, kIceRoleControlled);
}

TEST(IceCheckScheduler, RefusedChecksReturnToTheQueue) {
  Fixture f(kIceRoleControlling, 1);
  f.transport.script = {{kStunIoInterrupted, 0}, {kStunIoBusy, 0}, {0, 0}};
  ASSERT_EQ(f.scheduler.step(0), 0);
  EXPECT_EQ(f.list.pairs()[0].state, IcePairState::waiting);
  ASSERT_EQ(f.scheduler.step(50), 0);
  ASSERT_EQ(f.scheduler.step(100), 0);
  EXPECT_EQ(f.list.pairs()[0].state, IcePairState::succeeded);
  // Error answers and time-outs fail the pair.
  Fixture g(kIceRoleControlling, 1);
  g.transport.script = {{kStunIoErrorAnswer, 400}};
  ASSERT_EQ(g.scheduler.step(0), 0);
  EXPECT_EQ(g.list.pairs()[0].state, IcePairState::failed);
  EXPECT_EQ(g.list.state(), IceCheckListState::failed);
  // After cancel nothing is sent.
  Fixture h(kIceRoleControlling, 1);
  h.scheduler.cancel();
  ASSERT_EQ(h.scheduler.step(0), 0);
  EXPECT_TRUE(h.transport.checks.empty());
}

TEST(IceCheckScheduler, NominatesAgainWhenTheNominationFails) {
  Fixture f(kIceRoleControlling, 1);
  // Success, the nominating check times out, then the retried nomination succeeds.
  f.transport.script = {{0, 0}, {kStunIoTimeout, 0}, {0, 0}};
  for (uint64_t t = 0; t < 200; t += 50) ASSERT_EQ(f.scheduler.step(t), 0);
  ASSERT_EQ(f.transport.checks.size(), 3u);
  EXPECT_TRUE(f.transport.checks[2].request.use_candidate);
  EXPECT_EQ(f.list.state(), IceCheckListState::completed);
}

TEST(IceCheckScheduler, PeerChecksArrivingDuringAFailedCheckComeFirst) {
  Fixture f(kIceRoleControlling, 1);
  f.transport.script = {{kStunIoTimeout, 0}, {0, 0}};
  // While the only pair's check blocks, the peer's check from an unknown
  // address arrives: its peer-reflexive pair goes in before the failure.
  f.scheduler.set_before_failure([&] {
    IncomingIceCheck c;
    c.component = 1;
    c.local_port = 1000;
    c.source = {1, 9000, {10, 0, 0, 9}};
    c.priority = ice_candidate_priority(kIceCandidateHost, 65535, 1) + 1;  // sorts first
    EXPECT_EQ(f.list.handle_incoming(c), 0);
  });
  ASSERT_EQ(f.scheduler.step(0), 0);
  ASSERT_EQ(f.list.pairs().size(), 2u);
  EXPECT_EQ(f.list.state(), IceCheckListState::running);
  EXPECT_EQ(f.list.pairs()[0].remote.type, kIceCandidatePeerReflexive);  // inserted before
  EXPECT_EQ(f.list.pairs()[1].state, IcePairState::failed);              // the failure followed its pair
  ASSERT_EQ(f.scheduler.step(50), 0);
  EXPECT_EQ(f.transport.checks.back().remote_port, 9000);
}

}  // namespace
}  // namespace quillon::media
