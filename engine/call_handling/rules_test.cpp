#include "engine/call_handling/rules.h"

#include <stdlib.h>
#include <time.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace quillon::call_handling {
namespace {

constexpr int64_t kMinute = 60'000;

// Sets TZ for one test and puts the previous value back.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    if (const char* old = getenv("TZ")) old_ = old;
    set(zone);
  }
  ~LocalZone() { old_.empty() ? (unsetenv("TZ"), tzset()) : set(old_.c_str()); }
  void set(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::string old_;
};

std::tm wall_clock(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  return t;
}

// Milliseconds of a local wall-clock time in the current zone.
int64_t local_ms(int year, int month, int day, int hour, int minute) {
  std::tm t = wall_clock(year, month, day, hour, minute);
  return static_cast<int64_t>(mktime(&t)) * 1000;
}

int64_t utc_ms(int year, int month, int day, int hour, int minute) {
  std::tm t = wall_clock(year, month, day, hour, minute);
  return static_cast<int64_t>(timegm(&t)) * 1000;
}

Rule night_rule() {
  Rule rule;
  rule.allDay = false;
  rule.days = 31;  // Monday to Friday
  rule.start = 1320;
  rule.end = 420;
  return rule;
}

TEST(Rules, WindowAcrossMidnightBelongsToTheDayItBegan) {
  LocalZone zone("Europe/Berlin");
  Policy policy;
  policy.rules.push_back(night_rule());
  const auto never = [] { return false; };
  // December 2026: Monday 14th ... Sunday 20th, Monday 21st.
  struct Case {
    int day, hour, minute;
    bool rejected;
  } cases[] = {
      {15, 23, 30, true},   // Tuesday night
      {15, 6, 59, true},    // Tuesday morning, Monday's window
      {19, 6, 59, true},    // Saturday morning, Friday's window
      {19, 7, 0, false},    // the window has ended
      {14, 6, 59, false},   // Monday morning: Sunday's bit is clear
      {14, 22, 0, true},    // the window opens at its first minute
      {14, 21, 59, false},
      {18, 22, 0, true},    // Friday night
      {19, 22, 0, false},   // Saturday night
      {20, 23, 59, false},  // Sunday night
      {21, 0, 0, false},    // Monday's small hours are Sunday's
      {16, 12, 0, false},   // midday
  };
  for (const Case& c : cases) {
    EXPECT_EQ(policy.rejects(local_ms(2026, 12, c.day, c.hour, c.minute), "bob", never), c.rejected)
        << c.day << " " << c.hour << ":" << c.minute;
  }
  Rule day_window;
  day_window.allDay = false;
  day_window.days = 4;  // Wednesday
  day_window.start = 540;
  day_window.end = 1020;
  Rule all_weekend;
  all_weekend.days = 96;
  all_weekend.start = 0;
  all_weekend.end = 0;
  Rule disabled = all_weekend;
  disabled.enabled = false;
  disabled.days = 127;
  std::tm tm{};
  auto at = [&](int day, int hour, int minute) {
    const time_t when = local_ms(2026, 12, day, hour, minute) / 1000;
    localtime_r(&when, &tm);
    return tm;
  };
  EXPECT_TRUE(day_window.matches(at(16, 9, 0), "x", never));
  EXPECT_FALSE(day_window.matches(at(16, 17, 0), "x", never));
  EXPECT_FALSE(day_window.matches(at(15, 12, 0), "x", never));
  EXPECT_TRUE(all_weekend.matches(at(20, 3, 0), "x", never));
  EXPECT_FALSE(all_weekend.matches(at(21, 3, 0), "x", never));
  EXPECT_FALSE(disabled.matches(at(20, 3, 0), "x", never));
}

TEST(Rules, TheMachinesTimeZoneDecides) {
  Policy policy;
  policy.rules.push_back(night_rule());
  const int64_t instant = utc_ms(2026, 12, 15, 4, 30);  // Tuesday 04:30 UTC
  struct Case {
    const char* zone;
    bool rejected;
  } cases[] = {
      {"Asia/Tokyo", false},        // Tuesday 13:30
      {"America/New_York", true},   // Monday 23:30
      {"UTC", true},                // Tuesday 04:30, Monday's window
      {"Pacific/Kiritimati", false},  // Tuesday 18:30
  };
  for (const Case& c : cases) {
    LocalZone zone(c.zone);
    EXPECT_EQ(policy.rejects(instant, "bob", [] { return false; }), c.rejected) << c.zone;
  }
}

TEST(Rules, DoNotDisturbUntil) {
  const int64_t now = utc_ms(2026, 12, 15, 12, 0);
  struct Case {
    bool dnd;
    int64_t until;
    bool rejected;
  } cases[] = {
      {true, 0, true},
      {true, now - kMinute, false},
      {true, now + kMinute, true},
      {true, now, false},
      {false, 0, false},
  };
  for (const Case& c : cases) {
    Policy policy;
    policy.dnd = c.dnd;
    policy.until = c.until;
    EXPECT_EQ(policy.rejects(now, "bob", [] { return false; }), c.rejected) << c.dnd << " " << c.until;
  }
  // An ended Do Not Disturb still leaves the rules in force.
  Policy ended;
  ended.dnd = true;
  ended.until = now - kMinute;
  Rule always;
  always.days = 127;
  ended.rules.push_back(always);
  EXPECT_TRUE(ended.rejects(now, "bob", [] { return false; }));
}

TEST(Rules, CallersAndTheContactTestOnlyWhenNeeded) {
  std::tm monday{};
  monday.tm_wday = 1;
  Rule rule;
  rule.days = 1;
  int asked = 0;
  const auto contact = [&] {
    ++asked;
    return true;
  };
  EXPECT_TRUE(rule.matches(monday, "x", contact));
  rule.callers = "selected";
  rule.numbers = {"sip:bob@example.com", "+44 20 7946 0000"};
  EXPECT_TRUE(rule.matches(monday, "bob", contact));
  EXPECT_TRUE(rule.matches(monday, "sip:+44(20)7946-0000@gw", contact));
  EXPECT_FALSE(rule.matches(monday, "alice", contact));
  EXPECT_FALSE(rule.matches(monday, "4420794600000", contact));
  EXPECT_EQ(asked, 0);
  rule.callers = "unknown";
  EXPECT_FALSE(rule.matches(monday, "x", contact));
  EXPECT_EQ(asked, 1);
  rule.callers = "nobody";
  EXPECT_FALSE(rule.matches(monday, "x", [] { return false; }));
  std::tm tuesday{};
  tuesday.tm_wday = 2;
  rule.callers = "all";
  EXPECT_FALSE(rule.matches(tuesday, "x", contact));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(numbers_contain({"  sip:+1 (555) 0100@x "}, "+15550100"));
  EXPECT_FALSE(numbers_contain({}, "+15550100"));
}

class StoreRules : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv-rules-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    path_ = root_ + "/app.sqlite3";
    run("CREATE TABLE SIPAccounts (Id INTEGER PRIMARY KEY,ProfileId INTEGER NOT NULL DEFAULT 0,Config INTEGER NOT "
        "NULL DEFAULT 0);"
        "INSERT INTO SIPAccounts VALUES(1,5,0),(2,6,0),(3,7,0),(4,8,1);"
        "CREATE TABLE ProvisionedAccountSettings(ProfileId INTEGER PRIMARY KEY,SettingsJson TEXT NOT NULL);"
        "CREATE TABLE CallHandlingSettings(AccountId INTEGER PRIMARY KEY,Settings TEXT NOT NULL);");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void run(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  // The user's own Do Not Disturb values, in force.
  void own(int64_t account, const std::string& values) {
    run("INSERT OR REPLACE INTO CallHandlingSettings VALUES(" + std::to_string(account) + ",'{" + values +
        ",\"overrides\":[\"dnd\"]}')");
  }
  std::string root_;
  std::string path_;
};

TEST_F(StoreRules, UnknownCallersAgainstContactNumbers) {
  own(1, R"("rules":[{"days":127,"start":0,"end":0,"callers":"unknown"}])");
  const Store store(path_);
  // No contact table: nobody is a contact.
  EXPECT_TRUE(store.rejects(1, "+49301234567"));
  run("CREATE TABLE PersonDetail(Id INTEGER PRIMARY KEY,Detail TEXT NOT NULL,DetailType INTEGER NOT NULL);"
      "INSERT INTO PersonDetail(Detail,DetailType) VALUES('+49 30 1234 567',0),('+1 555 0100',1),('',0),"
      "('carol',0)");
  struct Case {
    const char* caller;
    bool rejected;
  } cases[] = {
      {"sip:+49 30 1234 567@pbx.example.com", false},
      {"+49301234567", false},
      {"49301234567", true},  // without the plus sign it is another number
      {"+49301234568", true},
      {"+15550100", true},  // a type 1 detail is no phone number
      {"carol", false},
      {"", true},  // an empty caller never equals the empty detail
  };
  for (const Case& c : cases) EXPECT_EQ(store.rejects(1, c.caller), c.rejected) << c.caller;
  run("DROP TABLE PersonDetail; CREATE TABLE PersonDetail(Id INTEGER PRIMARY KEY,Other TEXT)");
  try {
    store.rejects(1, "+1");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Call settings database is unavailable.");
  }
}

TEST_F(StoreRules, SelectedCallersAndTheAllAccountsFallback) {
  own(1, R"("rules":[{"days":127,"start":0,"end":0,"callers":"selected","numbers":["sip:bob@example.com"]}])");
  const Store store(path_);
  EXPECT_TRUE(store.rejects(1, "bob"));
  EXPECT_FALSE(store.rejects(1, "alice"));

  own(0, R"("dnd":true)");
  run("INSERT INTO ProvisionedAccountSettings VALUES(6,'{\"callHandlingPolicy\":{\"dnd\":{\"allowOverride\":false}}}'),"
      "(7,'{\"callHandlingPolicy\":{\"dnd\":{\"available\":false}}}')");
  EXPECT_TRUE(store.rejects(1, "alice"));   // overridable: the all-accounts switch applies
  EXPECT_FALSE(store.rejects(2, "alice"));  // the provider forbids overriding
  EXPECT_FALSE(store.rejects(3, "alice"));  // the provider hides Do Not Disturb
  EXPECT_TRUE(store.rejects(0, "alice"));
  try {
    store.rejects(4, "alice");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "SIP account is unavailable.");
  }
}

}  // namespace
}  // namespace quillon::call_handling
