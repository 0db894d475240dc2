// The settings menu over the shell that opens it: its rows, the pages they
// open in the workspace, and Exit.

#include "ui/settings/pages/settings_screen_state.h"

#include <gtest/gtest.h>

#include <mutex>

#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

using testing::ShellFixture;
using testing::wait_for;

std::unique_ptr<SettingsScreenState> settings_of(DialerShellState& shell) {
  return std::unique_ptr<SettingsScreenState>(qobject_cast<SettingsScreenState*>(shell.makeSettingsState()));
}

TEST(SettingsScreenState, EightRowsInOrderOnlyTheDestinationsWithAChevron) {
  ShellFixture f;
  auto settings = settings_of(f.start());
  ASSERT_TRUE(settings);
  std::vector<std::string> labels;
  std::vector<bool> chevrons;
  for (const QVariant& row : settings->rows()) {
    const QVariantMap map = row.toMap();
    labels.push_back(map["label"].toString().toStdString());
    chevrons.push_back(map["chevron"].toBool());
    // Nothing in a row names a leading icon.
    EXPECT_FALSE(map.contains("icon")) << labels.back();
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Accounts", "Preferences", "About", "Help", "SIP log", "Permissions",
                                              "Reset", "Exit"}));
  EXPECT_EQ(chevrons, (std::vector<bool>{true, true, true, true, true, true, false, false}));
}

TEST(SettingsScreenState, EachRowOpensItsPageInPlaceOfTheDetailPanesPage) {
  ShellFixture f;
  DialerShellState& shell = f.start();
  auto settings = settings_of(shell);
  struct Case {
    const char* key;
    const char* route;
    const char* page;
    const char* title;  // the placeholder's name, for pages still to come
  } const kCases[] = {
      {"accounts", "/accounts", "AccountsScreen", nullptr},
      {"preferences", "/preferences", "PreferencesScreen", nullptr},
      {"about", "/about", "AboutScreen", nullptr},
      {"help", "/help", "HelpScreen", nullptr},
      {"sipLog", "/sip-log", "SipLogScreen", nullptr},
      {"permissions", "/permissions", "PermissionsScreen", nullptr},
  };
  QString previous;
  for (const auto& c : kCases) {
    settings->open(QString::fromLatin1(c.key));
    const auto* page = f.detail_view->last(QString::fromLatin1(c.route));
    ASSERT_TRUE(page) << c.key;
    EXPECT_TRUE(page->open) << c.key;
    EXPECT_EQ(page->properties["qml"].toString().toStdString(),
              std::string("qrc:/qt/qml/Quillon/Shell/") + c.page + ".qml");
    EXPECT_EQ(page->properties["title"].toString().toStdString(), c.title ? c.title : "") << c.key;
    // The page opened before it is gone: one settings page at a time.
    if (!previous.isEmpty()) EXPECT_EQ(f.detail_view->open_count(previous), 0) << c.key;
    previous = QString::fromLatin1(c.route);
  }
  EXPECT_TRUE(f.app_view->pages.empty());
}

TEST(SettingsScreenState, ResetAsksForItsDialogAndOpensNoPage) {
  ShellFixture f;
  DialerShellState& shell = f.start();
  auto settings = settings_of(shell);
  int asked = 0;
  QObject::connect(settings.get(), &SettingsScreenState::resetRequested, [&] { ++asked; });
  settings->open("reset");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(f.detail_view->last("/reset"), nullptr);
  EXPECT_TRUE(f.app_view->pages.empty());
  // The about page gets the brand logo for the theme; without a brand, none.
  settings->open("about");
  ASSERT_TRUE(f.detail_view->last("/about"));
  EXPECT_EQ(f.detail_view->last("/about")->properties["logoUrl"].toString(), "");
}

TEST(SettingsScreenState, WithoutADetailPaneAPageGoesOnTheAppStack) {
  ShellFixture f;
  auto settings = settings_of(f.start(false));
  settings->open("permissions");
  EXPECT_EQ(f.app_view->pushed("/permissions"), 1);
}

TEST(SettingsScreenState, ExitSendsCloseWindowOnceAndAFailureShowsNothing) {
  std::mutex mutex;  // these outlive the fixture, which waits for its handlers
  std::unique_ptr<uikit::MethodResult> held;
  ShellFixture f;
  f.channel.table().set_handler("closeWindow", [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
    std::lock_guard lock(mutex);
    held = std::move(r);
  });
  DialerShellState& shell = f.start();
  auto settings = settings_of(shell);
  settings->open("exit");
  settings->exit();  // a second tap while the first is on its way
  EXPECT_TRUE(settings->exiting());
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(mutex);
    return held != nullptr;
  }));
  {
    std::lock_guard lock(mutex);
    held->error("window_unavailable", "The window cannot close now.");
    held.reset();
  }
  ASSERT_TRUE(wait_for([&] { return !settings->exiting(); }));
  EXPECT_EQ(f.channel.table().count("closeWindow"), 1u);
  for (const auto& logged : f.channel.table().calls()) {
    if (logged.call.method == "closeWindow") EXPECT_TRUE(logged.call.arguments.is_null());
  }

  // A host without the method: nothing either, and the row can be tapped again.
  f.channel.table().remove("closeWindow");
  settings->open("exit");
  ASSERT_TRUE(wait_for([&] { return !settings->exiting(); }));
  EXPECT_EQ(f.channel.table().count("closeWindow"), 2u);
  EXPECT_EQ(f.messenger.shown_count(), 0);
  EXPECT_TRUE(f.app_view->pages.empty());
  EXPECT_TRUE(f.detail_view->pages.empty());
}

}  // namespace
}  // namespace quillon::ui
