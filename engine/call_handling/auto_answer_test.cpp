#include "engine/call_handling/auto_answer.h"

#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace quillon::call_handling {
namespace {

class Countdown : public ::testing::Test {
  // Public: the case table reaches in through the fixture.
 public:
  void SetUp() override {
    char pattern[] = "/tmp/qv-auto-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    path_ = root_ + "/app.sqlite3";
    run("CREATE TABLE SIPAccounts (Id INTEGER PRIMARY KEY,ProfileId INTEGER NOT NULL DEFAULT 0,Config INTEGER NOT "
        "NULL DEFAULT 0);"
        "INSERT INTO SIPAccounts VALUES(1,5,0),(2,6,0);"
        "CREATE TABLE CallHandlingSettings(AccountId INTEGER PRIMARY KEY,Settings TEXT NOT NULL);");
    auto_answer(1, R"("autoAnswer":true,"delay":3,"route":"speaker","tone":false)");
    store_ = std::make_unique<Store>(path_);
  }
  void TearDown() override {
    store_.reset();
    std::filesystem::remove_all(root_);
  }
  void run(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  void auto_answer(int64_t account, const std::string& values) {
    run("INSERT OR REPLACE INTO CallHandlingSettings VALUES(" + std::to_string(account) + ",'{" + values +
        ",\"overrides\":[\"autoAnswer\",\"dnd\"]}')");
  }
  static CallView ringing(const std::string& id, int64_t account = 1) { return {id, "bob", account, 1, true, false}; }
  std::string poll(const std::vector<CallView>& calls, int64_t now, bool eligible = true, bool headset = false) {
    return tracker_.poll(*store_, calls, eligible, headset, now);
  }

  std::string root_;
  std::string path_;
  std::unique_ptr<Store> store_;
  AutoAnswerTracker tracker_;
};

TEST_F(Countdown, InstructionOnceWhenTheDelayHasPassed) {
  const std::vector<CallView> one{ringing("c1")};
  EXPECT_EQ(poll(one, 1000), "{}");
  EXPECT_EQ(tracker_.remaining("c1", 1000), 3000);
  EXPECT_EQ(poll(one, 3999), "{}");
  EXPECT_EQ(tracker_.remaining("c1", 3999), 1);
  EXPECT_EQ(tracker_.remaining("c1", 9000), 0);  // never below 0
  EXPECT_EQ(tracker_.remaining("other", 3999), -1);
  EXPECT_EQ(poll(one, 4000), R"({"callId":"c1","route":"speaker","tone":false})");
  EXPECT_EQ(tracker_.remaining("c1", 4000), -1);
  EXPECT_EQ(poll(one, 4250), "{}");
  EXPECT_EQ(poll(one, 9000), "{}");
  // The host confirms before it answers; the ready call stays ready.
  EXPECT_TRUE(tracker_.confirm("c1", one, [] { return true; }, [] { return false; }, *store_));
  EXPECT_TRUE(tracker_.confirm("c1", one, [] { return true; }, [] { return false; }, *store_));
  // Gone from the call table and back under the same id: a new call.
  EXPECT_EQ(poll({}, 9100), "{}");
  EXPECT_FALSE(tracker_.confirm("c1", one, [] { return true; }, [] { return false; }, *store_));

  auto_answer(1, R"("autoAnswer":true,"delay":0,"route":"system")");
  EXPECT_EQ(poll({ringing("c\"2")}, 10), R"({"callId":"c\"2","route":"system","tone":true})");
}

TEST_F(Countdown, WhatCancelsForGood) {
  struct Case {
    const char* name;
    std::function<void(Countdown&)> during;  // between the first poll and the deadline
  } cases[] = {
      {"second call", [](Countdown& t) { EXPECT_EQ(t.poll({ringing("c1"), ringing("c2")}, 2000), "{}"); }},
      {"settings revision",
       [](Countdown& t) {
         t.auto_answer(1, R"("autoAnswer":true,"delay":3,"route":"speaker","tone":true)");
         EXPECT_EQ(t.poll({ringing("c1")}, 2000), "{}");
       }},
      {"not eligible", [](Countdown& t) { EXPECT_EQ(t.poll({ringing("c1")}, 2000, false), "{}"); }},
      {"answered by hand", [](Countdown& t) {
         t.tracker_.cancel("c1");
         EXPECT_EQ(t.tracker_.remaining("c1", 2000), -1);
       }},
      {"no longer ringing", [](Countdown& t) { EXPECT_EQ(t.poll({{"c1", "bob", 1, 3, true, false}}, 2000), "{}"); }},
      {"rules reject", [](Countdown& t) {
         t.run("UPDATE CallHandlingSettings SET Settings=json_set(Settings,'$.dnd',json('true'))");
         EXPECT_EQ(t.poll({ringing("c1")}, 2000), "{}");
       }},
  };
  for (const Case& c : cases) {
    tracker_.clear();
    auto_answer(1, R"("autoAnswer":true,"delay":3,"route":"speaker","tone":false)");
    EXPECT_EQ(poll({ringing("c1")}, 0), "{}") << c.name;
    EXPECT_EQ(tracker_.remaining("c1", 0), 3000) << c.name;
    c.during(*this);
    // The same settings as at the start again: the cancellation stands.
    auto_answer(1, R"("autoAnswer":true,"delay":3,"route":"speaker","tone":false)");
    for (int64_t now : {3000, 5000, 60000}) EXPECT_EQ(poll({ringing("c1")}, now), "{}") << c.name << " " << now;
    EXPECT_EQ(tracker_.remaining("c1", 60000), -1) << c.name;
  }
}

TEST_F(Countdown, CallsThatNeverGetACountdown) {
  auto_answer(2, R"("autoAnswer":true,"delay":0,"route":"headset")");
  struct Case {
    const char* name;
    CallView call;
    bool eligible;
    bool headset;
    bool scheduled;
  } cases[] = {
      {"headset route without headset", ringing("h1", 2), true, false, false},
      {"headset route with headset", ringing("h2", 2), true, true, true},
      {"outgoing", {"o", "bob", 1, 1, false, false}, true, false, false},
      {"observer", {"ob", "bob", 1, 1, true, true}, true, false, false},
      {"no account", ringing("a0", 0), true, false, false},
      {"not eligible", ringing("e", 1), false, false, false},
  };
  for (const Case& c : cases) {
    tracker_.clear();
    const std::string first = poll({c.call}, 0, c.eligible, c.headset);
    const std::string later = poll({c.call}, 5000, true, true);
    EXPECT_EQ(first != "{}" || later != "{}", c.scheduled) << c.name << " " << first << " " << later;
  }
  // headsetOnly: the route does not matter, the headset does.
  auto_answer(1, R"("autoAnswer":true,"delay":0,"route":"speaker","headsetOnly":true)");
  tracker_.clear();
  EXPECT_EQ(poll({ringing("x")}, 0, true, false), "{}");
  tracker_.clear();
  EXPECT_NE(poll({ringing("y")}, 0, true, true), "{}");
  // Off: nothing.
  auto_answer(1, R"("autoAnswer":false,"delay":0)");
  tracker_.clear();
  EXPECT_EQ(poll({ringing("z")}, 0), "{}");
}

TEST_F(Countdown, ConfirmationOnlyForTheReadyCall) {
  auto_answer(1, R"("autoAnswer":true,"delay":0,"route":"headset")");
  const std::vector<CallView> one{ringing("c1")};
  const auto yes = [] { return true; };
  int eligible_asked = 0;
  const auto counted = [&] {
    ++eligible_asked;
    return true;
  };
  ASSERT_NE(poll(one, 0, true, true), "{}");
  EXPECT_FALSE(tracker_.confirm("c9", one, counted, yes, *store_));
  EXPECT_EQ(eligible_asked, 0);  // not the ready call: eligibility is not read
  EXPECT_TRUE(tracker_.confirm("c1", one, counted, yes, *store_));
  EXPECT_EQ(eligible_asked, 1);
  EXPECT_FALSE(tracker_.confirm("c1", {ringing("c1"), ringing("c2")}, yes, yes, *store_));
  // A false answer cancels the call: later confirmations and polls refuse it.
  EXPECT_FALSE(tracker_.confirm("c1", one, yes, yes, *store_));
  EXPECT_EQ(poll(one, 10, true, true), "{}");

  tracker_.clear();
  ASSERT_NE(poll(one, 0, true, true), "{}");
  EXPECT_FALSE(tracker_.confirm("c1", one, yes, [] { return false; }, *store_));  // the headset went away
  tracker_.clear();
  ASSERT_NE(poll(one, 0, true, true), "{}");
  auto_answer(1, R"("autoAnswer":true,"delay":0,"route":"headset","tone":false)");
  EXPECT_FALSE(tracker_.confirm("c1", one, yes, yes, *store_));  // the settings changed
}

}  // namespace
}  // namespace quillon::call_handling
