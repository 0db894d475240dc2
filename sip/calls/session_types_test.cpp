#include "sip/calls/session_types.h"

#include <gtest/gtest.h>

#include <thread>

namespace quillon::sip {
namespace {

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

TEST(CallCommand, CopiesShareOnlyTheDispatch) {
  CallCommand a;
  a.type = 0;
  a.call_id = "1001";
  a.dispatch = std::make_shared<DialDispatch>();
  CallCommand b = a;
  b.call_id = "1002";
  EXPECT_EQ(a.call_id, "1001");
  EXPECT_EQ(a.dispatch, b.dispatch);
}

}  // namespace
}  // namespace quillon::sip
