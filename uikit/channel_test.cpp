/*
 * Runs a UI end and a native end joined by one messenger, with the test body on the GUI thread and
 * the native handlers on a host thread. A test installs a handler, sends numbered calls through
 * call() and waits for the matching slots of replies_ to fill. Between them the tests cover thread
 * placement, reply matching, results and channels that go away early, and reuse of replies under a
 * change counter. Replies are recorded on the GUI thread, so replies_ and order_ need no lock;
 * locals shared with another thread lean on a mutex, an atomic or a reply already received.
 */
#include "uikit/channel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

#include <gtest/gtest.h>

#include "uikit/testing/host_thread.h"

namespace quillon::uikit {
namespace {

using testing::HostThread;
using testing::wait_until;

// The two ends as the program has them: the UI end on this (GUI) thread, the
// native end and its channel on a host thread.
class ChannelTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so messenger_ has to stay above ui_ for UiEnd to
  // receive a finished messenger.
  ChannelTest() : messenger_(Messenger::create()), ui_(std::make_unique<UiEnd>(messenger_)) {
    // Built inside run() so that the native end and its channel come to life on the host thread,
    // where the tests then expect handlers and native reply callbacks to run.
    host_.run([&] {
      native_ = std::make_unique<NativeEnd>(messenger_);
      native_channel_ = std::make_unique<NativeChannel>(*native_, kStartupChannel);
    });
    ui_channel_ = std::make_unique<UiChannel>(*ui_, kStartupChannel);
  }

  // Each channel was built from a reference to its end, so the channel goes first. The native pair
  // is destroyed on the thread that made it. A test that has already reset the pair can still pass
  // through here, since resetting an empty unique_ptr does nothing.
  ~ChannelTest() override {
    ui_channel_.reset();
    host_.run([&] {
      native_channel_.reset();
      native_.reset();
    });
    ui_.reset();
  }

  // Installed on the host thread.
  void set_native_handler(MethodHandler handler) {
    // handler is captured by reference and moved from on the host thread, so the lambda has to be
    // finished before this method returns. A later call replaces the handler, as the reuse test
    // does halfway through.
    host_.run([&] { native_channel_->set_method_call_handler(std::move(handler)); });
  }

  // Calls from the UI; each reply lands in replies_ under its call's number.
  int call(const std::string& method, Value arguments = {}) {
    // The size before the push is both the new slot's index and the call's number: the first call
    // gets 0, the second 1.
    const int n = static_cast<int>(replies_.size());
    replies_.emplace_back();
    // The callback keeps the index and not a reference to the slot, because a later call() can
    // grow replies_ and move its elements.
    ui_channel_->invoke_method(method, std::move(arguments), [this, n](const UiReply& reply) {
      EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
      EXPECT_FALSE(replies_[n].has_value()) << "a second reply";
      replies_[n] = reply;
      order_.push_back(n);
    });
    return n;
  }

  // False means the slot is still empty. Dereferencing it would then be undefined, so tests assert
  // on this before they read replies_[n].
  bool wait_reply(int n) {
    return wait_until([&] { return replies_[n].has_value(); });
  }

  // A round trip through both threads: every packet posted before it has
  // been handled once it returns.
  void round_trip() {
    // This is an ordinary call: it takes a slot in replies_ and, once answered, an entry in
    // order_. A handler installed by a test therefore has to answer roundTrip too, or the wait
    // fails.
    const int n = call("roundTrip");
    ASSERT_TRUE(wait_reply(n));
  }

  std::shared_ptr<Messenger> messenger_;
  std::unique_ptr<UiEnd> ui_;
  HostThread host_;
  std::unique_ptr<NativeEnd> native_;
  std::unique_ptr<NativeChannel> native_channel_;
  std::unique_ptr<UiChannel> ui_channel_;
  std::vector<std::optional<UiReply>> replies_;
  // Call numbers in the order their replies arrived: {1, 0} means the second call was answered
  // first.
  std::vector<int> order_;
};

// The handler writes handler_thread and seen on the host thread and answers last, so the test may
// read both once the reply is in.
TEST_F(ChannelTest, HandlerRunsOnTheHostThreadAndTheReplyOnTheGuiThread) {
  QThread* handler_thread = nullptr;
  MethodCall seen;
  set_native_handler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    handler_thread = QThread::currentThread();
    seen = call;
    result->success(Value(ValueMap{{"echo", call.arguments}}));
  });
  const int n = call("dial", Value(ValueMap{{"number", "tel:1"}, {"video", false}}));
  // The call returns at once: nothing has been answered yet.
  EXPECT_FALSE(replies_[n].has_value());
  ASSERT_TRUE(wait_reply(n));
  EXPECT_EQ(handler_thread, host_.thread());
  EXPECT_EQ(seen.method, "dial");
  EXPECT_EQ(seen.arguments, Value(ValueMap{{"number", "tel:1"}, {"video", false}}));
  ASSERT_EQ(replies_[n]->kind, UiReply::Kind::kSuccess);
  EXPECT_EQ(replies_[n]->result, Value(ValueMap{{"echo", Value(ValueMap{{"number", "tel:1"}, {"video", false}})}}));
}

// Both results are held until the second call is in, then answered backwards. A is call 0 and B is
// call 1, so order_ must read {1, 0} while each slot still carries its own call's letter.
TEST_F(ChannelTest, RepliesComeInAnyOrderAndMatchTheirCalls) {
  std::map<std::string, std::unique_ptr<MethodResult>> held;
  set_native_handler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    held[call.method] = std::move(result);
    if (held.size() < 2) return;
    // B before A. The map is done with before the replies leave.
    auto b = std::move(held["B"]);
    auto a = std::move(held["A"]);
    held.clear();
    b->success("b");
    a->success("a");
  });
  const int a = call("A");
  const int b = call("B");
  ASSERT_TRUE(wait_reply(a) && wait_reply(b));
  EXPECT_EQ(order_, (std::vector<int>{b, a}));
  EXPECT_EQ(replies_[a]->result, Value("a"));
  EXPECT_EQ(replies_[b]->result, Value("b"));
}

// Three calls are answered in three ways: by a timer on the host thread, by a separate thread and
// by the handler itself. A call stays open when its handler returns, because the answer belongs to
// the MethodResult, which may outlive the handler.
TEST_F(ChannelTest, ResultsMayBeAnsweredLaterFromATimerOrAJobThread) {
  std::thread job;
  set_native_handler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method == "late") {
      // A raw pointer keeps the timer's lambda copyable, which a captured unique_ptr would not.
      // The lambda now owns the result and deletes it after answering.
      auto* held = result.release();
      QTimer::singleShot(2000, Qt::PreciseTimer, [held] {
        held->success("late");
        delete held;
      });
    } else if (call.method == "job") {
      job = std::thread([result = std::move(result)]() mutable { result->success(Value(int64_t{42})); });
    } else {
      result->success("now");
    }
  });
  QElapsedTimer clock;
  // Started before the late call is sent, so the elapsed time covers the timer's whole 2000 ms and
  // the lower bound below can hold.
  clock.start();
  const int late = call("late");
  const int job_call = call("job");
  const int now = call("now");
  // The "job" call is handled before the "now" call, so once the latter's reply is here the
  // handler has stored the thread in job, and the join at the end has a thread to wait for.
  ASSERT_TRUE(wait_reply(job_call) && wait_reply(now));
  // Neither waited for the late one.
  EXPECT_FALSE(replies_[late].has_value());
  ASSERT_TRUE(wait_reply(late));
  EXPECT_GE(clock.elapsed(), 2000);
  EXPECT_EQ(replies_[late]->result, Value("late"));
  EXPECT_EQ(replies_[job_call]->result, Value(int64_t{42}));
  EXPECT_EQ(order_.back(), late);
  job.join();
}

TEST_F(ChannelTest, AResultDestroyedUnansweredSendsNothingAndIsDroppedAtClose) {
  set_native_handler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method != "dropped") result->success();
  });
  // Once the local pointer is reset, the callback holds the last reference, so watch expires when
  // the callback itself is destroyed. This tells a callback that was dropped from one that is
  // merely still waiting.
  auto sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watch = sentinel;
  bool ran = false;
  ui_channel_->invoke_method("dropped", {}, [&ran, sentinel](const UiReply&) { ran = true; });
  sentinel.reset();
  round_trip();
  EXPECT_FALSE(ran);
  // The one left is "dropped"; roundTrip has had its answer.
  EXPECT_EQ(ui_->pending_calls(), 1u);
  EXPECT_FALSE(watch.expired());
  // Closing the messenger drops the call unrun, and its handler with it.
  messenger_->close();
  ASSERT_TRUE(wait_until([&] { return ui_->pending_calls() == 0; }));
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(ran);
  // Nothing is carried any more.
  const int after = call("afterClose");
  // There is no reply to wait for, so a fixed number of event passes gives a stray one the chance
  // to show up.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(replies_[after].has_value());
  EXPECT_EQ(ui_->pending_calls(), 0u);
}

TEST_F(ChannelTest, ASecondAnswerIsIgnored) {
#ifndef NDEBUG
  GTEST_SKIP() << "a second answer asserts in debug builds";
#endif
  set_native_handler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    result->success(Value(int32_t{1}));
    if (call.method == "twice") {
      result->success(Value(int32_t{2}));
      result->error("late_error");
    }
    EXPECT_TRUE(result->answered());
  });
  const int n = call("twice");
  ASSERT_TRUE(wait_reply(n));
  // A further reply to "twice" would have been posted ahead of this round trip's own and so would
  // be here by now. That leaves two entries in order_: one for "twice" and one for roundTrip.
  round_trip();
  EXPECT_EQ(replies_[n]->result, Value(int32_t{1}));
  EXPECT_EQ(order_.size(), 2u);
}

// Two causes share kMissingHandler and differ in reason: a handler that answers not_implemented(),
// and a channel nobody handles. The fixture's native side has just the startup channel, so the
// call on kHeadsetChannel takes the second path.
TEST_F(ChannelTest, MissingHandlerAndNotImplementedBothReadAsMissingHandler) {
  set_native_handler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method == "firstFrame") return result->not_implemented();
    if (call.method == "fails") return result->error("reset_in_progress", "App reset is in progress.");
    if (call.method == "bare") return result->error("bare_error");
    result->success();
  });
  UiChannel other(*ui_, kHeadsetChannel);
  const int not_implemented = call("firstFrame");
  const int fails = call("fails");
  const int bare = call("bare");
  const int nothing = call("nothing");
  std::optional<UiReply> no_handler;
  other.invoke_method("headsetState", {}, [&](const UiReply& reply) { no_handler = reply; });
  ASSERT_TRUE(wait_reply(not_implemented) && wait_reply(fails) && wait_reply(bare) && wait_reply(nothing));
  ASSERT_TRUE(wait_until([&] { return no_handler.has_value(); }));

  EXPECT_EQ(replies_[not_implemented]->kind, UiReply::Kind::kMissingHandler);
  EXPECT_EQ(replies_[not_implemented]->reason, UiReply::MissingReason::kNotImplemented);
  EXPECT_EQ(no_handler->kind, UiReply::Kind::kMissingHandler);
  EXPECT_EQ(no_handler->reason, UiReply::MissingReason::kNoHandler);

  ASSERT_EQ(replies_[fails]->kind, UiReply::Kind::kPlatformError);
  EXPECT_EQ(replies_[fails]->code, "reset_in_progress");
  EXPECT_EQ(replies_[fails]->message, "App reset is in progress.");
  EXPECT_TRUE(replies_[fails]->details.is_null());
  ASSERT_EQ(replies_[bare]->kind, UiReply::Kind::kPlatformError);
  // An error sent without a message must arrive with the optional empty, not as an empty string.
  EXPECT_FALSE(replies_[bare]->message.has_value());
  // Success without a value arrives as null.
  ASSERT_EQ(replies_[nothing]->kind, UiReply::Kind::kSuccess);
  EXPECT_TRUE(replies_[nothing]->result.is_null());

  // With no native end at all, calls still get their answer.
  host_.run([&] {
    native_channel_.reset();
    native_.reset();
  });
  const int no_end = call("uiSnapshot");
  ASSERT_TRUE(wait_reply(no_end));
  EXPECT_EQ(replies_[no_end]->kind, UiReply::Kind::kMissingHandler);
  EXPECT_EQ(replies_[no_end]->reason, UiReply::MissingReason::kNoHandler);
}

// The same call goes out twice, first without a reply callback and then with one. The UI handler
// answers both, but just the second answer travels back.
TEST_F(ChannelTest, NativeToUiCallsWithAndWithoutAResultHandler) {
  std::vector<MethodCall> seen;
  std::vector<bool> wanted;
  ui_channel_->set_method_call_handler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    seen.push_back(call);
    wanted.push_back(result->reply_wanted());
    // The answer is the running count, so the single native reply must hold 2; the first call's
    // answer was 1.
    result->success(Value(int32_t{static_cast<int32_t>(seen.size())}));
  });
  std::mutex mutex;
  std::vector<MethodReply> native_replies;
  std::vector<QThread*> reply_threads;
  auto on_reply = [&](const MethodReply& reply) {
    // Replies are stored on the host thread while the test polls from the GUI thread, so both
    // sides take the mutex.
    std::lock_guard lock(mutex);
    native_replies.push_back(reply);
    reply_threads.push_back(QThread::currentThread());
  };
  const Value calls(Value::List{Value(ValueMap{{"id", "c1"}, {"state", "ringing"}})});
  host_.run([&] {
    native_channel_->invoke_method("callsChanged", calls);
    native_channel_->invoke_method("callsChanged", calls, on_reply);
  });
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(mutex);
    return native_replies.size() == 1;
  }));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "callsChanged");
  EXPECT_EQ(seen[0].arguments, calls);
  EXPECT_EQ(wanted, (std::vector<bool>{false, true}));
  std::lock_guard lock(mutex);
  EXPECT_EQ(native_replies[0], MethodReply::success(Value(int32_t{2})));
  EXPECT_EQ(reply_threads[0], host_.thread());
}

// The native side sends pairs, i with a callback and then -i without one. Ten handled calls are
// the pairs for i = 0 to 4, so replies 0 to 4 succeed and 5 to 99 read as not implemented.
TEST_F(ChannelTest, AUiHandlerRemovedMidStreamDropsTheRestAndAnswersNotImplemented) {
  int handled = 0;
  ui_channel_->set_method_call_handler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
    result->success();
    if (++handled == 10) ui_channel_->set_method_call_handler({});
  });
  std::mutex mutex;
  std::vector<MethodReply> native_replies;
  host_.run([&] {
    for (int i = 0; i < 100; ++i) {
      native_channel_->invoke_method("callsChanged", Value(int32_t{i}), [&](const MethodReply& reply) {
        std::lock_guard lock(mutex);
        native_replies.push_back(reply);
      });
      // Calls that want no answer are simply dropped.
      native_channel_->invoke_method("callsChanged", Value(int32_t{-i}));
    }
  });
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(mutex);
    return native_replies.size() == 100;
  }));
  // The handler saw 5 wanted and 5 unwanted calls before it went.
  EXPECT_EQ(handled, 10);
  std::lock_guard lock(mutex);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(native_replies[i].kind,
              i < 5 ? MethodReply::Kind::kSuccess : MethodReply::Kind::kNotImplemented) << i;
  }
}

// The calling channel is destroyed while its result is still held on the native side. The late
// answer must neither run the callback nor leave the call counted as pending.
TEST_F(ChannelTest, AReplyWhoseCallerIsGoneIsDropped) {
  std::unique_ptr<MethodResult> held;
  set_native_handler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method == "slow") {
      held = std::move(result);
    } else {
      result->success();
    }
  });
  bool ran = false;
  {
    UiChannel short_lived(*ui_, kStartupChannel);
    short_lived.invoke_method("slow", {}, [&](const UiReply&) { ran = true; });
    // Ensures the host thread has handled "slow" and filled held; without it held could still be
    // empty when it is dereferenced below.
    round_trip();
  }
  host_.run([&] { held->success("too late"); });
  round_trip();
  EXPECT_FALSE(ran);
  EXPECT_EQ(ui_->pending_calls(), 0u);
}

// answered counts the calls that reached the native handler, so a poll that leaves it unchanged
// was served from an earlier reply. Here that takes a registered counter that has not moved, a
// call without arguments and an earlier success.
TEST_F(ChannelTest, AReplyIsReusedUntilTheNativeCounterMovesEvenMidCall) {
  auto counter = std::make_shared<Messenger::ChangeCounter>(0);
  messenger_->set_change_counter(kStartupChannel, "state", counter);
  std::atomic<int> answered{0};
  std::atomic<int> state{1};
  // "moving" changes the state while its own call is answered.
  set_native_handler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    ++answered;
    const int now = state.load();
    if (call.method == "state" && call.arguments == Value("moving")) {
      // State first, then counter, so that the new count does not stand for the old state. With
      // state 2 this call answers 2 and leaves 3 behind for the next poll.
      state = now + 1;
      counter->fetch_add(1);
    }
    result->success(Value(int32_t{now}));
  });
  auto poll = [&] {
    const int n = call("state");
    EXPECT_TRUE(wait_reply(n));
    return replies_[n]->result;
  };
  EXPECT_EQ(poll(), Value(int32_t{1}));
  EXPECT_EQ(poll(), Value(int32_t{1}));
  EXPECT_EQ(poll(), Value(int32_t{1}));
  // The first poll crossed and the other two were reused, hence 1 and 2.
  EXPECT_EQ(answered.load(), 1);
  EXPECT_EQ(ui_channel_->reused_replies(), 2u);

  // A change between two polls is seen by the next one.
  state = 2;
  counter->fetch_add(1);
  EXPECT_EQ(poll(), Value(int32_t{2}));
  EXPECT_EQ(answered.load(), 2);

  // A call with arguments always crosses; the state moved while it was
  // answered, so the next poll crosses too.
  const int moving = call("state", Value("moving"));
  ASSERT_TRUE(wait_reply(moving));
  EXPECT_EQ(answered.load(), 3);
  EXPECT_EQ(poll(), Value(int32_t{3}));
  EXPECT_EQ(answered.load(), 4);
  EXPECT_EQ(poll(), Value(int32_t{3}));
  EXPECT_EQ(answered.load(), 4);

  // An error is never reused, and a method without a counter always crosses.
  set_native_handler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
    ++answered;
    result->error("busy", "Busy.");
  });
  // Makes the stored 3 out of date. Both polls then reach the error handler and take answered from
  // 4 to 6.
  counter->fetch_add(1);
  poll();
  poll();
  EXPECT_EQ(answered.load(), 6);
  call("other");
  call("other");
  // Ensures both "other" calls have been handled before the count is read. It adds one itself, so
  // the three calls take answered from 6 to 9.
  round_trip();
  EXPECT_EQ(answered.load(), 9);

  // Without its counter the method crosses again.
  messenger_->set_change_counter(kStartupChannel, "state", nullptr);
  poll();
  EXPECT_EQ(answered.load(), 10);
}

// A reused reply is not delivered inside invoke_method(): the slot is empty right after the call
// and fills once events run. A channel can therefore be destroyed with a reused reply on its way,
// and the callback must then stay unrun.
TEST_F(ChannelTest, AReusedReplyStillArrivesLaterAndNotAfterItsChannelIsGone) {
  auto counter = std::make_shared<Messenger::ChangeCounter>(0);
  messenger_->set_change_counter(kStartupChannel, "state", counter);
  set_native_handler([](const MethodCall&, std::unique_ptr<MethodResult> result) { result->success("s"); });
  ASSERT_TRUE(wait_reply(call("state")));
  const int n = call("state");
  EXPECT_FALSE(replies_[n].has_value());
  ASSERT_TRUE(wait_reply(n));
  EXPECT_EQ(replies_[n]->result, Value("s"));

  bool ran = false;
  {
    UiChannel short_lived(*ui_, kStartupChannel);
    short_lived.invoke_method("state", {}, [](const UiReply&) {});
    // Lets the first reply arrive so that the second call has something to reuse. The count of 1
    // below shows that the first call was no reuse, although ui_channel_ had already received a
    // reply to the same method.
    round_trip();
    short_lived.invoke_method("state", {}, [&](const UiReply&) { ran = true; });
    EXPECT_EQ(short_lived.reused_replies(), 1u);
  }
  round_trip();
  EXPECT_FALSE(ran);
}

// Calls are numbered from 0 and carry their number as the argument, so at the end replies_[i] must
// hold i, whichever thread answered it.
TEST_F(ChannelTest, TenThousandCallsInFlight) {
  constexpr int kCalls = 10000;
  // Odd calls are answered by a worker thread, even ones at once.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::unique_ptr<MethodResult>> queue;
  std::deque<int32_t> values;
  bool stop = false;
  std::thread worker([&] {
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [&] { return stop || !queue.empty(); });
      // The wait ends with an empty queue only when stop is set, so the worker answers what is
      // still queued before it leaves.
      if (queue.empty()) return;
      // queue and values are pushed and popped together under the mutex, so their fronts belong to
      // the same call.
      auto result = std::move(queue.front());
      const int32_t value = values.front();
      queue.pop_front();
      values.pop_front();
      // Answering without the lock lets the host thread go on queueing in the meantime.
      lock.unlock();
      result->success(Value(value));
      lock.lock();
    }
  });
  set_native_handler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    const int32_t value = call.arguments.as_int32();
    if (value % 2 == 0) return result->success(Value(value));
    std::lock_guard lock(mutex);
    queue.push_back(std::move(result));
    values.push_back(value);
    wake.notify_one();
  });
  for (int i = 0; i < kCalls; ++i) call("echo", Value(int32_t{i}));
  // Kept in a variable and asserted later, because a failed ASSERT returns at once and destroying
  // a std::thread that was not joined terminates the program.
  const bool all = wait_until([&] { return order_.size() == static_cast<size_t>(kCalls); }, 120000);
  {
    std::lock_guard lock(mutex);
    stop = true;
    wake.notify_one();
  }
  worker.join();
  ASSERT_TRUE(all) << order_.size();
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_EQ(replies_[i]->result, Value(int32_t{i})) << i;
  }
  EXPECT_EQ(ui_->pending_calls(), 0u);
}

}  // namespace
}  // namespace quillon::uikit
