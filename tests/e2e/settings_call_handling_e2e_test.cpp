// Call handling end to end: the whole program against kamailio and baresip,
// with the settings saved the way the call handling page saves them (the
// engine's store, the settings as last read with their revision). Do not
// disturb turns baresip's call away with 486; auto answer with no delay
// answers it.

#include <nlohmann/json.hpp>

#include "engine/call_handling/settings_store.h"
#include "tests/e2e/shell_e2e_fixture.h"

namespace quillon::testing {
namespace {

class CallHandlingE2eTest : public ShellE2eTest {
 protected:
  std::string database() const { return (dir_.path() / "local/quillon/quillon-v2.sqlite3").string(); }

  // Reads the account's settings, changes them and saves the one feature.
  void save(int64_t account_id, const char* feature, const nlohmann::json& changes) {
    call_handling::Store store(database());
    nlohmann::json settings =
        nlohmann::json::parse(store.load_account_settings(account_id, true).to_json(store.db()));
    for (const auto& [key, value] : changes.items()) settings[key] = value;
    const std::string saved =
        store.save_feature(account_id, call_handling::SettingsJson(store.db(), settings.dump()), feature, false);
    const nlohmann::json reply = nlohmann::json::parse(saved);
    for (const auto& [key, value] : changes.items()) ASSERT_EQ(reply[key], value) << key << " " << saved;
  }
  bool wait_event(const std::string& text, size_t from) {
    return wait_until([&] {
      const std::string e = baresip_->events();
      return e.size() > from && e.find(text, from) != std::string::npos;
    }, 60s);
  }
};

TEST_F(CallHandlingE2eTest, DoNotDisturbTurnsTheCallAwayWithBusyHere) {
  save(0, "dnd", {{"dnd", true}, {"until", 0}});
  std::string error;
  ASSERT_TRUE(baresip_->command("dial", "sip:alice@127.0.0.1", error)) << error;
  ASSERT_TRUE(baresip_->watch_events(error)) << error;
  ASSERT_TRUE(wait_event("CALL_CLOSED", 0)) << baresip_->events() << log();
  const std::string events = baresip_->events();
  const std::string closed = events.substr(events.find("CALL_CLOSED"));
  EXPECT_NE(closed.find("486"), std::string::npos) << closed;
  EXPECT_EQ(events.find("CALL_ESTABLISHED"), std::string::npos) << events;
}

TEST_F(CallHandlingE2eTest, AutoAnswerWithNoDelayAnswersTheCall) {
  for (const char* p : {"xdotool", "import", "convert"}) {
    if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
  }
  save(account_id_, "autoAnswer", {{"autoAnswer", true}, {"delay", 0}, {"tone", false}});
  // The window in front: auto answer waits for the app in the foreground. A
  // press before the window is drawn brings nothing to the front.
  ASSERT_TRUE(wait_until([&] { return call_button_shown(); })) << log();
  click(215, 20);
  const size_t from = log().size();
  std::string error;
  ASSERT_TRUE(baresip_->command("dial", "sip:alice@127.0.0.1", error)) << error;
  ASSERT_TRUE(baresip_->watch_events(error)) << error;
  ASSERT_TRUE(wait_event("CALL_ESTABLISHED", 0)) << baresip_->events() << log();
  EXPECT_TRUE(wait_log("QV_CALL state=3", from)) << log();
  // baresip 1.0 reports no CALL_CLOSED for a call it hangs up itself: the
  // program's side shows the end.
  ASSERT_TRUE(baresip_->command("hangup", "", error)) << error;
  EXPECT_TRUE(wait_log("QV_CALL state=6", from)) << log();
}

}  // namespace
}  // namespace quillon::testing
