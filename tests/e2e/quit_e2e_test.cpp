// Quitting with pages open: the screen states that QML owns outlive the app
// and its channels at exit (the engine frees them last), so what they do as
// they go must touch nothing of the app's. Under the sanitizer build a
// state that does shows as a report in the program's log.

#include "tests/e2e/shell_e2e_fixture.h"

namespace quillon::testing {
namespace {

class QuitE2eTest : public ShellE2eTest {
 protected:
  QuitE2eTest() { extra_env_ = {"QV_RECENTS_TRACE=1", "QV_CONTACTS_TRACE=1"}; }
  void SetUp() override {
    for (const char* p : {"xdotool", "import"}) {
      if (find_program(p).empty()) GTEST_SKIP() << p << " is not installed";
    }
    ShellE2eTest::SetUp();
  }
  // Presses a rail cell until `mark` is logged after `from`.
  bool open_tab(std::pair<int, int> cell, const std::string& mark, size_t from) {
    return wait_until([&] {
      click(cell);
      return wait_until([&] { return log().find(mark, from) != std::string::npos; }, 3s);
    });
  }
  // The rail along the window's left edge (the window at 10,10).
  static constexpr std::pair<int, int> kContactsTab{42, 178}, kRecentsTab{42, 234};
};

// The Contacts and Recents tabs visited, the accounts page and an account's
// page pushed over them: Ctrl+Q quits cleanly with all of them open.
TEST_F(QuitE2eTest, CtrlQWithTabsAndSettingsPagesOpenQuitsWithoutAReport) {
  size_t from = log().size();
  ASSERT_TRUE(open_tab(kContactsTab, "QV_CONTACTS pill=", from)) << log();
  from = log().size();
  ASSERT_TRUE(open_tab(kRecentsTab, "QV_RECENTS compact=0 state=", from)) << log();
  from = log().size();
  ASSERT_TRUE(open_accounts(from)) << log();
  ASSERT_TRUE(wait_until([&] {
    click(256, 239);  // the account's row
    std::this_thread::sleep_for(500ms);
    return log().find("QV_PAGE push route=/sip-account", from) != std::string::npos;
  })) << log();
  std::this_thread::sleep_for(1s);
  screenshot("quit_pages_open");
  ASSERT_TRUE(activate_window());
  xdotool("key ctrl+q");
  EXPECT_EQ(program_.wait(60s), 0) << log();
  EXPECT_EQ(log().find("AddressSanitizer"), std::string::npos) << log();
  EXPECT_EQ(log().find("runtime error:"), std::string::npos) << log();
}

}  // namespace
}  // namespace quillon::testing
