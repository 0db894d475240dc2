/*
 * Drives the controller against a store that holds its callbacks until the test releases them,
 * which exposes the states between a call and its completion. Tests seed stored values where
 * needed, finish the load, then change the choice or the policy and check both the controller and
 * the operations that reached the store. SelectDuringASlowLoadWins departs from that order and
 * selects before the load ends.
 */
#include "ui/theme/app_theme_mode_controller.h"

#include <gtest/gtest.h>

#include "uikit/testing/host_thread.h"

namespace quillon::ui {
namespace {

using uikit::testing::wait_until;

// A store whose load and writes finish only when the test says so.
class ManualStore : public PreferenceStore {
 public:
  // kind is "set" or "remove"; a remove carries an empty value.
  struct Op {
    std::string kind, key;
    Json value;
    Done done;
  };

  void load(Done done) override { pending_load = std::move(done); }
  std::optional<Json> get(const std::string& key) const override {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> keys() const override {
    std::vector<std::string> out;
    for (const auto& [k, v] : values) out.push_back(k);
    return out;
  }
  void set(const std::string& key, Json value, Done done) override {
    ops.push_back({"set", key, std::move(value), std::move(done)});
  }
  void remove(const std::string& key, Done done) override { ops.push_back({"remove", key, {}, std::move(done)}); }

  void finish_load() {
    // The callback is taken out and cleared before it runs, so a load started from inside it keeps
    // its own callback.
    Done done = std::move(pending_load);
    pending_load = {};
    done(true);
  }
  // Finishes the oldest unfinished write, applying it unless it fails.
  void finish_write(bool ok = true) {
    Op& op = ops[finished++];
    if (ok) {
      if (op.kind == "set") {
        values[op.key] = op.value;
      } else {
        values.erase(op.key);
      }
    }
    op.done(ok);
  }

  std::map<std::string, Json> values;
  Done pending_load;
  std::vector<Op> ops;
  // Index of the oldest unfinished entry in ops. Entries stay in the list after they finish, so
  // ops doubles as the history, and finish_write needs finished < ops.size().
  size_t finished = 0;
};

AppAppearancePolicy policy(std::string provider, int64_t version, std::string mode, bool allow) {
  return {std::move(provider), version, std::move(mode), allow};
}

class ThemeModeTest : public ::testing::Test {
 protected:
  void loaded() {
    controller.load();
    store.finish_load();
  }
  // Declared before the controller, which keeps a reference to it: members are destroyed in
  // reverse order, so the controller goes first.
  ManualStore store;
  AppThemeModeController controller{store};
};

TEST_F(ThemeModeTest, StoredPolicyPrecedence) {
  // The stored policy says light and the incoming one dark, so the mode tells which of the two
  // won.
  struct Case {
    int64_t stored;
    int64_t incoming;
    bool published;
    const char* mode;  // mode in force afterwards
  } kCases[] = {
      {3, 2, true, "light"}, {3, 2, false, "light"}, {3, 3, false, "light"},
      {3, 3, true, "dark"},  {3, 4, false, "dark"},
  };
  for (const Case& c : kCases) {
    ManualStore s;
    // The policies live under one key as JSON text, an object keyed by provider id.
    s.values[kPortalPoliciesKey] = "{\"p\": " + policy("p", c.stored, "light", true).to_json().dump() + "}";
    AppThemeModeController m(s);
    m.load();
    s.finish_load();
    bool done = false;
    // No write is finished in this test, so done has to come without waiting for the store.
    m.apply_policy(policy("p", c.incoming, "dark", true), c.published, [&] { done = true; });
    ASSERT_TRUE(wait_until([&] { return done; }));
    EXPECT_EQ(m.mode_text().toStdString(), c.mode) << c.stored << " vs " << c.incoming << " " << c.published;
    EXPECT_EQ(m.preference(), AppThemePreference::portal);
  }
}

TEST_F(ThemeModeTest, ForbiddenOverrideIgnoresSelect) {
  loaded();
  controller.select(AppThemePreference::light);
  bool done = false;
  controller.apply_policy(policy("p", 1, "dark", false), true, [&] { done = true; });
  ASSERT_TRUE(wait_until([&] { return done; }));
  EXPECT_EQ(controller.mode(), ThemeMode::dark);
  // Counted once the policy is in force, so the select below must add nothing to the store.
  const size_t writes = store.ops.size();
  controller.select(AppThemePreference::light);
  EXPECT_EQ(controller.mode(), ThemeMode::dark);
  // A forbidden override makes preference() report the policy's own mode rather than portal.
  EXPECT_EQ(controller.preference(), AppThemePreference::dark);
  EXPECT_EQ(store.ops.size(), writes);
  EXPECT_FALSE(controller.override_allowed());
}

TEST_F(ThemeModeTest, PortalRemovesTheStoredChoice) {
  store.values[kThemeModeKey] = "dark";
  loaded();
  EXPECT_EQ(controller.mode(), ThemeMode::dark);
  bool done = false;
  controller.apply_policy(policy("p", 1, "light", true), false, [&] { done = true; });
  ASSERT_TRUE(wait_until([&] { return done; }));
  EXPECT_EQ(controller.mode(), ThemeMode::dark);  // the local choice decides
  controller.select(AppThemePreference::portal);
  EXPECT_EQ(controller.preference(), AppThemePreference::portal);
  EXPECT_EQ(controller.mode(), ThemeMode::light);
  while (store.finished < store.ops.size()) store.finish_write();
  // The loop reads ops.size() afresh on each pass because finishing one write lets the next queued
  // one in; by here the removal has been applied and the policies saved.
  EXPECT_FALSE(store.values.count(kThemeModeKey));
  EXPECT_TRUE(store.values.count(kPortalPoliciesKey));
}

TEST_F(ThemeModeTest, SelectDuringASlowLoadWins) {
  store.values[kThemeModeKey] = "light";
  controller.load();
  controller.select(AppThemePreference::dark);
  // The load brings in light after dark was chosen; the choice must survive it.
  store.finish_load();
  EXPECT_EQ(controller.mode(), ThemeMode::dark);
  store.finish_write();
  EXPECT_EQ(store.values[kThemeModeKey], "dark");
}

TEST_F(ThemeModeTest, ResetKeepsStoredPolicies) {
  store.values[kThemeModeKey] = "dark";
  loaded();
  bool applied = false;
  controller.apply_policy(policy("p", 2, "light", true), true, [&] { applied = true; });
  ASSERT_TRUE(wait_until([&] { return applied; }));
  bool reset = false;
  controller.reset([&] { reset = true; });
  ASSERT_TRUE(wait_until([&] { return reset; }));
  EXPECT_EQ(controller.mode(), ThemeMode::system);
  EXPECT_FALSE(controller.appearance());
  while (store.finished < store.ops.size()) store.finish_write();
  EXPECT_FALSE(store.values.count(kThemeModeKey));
  // reset drops the choice and the policy in force, while the policies kept per provider stay to
  // judge later arrivals.
  ASSERT_EQ(controller.stored_policies().count("p"), 1u);
  // The stored version-2 policy still beats an unpublished one of the same version.
  bool again = false;
  controller.apply_policy(policy("p", 2, "dark", true), false, [&] { again = true; });
  ASSERT_TRUE(wait_until([&] { return again; }));
  EXPECT_EQ(controller.mode(), ThemeMode::light);
}

TEST_F(ThemeModeTest, WritesKeepTheirOrderThroughASlowAndFailingStore) {
  loaded();
  controller.select(AppThemePreference::dark);
  controller.select(AppThemePreference::light);
  controller.select(AppThemePreference::portal);
  ASSERT_EQ(store.ops.size(), 1u);  // the next write waits for the first
  store.finish_write(false);        // fails; the chain goes on
  ASSERT_EQ(store.ops.size(), 2u);
  EXPECT_EQ(store.ops[1].value, "light");
  store.finish_write();
  ASSERT_EQ(store.ops.size(), 3u);
  EXPECT_EQ(store.ops[2].kind, "remove");
  store.finish_write();
  EXPECT_FALSE(store.values.count(kThemeModeKey));
  // portal without a policy has nothing to follow, so it reads back as system.
  EXPECT_EQ(controller.preference(), AppThemePreference::system);
}

TEST_F(ThemeModeTest, MalformedStoredValuesAreIgnored) {
  store.values[kThemeModeKey] = "purple";
  // b is no object and c has an empty provider id, so neither yields a policy; a is kept although
  // it says nothing about overrides.
  store.values[kPortalPoliciesKey] =
      R"({"a": {"providerId": "a", "version": 1, "mode": "dark"}, "b": 5, "c": {"providerId": ""},
          "d": {"providerId": "d", "version": "x"}, "e": {"providerId": "e"}})";
  loaded();
  EXPECT_EQ(controller.mode(), ThemeMode::system);
  EXPECT_EQ(controller.stored_policies().size(), 1u);  // a; the bad d ends the reading before e
  EXPECT_EQ(controller.stored_policies().count("a"), 1u);
}

}  // namespace
}  // namespace quillon::ui
