#include "sip/calls/session_types.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/calls/call_fixture.h"

namespace quillon::sip {
namespace {

using namespace call_test;

TEST(DialDispatch, TakenInTimeWakesTheDialler) {
  auto dispatch = std::make_shared<DialDispatch>();
  std::thread session([dispatch] { EXPECT_TRUE(dispatch->try_take()); });
  EXPECT_EQ(dispatch->wait(), DialDispatch::kTaken);
  session.join();
}

TEST(DialDispatch, OnlyTheFirstDecisionCounts) {
  DialDispatch refused;
  refused.complete_not_taken();
  EXPECT_FALSE(refused.try_take());
  EXPECT_EQ(refused.wait(), DialDispatch::kNotTaken);

  DialDispatch taken;
  ASSERT_TRUE(taken.try_take());
  taken.complete_not_taken();
  EXPECT_EQ(taken.wait(), DialDispatch::kTaken);
}

TEST(DialDispatch, PastTheDeadlineNeverTaken) {
  DialDispatch late(std::chrono::steady_clock::now() - std::chrono::milliseconds(1));
  EXPECT_FALSE(late.try_take());
  DialDispatch expired(std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
  EXPECT_EQ(expired.wait(), DialDispatch::kNotTaken);
  EXPECT_FALSE(expired.try_take());  // a late session does not place it
}

// The dialler's one-second hand-over binds the dial only until the session
// holds it: a dial built after that deadline is refused, one the session
// keeps waiting for the other calls' hold is placed however late.
TEST_F(CallControlTest, DialHandOverDeadlineBindsOnlyUntilTheSessionHoldsTheDial) {
  struct Case {
    const char* name;
    bool waits_for_activation;
  } cases[] = {{"built at once", false}, {"kept for activation", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.entries.clear();
    reports_.clear();
    int answer = kCallActivationWait;
    calls_.activation = nullptr;
    if (c.waits_for_activation) calls_.activation = [&](const std::string&, bool) { return answer; };
    CallCommand dial;
    dial.type = 0;
    dial.call_id = "bob";
    dial.dispatch = std::make_shared<DialDispatch>(SteadyClock::now() - 1ms);
    ASSERT_TRUE(run_multi_call_command(context_, flow_, dial, account_, calls_, on_state_, error_)) << error_;
    ASSERT_TRUE(dial.dispatch) << "the dialler's command keeps its dispatch";
    if (!c.waits_for_activation) {
      EXPECT_TRUE(reported(7, 408, "Call setup expired before sending. Please try again."));
      EXPECT_FALSE(find(far_.drain(), 0, "INVITE"));
      calls_.compact();
      EXPECT_TRUE(calls_.empty());
      continue;
    }
    EXPECT_TRUE(reported(2, 0, "Waiting for other calls to be held"));
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_FALSE(calls_.entries[0]->queued_command->dispatch);
    answer = kCallActivationActivate;
    ASSERT_TRUE(run_call_upkeep(context_, flow_, account_, calls_, on_state_, error_)) << error_;
    EXPECT_TRUE(find(far_.drain(), 0, "INVITE"));
    EXPECT_TRUE(reported(2, 0, "Calling"));
  }
}

}  // namespace
}  // namespace quillon::sip
