/*
 * Drives the statistics screen state by hand against a scripted channel whose "callsSnapshot"
 * handler answers from a call list the test sets. Each test sets the statistics, moves a plain
 * number that serves as the sample clock, takes one sample and reads the resulting rows back by
 * section title and label. The handler and the fixture share the call list and the held replies
 * under one mutex. The cases cover rates worked out from two samples, the row formats, a call that
 * leaves the list, and a read that runs past its limit.
 */
#include "ui/calls/screens/call_statistics_screen_state.h"

#include <gtest/gtest.h>

#include <mutex>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using namespace std::chrono_literals;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// A native call list whose statistics the test sets, and a sample clock it moves.
struct StatisticsFixture {
  testing::ScriptedChannel channel;
  std::mutex mutex;
  Value::List calls;
  // While set, the handler holds each reply in stalled instead of answering, so a read stays open
  // until its time limit.
  bool stall = false;
  std::vector<std::unique_ptr<uikit::MethodResult>> stalled;
  int64_t clock = 0;
  int64_t wall = 0;

  StatisticsFixture() {
    channel.table().set_handler("callsSnapshot", [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      if (stall) return stalled.push_back(std::move(r));
      r->success(Value(calls));
    });
  }
  // Members are destroyed in reverse order, so the mutex and the lists the handler uses would go
  // before the channel; the close therefore comes first.
  ~StatisticsFixture() {
    channel.close();
    std::lock_guard lock(mutex);
    stalled.clear();
  }
  // Replaces the whole list with one call "a", the id screen() gives by default. A null Value
  // stands for a call that has no statistics map.
  void set_statistics(Value statistics) {
    std::lock_guard lock(mutex);
    calls = {Value(ValueMap{{"callId", "a"}, {"state", int64_t{3}}, {"statistics", std::move(statistics)}})};
  }
  // The clocks capture the fixture, so it must outlive the screen; the tests declare it first for
  // that reason. Later changes to clock and wall are seen by a screen already made.
  std::unique_ptr<CallStatisticsScreenState> screen(CallSession call = {}, std::chrono::milliseconds limit = 5000ms) {
    if (call.callId.empty()) call.callId = "a";
    call.remote.number = "201";
    CallStatisticsScreenState::Clocks clocks{[this] { return clock; }, [this] { return wall; }};
    // The test takes every sample itself.
    auto s = std::make_unique<CallStatisticsScreenState>(channel.startup(), call, CallStatisticsTimings{1h, limit}, clocks);
    return s;
  }
  // True only when sampled arrived and the refresh made exactly one native call, so a refresh that
  // reads nothing fails the test.
  bool sample(CallStatisticsScreenState& s) {
    const size_t before = channel.table().count("callsSnapshot");
    int changes = 0;
    // Connected before the refresh so that an early signal is not missed, and disconnected before
    // returning because the lambda refers to a local.
    auto c = QObject::connect(&s, &CallStatisticsScreenState::sampled, [&] { ++changes; });
    s.refresh();
    const bool ok = wait_for([&] { return changes > 0; }) && channel.table().count("callsSnapshot") == before + 1;
    QObject::disconnect(c);
    return ok;
  }
};

QString row(const CallStatisticsScreenState& s, const QString& section, const QString& label) {
  for (const auto& sec : s.sections()) {
    if (sec.toMap()["title"] != section) continue;
    for (const auto& r : sec.toMap()["rows"].toList()) {
      if (r.toMap()["label"] == label) return r.toMap()["value"].toString();
    }
  }
  // A marker rather than an empty string, so a missing row can't pass for one with an empty value.
  return "<missing>";
}

TEST(CallStatisticsScreenState, ThroughputComesFromTwoSamplesAndAFallingCounterMeasuresAgain) {
  StatisticsFixture f;
  auto s = f.screen();
  f.set_statistics(Value(ValueMap{{"rxBytes", int64_t{10000}}, {"txBytes", int64_t{4000}}}));
  ASSERT_TRUE(f.sample(*s));
  // A single sample has nothing to be compared with, so there is no rate yet.
  EXPECT_EQ(row(*s, "Data received", "Throughput"), QString::fromUtf8("Measuring\u2026"));
  f.clock = 1000;
  f.set_statistics(Value(ValueMap{{"rxBytes", int64_t{20000}}, {"txBytes", int64_t{4500}}}));
  ASSERT_TRUE(f.sample(*s));
  // 10000 more bytes in 1000 ms is 80000 bits a second; the sent side gains 500 bytes, which is
  // 4000.
  EXPECT_EQ(row(*s, "Data received", "Throughput"), "80.00 kbit/s");
  EXPECT_EQ(row(*s, "Data sent", "Throughput"), "4.00 kbit/s");
  f.clock = 2000;
  f.set_statistics(Value(ValueMap{{"rxBytes", int64_t{500}}, {"txBytes", int64_t{5000}}}));
  ASSERT_TRUE(f.sample(*s));
  // The received counter fell from 20000 to 500, which gives no rate. The sent side is judged on
  // its own: 5000 - 4500 = 500 bytes, again 4.00 kbit/s.
  EXPECT_EQ(row(*s, "Data received", "Throughput"), QString::fromUtf8("Measuring\u2026"));
  EXPECT_EQ(row(*s, "Data sent", "Throughput"), "4.00 kbit/s");
  // No map from the native side: the figures stay, the next rate measures again.
  f.clock = 3000;
  f.set_statistics(Value());
  ASSERT_TRUE(f.sample(*s));
  EXPECT_EQ(row(*s, "Data received", "Total size"), "500 bytes");
  EXPECT_EQ(row(*s, "Data sent", "Throughput"), QString::fromUtf8("Measuring\u2026"));
}

TEST(CallStatisticsScreenState, RowsFormatWhatTheNativeSideSends) {
  StatisticsFixture f;
  CallSession call;
  call.answeredAtMs = 1'000'000;
  // 3725 seconds after the answer, shown as 62 minutes and 5 seconds: the minutes run past 59
  // without turning into hours.
  f.wall = 1'000'000 + 3'725'000;
  auto s = f.screen(call);
  // Both directions have the same counts but different bases: received loss is 5 of 95 + 5
  // (5.00%), sent loss is 5 of 95 (5.26%). The codec is absent and the remote address empty, and
  // both read as waiting, even with a remote port present.
  f.set_statistics(Value(ValueMap{{"sampleRate", int64_t{48000}},
                                  {"rxPackets", int64_t{95}}, {"rxLost", int64_t{5}},
                                  {"txPackets", int64_t{95}}, {"txLost", int64_t{5}},
                                  {"rxJitterMs", 12.5}, {"txJitterMs", Value()}, {"rttMs", Value()},
                                  {"localAddress", "::1"}, {"localPort", int64_t{4000}},
                                  {"remoteAddress", ""}, {"remotePort", int64_t{5000}}, {"encryption", "SRTP"}}));
  ASSERT_TRUE(f.sample(*s));
  struct Case {
    const char* section;
    const char* label;
    const char* value;
  } const kCases[] = {
      {"Call", "Remote peer", "201"},
      {"Call", "Call ID", "a"},
      {"Call", "Duration", "62:05"},
      {"Audio", "Codec", "Waiting for media"},
      {"Audio", "Sample rate", "48000 Hz"},
      {"Audio", "Local RTP", "[::1]:4000"},
      {"Audio", "Remote RTP", "Waiting for media"},
      {"Audio", "Encryption", "SRTP"},
      {"Data received", "Lost", "5 (5.00%)"},
      {"Data received", "Jitter", "12.50 ms"},
      {"Data sent", "Lost", "5 (5.26%)"},
      {"Data sent", "Jitter", "Waiting for RTCP"},
      {"Round trip", "Round-trip time", "Waiting for RTCP"},
  };
  for (const auto& c : kCases) EXPECT_EQ(row(*s, c.section, c.label).toStdString(), c.value) << c.label;

  // Zero packets with zero lost must come out as 0.00% and not as a division by zero, while a null
  // loss means no report yet.
  f.set_statistics(Value(ValueMap{{"rxPackets", int64_t{0}}, {"rxLost", int64_t{0}}, {"txPackets", int64_t{10}},
                                  {"txLost", Value()}}));
  ASSERT_TRUE(f.sample(*s));
  EXPECT_EQ(row(*s, "Data received", "Lost"), "0 (0.00%)");
  EXPECT_EQ(row(*s, "Data sent", "Lost"), "Waiting for RTCP");
  EXPECT_EQ(f.screen()->duration(), "\u2014");  // not answered when the page opened
}

TEST(CallStatisticsScreenState, EndedCallStopsSamplingAndKeepsTheLastFigures) {
  StatisticsFixture f;
  auto s = f.screen();
  f.set_statistics(Value(ValueMap{{"codec", "opus"}}));
  ASSERT_TRUE(f.sample(*s));
  {
    std::lock_guard lock(f.mutex);
    // The read succeeds but "a" is no longer listed, which is what marks the call as ended.
    f.calls = {Value(ValueMap{{"callId", "b"}, {"state", int64_t{3}}})};
  }
  ASSERT_TRUE(f.sample(*s));
  EXPECT_TRUE(s->ended());
  EXPECT_EQ(row(*s, "Audio", "Codec"), "opus");
  s->refresh();
  // Still the two reads from above: a refresh after the end doesn't ask the native side again.
  EXPECT_EQ(f.channel.table().count("callsSnapshot"), 2u);
}

TEST(CallStatisticsScreenState, AStalledReadShowsTheRetryTextUntilAReadSucceeds) {
  StatisticsFixture f;
  // Long enough that only the stalled read runs into it, however loaded the machine.
  auto s = f.screen({}, 3s);
  f.set_statistics(Value(ValueMap{{"codec", "opus"}}));
  f.stall = true;
  s->refresh();
  ASSERT_TRUE(wait_for([&] { return !s->error().isEmpty(); }));
  EXPECT_EQ(s->error(), QString::fromUtf8("Unable to read call statistics. Retrying\u2026"));
  EXPECT_FALSE(s->ended());
  {
    std::lock_guard lock(f.mutex);
    f.stall = false;
    // The late answer of the stalled read changes nothing.
    for (auto& r : f.stalled) r->success(Value(Value::List{}));
    f.stalled.clear();
  }
  ASSERT_TRUE(f.sample(*s));
  EXPECT_TRUE(s->error().isEmpty());
  // An empty list lacks "a" and would have ended the call, so this also shows that the late answer
  // was dropped.
  EXPECT_FALSE(s->ended());
  EXPECT_EQ(row(*s, "Audio", "Codec"), "opus");
}

}  // namespace
}  // namespace quillon::ui
