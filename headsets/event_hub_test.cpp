/*
 * Runs a real hub, with its worker thread, against adapters that record their calls in a journal.
 * A test makes its calls, uses drain to wait for the worker, and then compares the journal or the
 * polled texts. Event ages follow a clock that moves only when a test changes it, while the idle
 * wait runs in real time. The last test needs no hub and checks the JSON texts alone.
 */
#include "headsets/event_hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "headsets/sdk_events.h"
#include "headsets/testing/recording_adapter.h"

namespace headsets {
namespace {

class HubTest : public ::testing::Test {
 protected:
  // The default idle time of a minute keeps the worker's periodic re-apply out of tests that do
  // not look for it.
  HeadsetEventHub::Options options(std::chrono::milliseconds idle = std::chrono::milliseconds(60'000)) {
    HeadsetEventHub::Options o;
    // The hub may read the clock from the test thread and from the worker, hence the atomic.
    o.clock = [this] { return now.load(); };
    o.idle = idle;
    o.factory = testing::recording_adapters(journal);
    return o;
  }
  // Waits until every task posted so far has run.
  static void drain(HeadsetEventHub& hub) {
    std::promise<void> done;
    // Tasks run in the order posted, so once this one runs all earlier ones are done. Capturing
    // the promise by reference works because drain waits for it.
    hub.post([&] { done.set_value(); });
    done.get_future().wait();
  }
  // Copies each text, since the next poll may overwrite the one before.
  static std::vector<std::string> poll_all(HeadsetEventHub& hub) {
    std::vector<std::string> out;
    while (const char* text = hub.poll()) out.emplace_back(text);
    return out;
  }

  std::atomic<int64_t> now{1'000'000'000};
  testing::AdapterJournal journal;
};

TEST_F(HubTest, RunsTasksInOrderAndStartsTheSameAdaptersAgainAfterAStop) {
  HeadsetEventHub hub(options());
  hub.enable_device("jabra:1", 1);  // not started: ignored
  hub.start("/opt/HeadsetSDKs", "J", "Y");
  hub.start("/opt/HeadsetSDKs", "J2", "Y2");  // ignored while started
  hub.enable_device("jabra:1", 1);
  hub.enable_device("jabra:1", 0);
  hub.stop();
  // After a stop, a start counts again and its new folder and ids reach the same adapters.
  hub.start("/other", "J3", "Y3");
  drain(hub);
  EXPECT_EQ(journal.take(), (std::vector<std::string>{
                                "jabra start /opt/HeadsetSDKs J", "yealink start /opt/HeadsetSDKs Y",
                                "jabra enable jabra:1 on", "yealink enable jabra:1 on", "jabra enable jabra:1 off",
                                "yealink enable jabra:1 off", "jabra stop", "yealink stop", "jabra start /other J3",
                                "yealink start /other Y3"}));
  EXPECT_EQ(journal.factory_calls, 1);
}

TEST_F(HubTest, OverflowKeepsTheOverflowEventAndTheNewOne) {
  HeadsetEventHub hub(options());
  // Exactly fills the queue: the event numbered 1023 finds 1023 waiting and still fits. The next
  // one finds 1024 and overflows.
  for (int i = 0; i < 1024; ++i) hub.push_event("{\"n\":" + std::to_string(i) + "}");
  hub.push_event("{\"n\":\"last\"}");
  EXPECT_EQ(poll_all(hub), (std::vector<std::string>{std::string(kOverflowEvent), "{\"n\":\"last\"}"}));
}

// The UI polls only once told: each event that finds the queue empty tells,
// and none of those behind it.
TEST_F(HubTest, AnEventToAnEmptyQueueTellsTheListener) {
  HeadsetEventHub hub(options());
  std::atomic<int> told{0};
  hub.push_event("{\"n\":0}");  // no listener yet
  hub.set_arrival_listener([&] { ++told; });
  hub.push_event("{\"n\":1}");
  EXPECT_EQ(told.load(), 0);  // the queue was not empty
  EXPECT_EQ(poll_all(hub).size(), 2u);
  hub.push_event("{\"n\":2}");
  hub.push_event("{\"n\":3}");
  // Event 2 came to the emptied queue and told; event 3 came behind it and did not.
  EXPECT_EQ(told.load(), 1);
  poll_all(hub);
  hub.set_arrival_listener({});
  // The queue is empty again here, so only the removed listener keeps the count at 1.
  hub.push_event("{\"n\":4}");
  EXPECT_EQ(told.load(), 1);
}

TEST_F(HubTest, DropsActionsOlderThanOneSecondAndKeepsOtherEvents) {
  HeadsetEventHub hub(options());
  hub.push_event(action_event("jabra", "jabra:1", "answer", "c1"));
  hub.push_event(removed_event("jabra:1"));
  hub.push_event(action_event("jabra", "jabra:1", "end", "c1"));
  // The clock starts at 1.0 s, so the first three events carry that time and the mute action 2.5
  // s. Polled at 3.5 s, the answer and end actions are 2.5 s old and dropped; the removed event is
  // as old but is no action.
  now += 1'500'000'000;
  hub.push_event(action_event("jabra", "jabra:1", "mute", "c1"));
  now += 1'000'000'000;  // exactly one second: still delivered
  EXPECT_EQ(poll_all(hub), (std::vector<std::string>{removed_event("jabra:1"),
                                                     action_event("jabra", "jabra:1", "mute", "c1")}));
}

TEST_F(HubTest, PollOnAnEmptyQueueKeepsTheLastTextReadable) {
  HeadsetEventHub hub(options());
  hub.push_event("{\"a\":1}");
  const char* first = hub.poll();
  ASSERT_NE(first, nullptr);
  // This poll finds nothing and so must not touch the text that the first pointer refers to.
  EXPECT_EQ(hub.poll(), nullptr);
  EXPECT_STREQ(first, "{\"a\":1}");
}

TEST_F(HubTest, RefreshGivesResetThenTheAnnouncements) {
  HeadsetEventHub hub(options());
  hub.push_event("{\"old\":1}");
  hub.refresh();  // not started: only the reset
  drain(hub);
  EXPECT_EQ(poll_all(hub), std::vector<std::string>{std::string(kResetEvent)});

  hub.start("/f", "J", "Y");
  // Pushed directly from the test thread, not through a task. It is in the queue before refresh is
  // posted, so the refresh clears it however far the worker has got with start.
  hub.push_event("{\"old\":2}");
  hub.refresh();
  drain(hub);
  EXPECT_EQ(poll_all(hub), (std::vector<std::string>{std::string(kResetEvent),
                                                     device_event("jabra", "jabra:1", "", "", "", 1, 2),
                                                     device_event("yealink", "yealink:1", "", "", "", 1, 2)}));
}

TEST_F(HubTest, StopDiscardsEventsNotFetched) {
  HeadsetEventHub hub(options());
  hub.start("/f", "J", "Y");
  hub.push_event(removed_event("jabra:1"));
  // The event was queued before the stop was posted, so the clearing in the stop task is sure to
  // find it.
  hub.stop();
  drain(hub);
  EXPECT_EQ(hub.poll(), nullptr);
}

TEST_F(HubTest, AThrowingAdapterGivesOneNativeErrorAndTheWorkerGoesOn) {
  HeadsetEventHub hub(options());
  hub.start("/f", "J", "Y");
  journal.throw_on_enable = true;
  hub.enable_device("jabra:1", 1);
  // The worker must be past the throwing call before the flag changes, or the failure might not
  // happen.
  drain(hub);
  journal.throw_on_enable = false;
  hub.enable_device("jabra:1", 1);
  drain(hub);
  // One failed task gives one error event, however many adapters it was meant to reach. The second
  // call succeeds and adds none.
  EXPECT_EQ(poll_all(hub), std::vector<std::string>{std::string(kNativeErrorEvent)});
  auto calls = journal.take();
  EXPECT_EQ(calls.back(), "yealink enable jabra:1 on");
}

TEST_F(HubTest, ReappliesTheCallStateWhenIdleOnlyWhileStarted) {
  HeadsetEventHub hub(options(std::chrono::milliseconds(5)));
  // About ten idle periods of 5 ms pass here, and none may apply anything before a start.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(journal.applies.load(), 0);
  hub.start("/f", "J", "Y");
  // Polls for up to about five seconds instead of sleeping a fixed time, so a slow machine does
  // not fail the test.
  for (int i = 0; i < 5000 && journal.applies.load() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(journal.applies.load(), 4);  // both adapters, at least twice
  hub.stop();
  drain(hub);
  // After the drain the stop has run on the worker, so the count read here is final.
  int after_stop = journal.applies.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(journal.applies.load(), after_stop);
}

TEST_F(HubTest, CallStatesKeepOnlyValidCalls) {
  HeadsetEventHub hub(options());
  hub.start("/f", "J", "Y");
  std::vector<HeadsetCallRecord> many(257, HeadsetCallRecord{"c", 1, 0, 0});
  hub.set_call_state_with_calls(3, "f", "r", many.data(), 257);  // too many: nothing posted
  hub.set_call_state_with_calls(3, "f", "r", nullptr, 2);         // null array: nothing posted
  // Only a and d survive: b has phase 4, c has -1, and the other two have a null and an empty id.
  // The 5 in d's last field counts as muted, as any nonzero value does.
  HeadsetCallRecord records[] = {{"a", 2, 1, 0}, {"b", 4, 0, 0}, {"c", -1, 0, 0},
                                 {nullptr, 1, 0, 0}, {"", 1, 0, 0}, {"d", 3, 0, 5}};
  hub.set_call_state_with_calls(0b1101, "a", nullptr, records, 6);
  // No flags but off hook, and an empty list, which is still posted as a list.
  hub.set_call_state_with_calls(2, nullptr, nullptr, nullptr, 0);
  hub.set_call_state(1, "x", "y");
  // 256 is the largest count accepted. All the records share one id, and none is dropped as a
  // duplicate.
  hub.set_call_state_with_calls(1, "x", "y", many.data(), 256);
  drain(hub);
  std::lock_guard lock(journal.mutex);
  // Each state is recorded once for each adapter, so the four accepted updates begin at indexes 0,
  // 2, 4 and 6.
  ASSERT_EQ(journal.states.size(), 8u);  // four states, two adapters each
  const HeadsetCallState& s = journal.states[0];
  EXPECT_TRUE(s.ringing);
  EXPECT_FALSE(s.off_hook);
  EXPECT_TRUE(s.held);
  EXPECT_TRUE(s.muted);
  EXPECT_EQ(s.focus_call, "a");
  EXPECT_EQ(s.ringing_call, "");
  EXPECT_TRUE(s.has_calls);
  ASSERT_EQ(s.calls.size(), 2u);
  EXPECT_EQ(s.calls[0].id, "a");
  EXPECT_TRUE(s.calls[0].incoming);
  EXPECT_EQ(s.calls[1].id, "d");
  EXPECT_TRUE(s.calls[1].muted);
  EXPECT_TRUE(journal.states[2].has_calls);
  EXPECT_TRUE(journal.states[2].calls.empty());
  // The update without a list must stay distinct from the one with an empty list, though both hold
  // no calls.
  EXPECT_FALSE(journal.states[4].has_calls);
  EXPECT_EQ(journal.states[4].ringing_call, "y");
  EXPECT_EQ(journal.states[6].calls.size(), 256u);
}

TEST(JsonQuote, EscapesControlBytesQuotesAndBackslashesOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abc", "\"abc\""},
      {"a\nb", "\"a\\u000ab\""},
      {"\t", "\"\\u0009\""},
      {"\x1f", "\"\\u001f\""},
      {"say \"hi\" \\ /", "\"say \\\"hi\\\" \\\\ /\""},
      {"\x7f", "\"\x7f\""},
      {"Gr\xc3\xbc\xc3\x9f", "\"Gr\xc3\xbc\xc3\x9f\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_quote(c.in), c.out);
  EXPECT_EQ(status_event("native", "error"), kNativeErrorEvent);
  EXPECT_EQ(device_event("jabra", "jabra:1", "Evolve \"2\"", "p", "s", 2830, 770),
            R"({"type":"device","provider":"jabra","device":"jabra:1","name":"Evolve \"2\"","path":"p","serial":"s","vendorId":2830,"productId":770})");
  // The type has to come first in this text: poll recognises an action by its opening characters,
  // and with another field order actions would no longer expire.
  EXPECT_EQ(action_event("yealink", "yealink:2", "answer", "c1"),
            R"({"type":"action","provider":"yealink","device":"yealink:2","action":"answer","callId":"c1"})");
}

}  // namespace
}  // namespace headsets
