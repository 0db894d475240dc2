#include "engine/call_handling/settings_store.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/call_handling/caller_number.h"

namespace quillon::call_handling {
namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv-ch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    path_ = root_ + "/app.sqlite3";
    run("CREATE TABLE SIPAccounts (Id INTEGER PRIMARY KEY,ProfileId INTEGER NOT NULL DEFAULT 0,Config INTEGER NOT "
        "NULL DEFAULT 0);"
        "INSERT INTO SIPAccounts VALUES(1,5,0),(2,6,0),(3,7,1);"
        "CREATE TABLE ProvisionedAccountSettings(ProfileId INTEGER PRIMARY KEY,SettingsJson TEXT NOT NULL);");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void run(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  void provision(int profile, const std::string& policy) {
    run("INSERT OR REPLACE INTO ProvisionedAccountSettings VALUES(" + std::to_string(profile) +
        ",'{\"callHandlingPolicy\":" + policy + "}')");
  }
  static std::string error_of(const std::function<void()>& action) {
    try {
      action();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
  std::string root_;
  std::string path_;
};

TEST_F(SettingsStoreTest, DefaultAccountSettings) {
  Store store(path_);
  const AccountSettings settings = store.load_account_settings(1, true);
  EXPECT_TRUE(settings.dnd.available && settings.dnd.allowOverride && !settings.dnd.overridden);
  EXPECT_EQ(settings.to_json(store.db()),
            R"({"version":1,"dnd":false,"until":0,"rules":[],"autoAnswer":false,"delay":3,"route":"system",)"
            R"("headsetOnly":false,"tone":true,"revision":")" +
                settings.revision +
                R"(","management":{"dnd":{"managed":false,"available":true,"allowOverride":true,"overridden":false},)"
                R"("autoAnswer":{"managed":false,"available":true,"allowOverride":true,"overridden":false}}})");
  EXPECT_EQ(error_of([&] { store.load_account_settings(3, false); }), "SIP account is unavailable.");
  EXPECT_EQ(error_of([] { Store missing("/nonexistent/dir/db"); }), "Call settings are unavailable.");
}

TEST_F(SettingsStoreTest, RefusesInvalidValues) {
  const char* kInvalid[] = {
      R"({"delay":31})",
      R"({"route":"car"})",
      R"({"rules":[{"days":0,"start":0,"end":10}]})",
      R"({"rules":[{"days":1,"start":5,"end":5,"allDay":false}]})",
      R"({"rules":[{"days":1,"end":10}]})",
      R"({"rules":[{"days":1,"start":0,"end":1,"callers":"selected"}]})",
      R"({"rules":[{"days":1,"start":0,"end":1,"numbers":["12\n3"]}]})",
      R"({"rules":[{"days":1,"start":0,"end":1,"numbers":["   "]}]})",
      R"({"dnd":"yes"})",
      R"({"version":2})",
      R"([1])",
  };
  Store store(path_);
  for (const char* text : kInvalid) {
    EXPECT_EQ(error_of([&] { parse_policy(SettingsJson(store.db(), text)); }), "Invalid call settings.") << text;
  }
  std::string many = R"({"rules":[)";
  for (int i = 0; i < 51; ++i) many += std::string(i ? "," : "") + R"({"days":1,"start":0,"end":1})";
  many += "]}";
  EXPECT_EQ(error_of([&] { parse_policy(SettingsJson(store.db(), many)); }), "Invalid call settings.");
  const Policy ok = parse_policy(SettingsJson(
      store.db(), R"({"rules":[{"days":3,"start":60,"end":30,"callers":"selected","numbers":["sip:+44 (20)@x"],"x":1}]})"));
  ASSERT_EQ(ok.rules.size(), 1u);
  EXPECT_EQ(ok.rules[0].numbers[0], "sip:+44 (20)@x");
  EXPECT_EQ(ok.rules_text, R"([{"days":3,"start":60,"end":30,"callers":"selected","numbers":["sip:+44 (20)@x"],"x":1}])");
}

TEST_F(SettingsStoreTest, ManagedPolicyFromProvisioning) {
  Store store(path_);
  AccountSettings scratch;
  read_managed_policy(store.db(), "{}", scratch);
  EXPECT_FALSE(scratch.dnd.managed);
  EXPECT_EQ(error_of([&] { read_managed_policy(store.db(), R"({"callHandlingPolicy":[]})", scratch); }),
            "Invalid call settings.");
  provision(5, R"({"dnd":{"available":false},"autoAnswer":{"enabled":true,"delay":5,"route":"speaker"}})");
  const AccountSettings settings = store.load_account_settings(1, false);
  EXPECT_TRUE(settings.dnd.managed);
  EXPECT_FALSE(settings.dnd.available);
  const Policy effective = settings.effective_policy();
  EXPECT_FALSE(effective.dnd);
  EXPECT_TRUE(effective.autoAnswer);
  EXPECT_EQ(effective.delay, 5);
  EXPECT_EQ(effective.route, "speaker");
}

TEST_F(SettingsStoreTest, SaveChecksRevisionAndManagement) {
  Store store(path_);
  const std::string revision = store.load_account_settings(1, true).revision;
  const std::string stale = R"({"revision":"1","dnd":true})";
  EXPECT_EQ(error_of([&] { store.save_feature(1, SettingsJson(store.db(), stale), "dnd", false); }),
            "Call settings changed. Review the latest settings and try again.");
  EXPECT_FALSE(store.table_exists("CallHandlingSettings"));
  const std::string reply =
      store.save_feature(1, SettingsJson(store.db(), R"({"revision":")" + revision + R"(","dnd":true})"), "dnd", false);
  EXPECT_NE(reply.find(R"("dnd":true)"), std::string::npos);
  AccountSettings saved = store.load_account_settings(1, true);
  EXPECT_TRUE(saved.dnd.overridden);
  EXPECT_TRUE(saved.effective_policy().dnd);
  // A reset stores the values but lets the managed (default) ones apply.
  store.save_feature(1, SettingsJson(store.db(), R"({"revision":")" + saved.revision + R"(","dnd":true})"), "dnd",
                     true);
  EXPECT_FALSE(store.load_account_settings(1, true).effective_policy().dnd);

  provision(5, R"({"dnd":{"allowOverride":false,"enabled":true}})");
  saved = store.load_account_settings(1, true);
  EXPECT_TRUE(saved.effective_policy().dnd);
  EXPECT_EQ(error_of([&] {
              store.save_feature(1, SettingsJson(store.db(), R"({"revision":")" + saved.revision + R"("})"), "dnd",
                                 false);
            }),
            "This setting is controlled by your administrator.");
  EXPECT_EQ(error_of([&] { store.save_feature(1, SettingsJson(store.db(), "{}"), "other", false); }),
            "Invalid call settings.");
}

TEST_F(SettingsStoreTest, AllAccountsAggregateAndDeleteTrigger) {
  provision(5, R"({"dnd":{"allowOverride":false}})");
  provision(6, R"({"dnd":{"allowOverride":false,"available":false}})");
  Store store(path_);
  const AccountSettings all = store.load_account_settings(0, true);
  EXPECT_TRUE(all.dnd.managed);
  EXPECT_TRUE(all.dnd.available);
  EXPECT_FALSE(all.dnd.allowOverride);
  run("DELETE FROM ProvisionedAccountSettings");
  const std::string revision = store.load_account_settings(2, true).revision;
  store.save_feature(2, SettingsJson(store.db(), R"({"revision":")" + revision + R"("})"), "autoAnswer", false);
  const std::string all_revision = store.load_account_settings(0, true).revision;
  store.save_feature(0, SettingsJson(store.db(), R"({"revision":")" + all_revision + R"("})"), "dnd", false);
  run("DELETE FROM SIPAccounts WHERE Id=2");
  EXPECT_EQ(store.load_account_settings(0, false).dnd.overridden, true);
  run("INSERT INTO CallHandlingSettings VALUES(1,'{\"overrides\":[\"dnd\",\"autoAnswer\",\"dnd\"]}')");
  EXPECT_EQ(error_of([&] { store.load_account_settings(1, false); }), "Invalid call settings.");
}

TEST(CallerNumber, Normalizes) {
  struct Case {
    const char* input;
    const char* expected;
  } kCases[] = {{" sip:+44 (20) 7123-4567@pbx ", "+442071234567"}, {"sips:alice@x", "alice"},
                {"sip:", ""}, {"sip", "sip"}, {" \t", ""}, {"*72#", "*72#"}, {"SIP:123@x", "SIP:123"}};
  for (const Case& c : kCases) EXPECT_EQ(normalize_caller_number(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace quillon::call_handling
