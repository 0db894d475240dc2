#include "engines/media/ice/ice_consent_tracker.h"

#include <gtest/gtest.h>

#include "engines/media/ice/testing/loopback_ice_transport.h"

namespace quillon::media {
namespace {

using testing::FakeIceTransport;

IceAgentCandidate cand(const std::string& f, uint8_t host, uint16_t port) {
  IceAgentCandidate c;
  c.foundation = f;
  c.address = {1, port, {10, 0, 0, host}};
  c.priority = ice_candidate_priority(kIceCandidateHost, 65535, 1);
  return c;
}

struct Fixture {
  IceCheckList list{kIceRoleControlling, 100};
  FakeIceTransport transport;
  IceConsentTracker tracker;
  IceConsentConfig config;
  uint32_t r = 0;

  Fixture() {
    EXPECT_EQ(list.build({cand("a", 1, 1000)}, {cand("b", 2, 2000)}), 0);
    auto c = list.next_check();
    list.record_result(c->pair, true, true);
    EXPECT_EQ(list.state(), IceCheckListState::completed);
    config.list = &list;
    config.transport = &transport;
    config.local = {"loca", "localpassword0123456789"};
    config.remote = {"remo", "remotepassword012345678"};
    config.tie_breaker = 7;
    config.clock_ms = [] { return uint64_t{0}; };  // checks take no time
    config.random = [this](uint32_t& out) {
      out = r;
      return true;
    };
  }
};

TEST(IceConsentTracker, StartChecksItsInputs) {
  Fixture f;
  IceConsentConfig bad = f.config;
  bad.interval_ms = 4999;
  EXPECT_EQ(f.tracker.start(bad, 0), kConsentInvalid);
  bad = f.config;
  bad.component = 2;
  EXPECT_EQ(f.tracker.start(bad, 0), kConsentInvalid);
  bad = f.config;
  bad.random = [](uint32_t&) { return false; };
  EXPECT_EQ(f.tracker.start(bad, 0), kConsentNoRandom);
  f.transport.send_permitted = false;
  ASSERT_EQ(f.tracker.start(f.config, 0), 0);
  EXPECT_TRUE(f.transport.send_permitted);
  EXPECT_EQ(f.tracker.start(f.config, 0), kConsentStarted);
  ConsentOutcome o;
  EXPECT_EQ(IceConsentTracker().step(0, &o), kConsentInvalid);
}

TEST(IceConsentTracker, JitterStaysWithinBounds) {
  struct Case {
    uint32_t r;
    uint64_t delay;
  } cases[] = {{0, 4000}, {4294967295u, 6000}, {2147483648u, 5000}};
  for (const Case& c : cases) {
    Fixture f;
    f.r = c.r;
    ASSERT_EQ(f.tracker.start(f.config, 1000), 0);
    EXPECT_EQ(f.tracker.next_check_ms(), 1000 + c.delay) << c.r;
  }
  // With the real generator the first delay lies in 4000..6000 ms.
  Fixture g;
  g.config.random = nullptr;
  ASSERT_EQ(g.tracker.start(g.config, 0), 0);
  EXPECT_GE(g.tracker.next_check_ms(), 4000u);
  EXPECT_LE(g.tracker.next_check_ms(), 6000u);
}

TEST(IceConsentTracker, KeptWhileAnsweredLostThirtySecondsAfterTheLastSuccess) {
  Fixture f;
  ASSERT_EQ(f.tracker.start(f.config, 0), 0);
  ConsentOutcome o;
  ASSERT_EQ(f.tracker.step(3999, &o), 0);
  EXPECT_EQ(o, ConsentOutcome::waiting);
  uint64_t now = 0;
  for (int i = 0; i < 10; ++i) {  // 40 s of answered checks
    f.transport.script.push_back({0, 0});
    now = f.tracker.next_check_ms();
    ASSERT_EQ(f.tracker.step(now, &o), 0);
    EXPECT_EQ(o, ConsentOutcome::fresh);
  }
  EXPECT_EQ(f.tracker.state(), ConsentState::running);
  EXPECT_FALSE(f.transport.checks.back().request.use_candidate);
  EXPECT_EQ(f.transport.checks.back().attempts, 1u);
  EXPECT_EQ(f.transport.checks.back().initial_timeout_ms, 500u);
  const uint64_t last_success = now;
  // Silence: checks go on failing until 30 s after the last success.
  int failed = 0;
  while (true) {
    ASSERT_LT(failed, 20);
    now = f.tracker.next_check_ms();
    ASSERT_EQ(f.tracker.step(now, &o), 0);
    if (o != ConsentOutcome::failed) break;
    ++failed;
    EXPECT_LT(now - last_success, 30000u);
  }
  EXPECT_EQ(o, ConsentOutcome::expired);
  EXPECT_GE(now - last_success, 30000u - 6000u);
  EXPECT_GE(failed, 4);
  EXPECT_FALSE(f.transport.send_permitted);
  ASSERT_EQ(f.tracker.step(now + 1, &o), 0);
  EXPECT_EQ(o, ConsentOutcome::expired);
}

TEST(IceConsentTracker, CheckTimeCountsTowardsExpiry) {
  Fixture f;
  uint64_t clock = 0;
  f.config.clock_ms = [&] { return clock; };
  f.transport.during_check = [&] { clock += 26500; };  // a check that blocked long
  ASSERT_EQ(f.tracker.start(f.config, 0), 0);
  ConsentOutcome o;
  ASSERT_EQ(f.tracker.step(4000, &o), 0);
  EXPECT_EQ(o, ConsentOutcome::expired);
}

TEST(IceConsentTracker, Error403RevokesAndOthersOnlyFail) {
  Fixture f;
  ASSERT_EQ(f.tracker.start(f.config, 0), 0);
  ConsentOutcome o;
  f.transport.script = {{kStunIoErrorAnswer, 401}, {kStunIoErrorAnswer, 403}};
  ASSERT_EQ(f.tracker.step(f.tracker.next_check_ms(), &o), 0);
  EXPECT_EQ(o, ConsentOutcome::failed);
  EXPECT_TRUE(f.transport.send_permitted);
  ASSERT_EQ(f.tracker.step(f.tracker.next_check_ms(), &o), 0);
  EXPECT_EQ(o, ConsentOutcome::revoked);
  EXPECT_EQ(f.tracker.state(), ConsentState::revoked);
  EXPECT_FALSE(f.transport.send_permitted);
}

TEST(IceConsentTracker, CancelForbidsMedia) {
  Fixture f;
  ASSERT_EQ(f.tracker.start(f.config, 0), 0);
  f.tracker.cancel();
  EXPECT_FALSE(f.transport.send_permitted);
  ConsentOutcome o;
  ASSERT_EQ(f.tracker.step(0, &o), 0);
  EXPECT_EQ(o, ConsentOutcome::cancelled);
}

}  // namespace
}  // namespace quillon::media
