/*
 * Checks the splitting of dialled text with a table of cases, and the controller against a
 * scripted call. The fixture answers phase lookups and sends inline, so the delays come from the
 * controller's own timers, shortened to 100 ms for a comma and 5 ms for a check. Tests change the
 * phase map while a run is polling and then wait for the recorded digits, the flags or the change
 * count to follow.
 */
#include "ui/calls/post_dial.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using namespace std::chrono_literals;

// Text whose head is no phone number, such as "bob,12", comes back whole with no digits, and blank
// text is an empty number, not an error.
TEST(PostDialNumber, SplitsTheDialPartFromTheDigits) {
  struct Case {
    const char* text;
    const char* number;
    const char* digits;
  } const kCases[] = {
      {"5550100,,1234#", "5550100", ",,1234#"},
      {" 5550100 , 12 ", "5550100", ",12"},
      {"5550100;1234", "5550100", ";1234"},
      {"+1 (555) 010-0100,abcd", "+1 (555) 010-0100", ",ABCD"},
      {"5550100", "5550100", ""},
      {"sip:bob@pbx.example;transport=tcp", "sip:bob@pbx.example;transport=tcp", ""},
      {"bob,12", "bob,12", ""},
      {"   ", "", ""},
  };
  for (const auto& c : kCases) {
    const auto r = PostDialNumber::parse(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value().number, c.number) << c.text;
    EXPECT_EQ(r.value().digits, c.digits) << c.text;
  }
  // Three ways to fail: "x" is raised to "X", which is no tone; "-" is accepted before the
  // separator but not after it; "E" lies just past the last tone letter, "D".
  for (const char* bad : {"5550100,12x", "5550100;1-2", "5550100,E"}) {
    const auto r = PostDialNumber::parse(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().message, "Use digits, *, #, commas or semicolons after the phone number.");
  }
}

// A call whose phase the test sets, and the digits sent to it.
struct Fixture {
  // A call id missing here is reported as ended, so erasing an entry ends that call.
  std::map<std::string, CallPhase> phases;
  std::vector<std::pair<std::string, qint64>> sent;  // digit, ms since start
  bool send_fails = false;
  int changes = 0;
  QElapsedTimer clock;
  // Declared after the members its callbacks use, so it is built after them and destroyed before
  // them.
  PostDialController controller{
      [this](const std::string& id, std::function<void(Result<CallPhase>)> done) {
        const auto it = phases.find(id);
        done(it == phases.end() ? CallPhase::kEnded : it->second);
      },
      [this](const std::string&, const std::string& digits, std::function<void(Status)> done) {
        if (send_fails) return done(AppError::platform("call_failed", "no"));
        sent.emplace_back(digits, clock.elapsed());
        done(Ok{});
      },
      PostDialTimings{100ms, 5ms}};
  Fixture() {
    clock.start();
    QObject::connect(&controller, &PostDialController::postDialChanged, [this] { ++changes; });
  }
  // Joins the digits of all calls in sending order, so a "3" sent on c2 after "12" on c1 reads
  // "123".
  std::string digits() const {
    std::string out;
    for (const auto& [d, at] : sent) out += d;
    return out;
  }
};

TEST(PostDialController, WaitsForTheAnswerThenPausesAtEachComma) {
  Fixture f;
  f.phases["c1"] = CallPhase::kConnecting;
  f.controller.start("c1", ",,12a#");
  QElapsedTimer connected;
  // The predicate stays false, so this just lets time pass for several 5 ms checks.
  testing::wait_for([] { return false; }, 50);
  EXPECT_TRUE(f.sent.empty());
  f.phases["c1"] = CallPhase::kConnected;
  connected.start();
  ASSERT_TRUE(testing::wait_for([&] { return f.sent.size() == 4; }));
  // Two commas at 100 ms each, counted from the moment the phase became connected.
  EXPECT_GE(connected.elapsed(), 200);  // two commas
  // The "a" stays lower case because parse() does the raising, and the controller sends what it
  // was given.
  EXPECT_EQ(f.digits(), "12a#");
  for (size_t i = 1; i < f.sent.size(); ++i) EXPECT_GE(f.sent[i].second - f.sent[i - 1].second, 5);
  // Commas and sent digits emit nothing, so the one change is the removal at the end.
  ASSERT_TRUE(testing::wait_for([&] { return f.changes == 1; }));  // the finished run is removed
  EXPECT_FALSE(f.controller.isWaitingForPostDial("c1"));
}

TEST(PostDialController, StopsAtASemicolonUntilContinued) {
  Fixture f;
  f.phases["c1"] = CallPhase::kConnected;
  f.controller.start("c1", "1;2");
  ASSERT_TRUE(testing::wait_for([&] { return f.controller.isWaitingForPostDial("c1"); }));
  // Room for about a dozen checks, in which a run that ignored the semicolon would have sent the
  // "2".
  testing::wait_for([] { return false; }, 60);
  EXPECT_EQ(f.digits(), "1");
  f.controller.continuePostDial("c1");
  ASSERT_TRUE(testing::wait_for([&] { return f.digits() == "12"; }));

  // A trailing semicolon leaves nothing to continue.
  f.phases["c2"] = CallPhase::kConnected;
  f.controller.start("c2", "3;");
  ASSERT_TRUE(testing::wait_for([&] { return f.digits() == "123"; }));
  ASSERT_TRUE(testing::wait_for([&] { return !f.controller.isWaitingForPostDial("c2"); }));
}

// Three ways a run can stall or stop: a held call keeps it polling, an ended call removes it
// without marking a failure, and a refused digit leaves it in place, marked failed, until it is
// cancelled.
TEST(PostDialController, HoldPausesEndDropsAndFailureSticks) {
  Fixture f;
  f.phases["c1"] = CallPhase::kHeld;
  f.controller.start("c1", "12");
  testing::wait_for([] { return false; }, 50);
  EXPECT_TRUE(f.sent.empty());
  f.phases["c1"] = CallPhase::kConnected;
  ASSERT_TRUE(testing::wait_for([&] { return f.digits() == "12"; }));

  f.phases["c2"] = CallPhase::kRinging;
  f.controller.start("c2", ";5");
  f.phases.erase("c2");  // no longer listed: ended
  const int before = f.changes;
  ASSERT_TRUE(testing::wait_for([&] { return f.changes > before; }));
  EXPECT_FALSE(f.controller.postDialFailed("c2"));

  f.send_fails = true;
  f.phases["c3"] = CallPhase::kConnected;
  f.controller.start("c3", "78");
  ASSERT_TRUE(testing::wait_for([&] { return f.controller.postDialFailed("c3"); }));
  f.controller.cancelPostDial("c3");
  EXPECT_FALSE(f.controller.postDialFailed("c3"));
}

TEST(PostDialController, ANewRunReplacesTheOld) {
  Fixture f;
  f.phases["c1"] = CallPhase::kConnecting;
  f.controller.start("c1", "1");
  f.controller.start("c1", "9");
  f.phases["c1"] = CallPhase::kConnected;
  ASSERT_TRUE(testing::wait_for([&] { return !f.sent.empty(); }));
  // Leaves the replaced run time for more checks, so a stray "1" would show up in the digits.
  testing::wait_for([] { return false; }, 40);
  EXPECT_EQ(f.digits(), "9");
}

}  // namespace
}  // namespace quillon::ui
