#include "ui/shell/bars/registration_badge.h"

#include <gtest/gtest.h>

#include <mutex>

#include "ui/shell/shell_test_fixture.h"

namespace quillon::ui {
namespace {

using namespace testing;

TEST(ShellBarsBadge, LookTable) {
  const auto& light = AppStatusColors::kLight;
  const auto& dark = AppStatusColors::kDark;
  SipAccountRegistration registered;
  registered.accountId = 4;
  registered.state = 4;
  SipAccountRegistration failed = registered;
  failed.state = 5;
  SipAccountRegistration registering = registered;
  registering.state = 2;
  TeamMember busy;
  busy.availability = "busy";
  busy.connected = true;
  const RegistrationAccount active{4, true, true};
  const RegistrationAccount disabled{4, false, true};
  struct Case {
    const char* name;
    RegistrationBadgeInputs in;
    const char* detail;
    Argb color;
    const char* icon;
  };
  auto in = [](bool hosted, std::optional<RegistrationAccount> account, std::optional<SipAccountRegistration> reg,
               bool dark_theme) {
    RegistrationBadgeInputs i;
    i.hosted = hosted;
    i.account = account;
    i.registration = reg;
    i.dark = dark_theme;
    return i;
  };
  auto hosted = [](bool loaded, int64_t state, std::string detail, std::optional<TeamMember> member, bool dark_theme) {
    RegistrationBadgeInputs i;
    i.hosted = true;
    i.loaded = loaded;
    i.state = state;
    i.detail = detail;
    i.member = member;
    i.dark = dark_theme;
    return i;
  };
  const Case cases[] = {
      {"registered", in(false, active, registered, false), "Registered", light.success, "phone_enabled"},
      {"registering", in(false, active, registering, false), "Registering", light.warning, "sync"},
      {"failed", in(false, active, failed, true), "Registration failed", dark.danger, "cloud_off"},
      {"disabled light", in(false, disabled, registered, false), "Disabled", AppColorTokens::kLight.text_secondary, "block"},
      {"disabled dark", in(false, disabled, registered, true), "Disabled", dark.neutral, "block"},
      {"no account", in(false, std::nullopt, std::nullopt, false), "Not registered", AppColorTokens::kLight.text_secondary, "cloud_off"},
      {"unavailable", in(false, active, std::nullopt, true), "Status unavailable", dark.neutral, "cloud_off"},
      {"hosted before an answer", hosted(false, 0, "Preparing account", std::nullopt, false), "Preparing account", light.warning, "sync"},
      {"hosted preparing", hosted(true, 0, "Preparing account", std::nullopt, false), "Preparing account", light.warning, "sync"},
      {"hosted state 0 otherwise", hosted(true, 0, "Offline", std::nullopt, false), "Offline", light.danger, "cloud_off"},
      {"hosted state 9", hosted(true, 9, "Odd", std::nullopt, false), "Odd", light.danger, "cloud_off"},
      {"hosted registered", hosted(true, 4, "Registered", std::nullopt, false), "Registered", light.success, "check"},
      {"hosted member", hosted(true, 4, "Registered", busy, false),
       "Registered", presence_status_color("busy", light, true), "remove_circle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto look = registration_badge_look(c.in);
    EXPECT_EQ(look.detail, c.detail);
    EXPECT_EQ(look.color, c.color);
    EXPECT_EQ(look.icon, c.icon);
  }
}

TEST(ShellBarsBadge, ModeSwitchDuringARefreshDiscardsItsResult) {
  std::mutex mutex;  // these outlive the fixture, which waits for its handlers
  std::unique_ptr<uikit::MethodResult> held;
  ShellFixture f;
  f.channel.table().set_handler("accountRegistrationStatus",
                                [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
                                  std::lock_guard lock(mutex);
                                  held = std::move(r);
                                });
  f.channel.table().set_reply("registrationStatus",
                              MethodReply::success(Value(ValueMap{{"state", 4}, {"detail", "Registered"}})));
  RegistrationBadgeState badge(f.channel.startup(), std::chrono::hours(1));
  const QVariantMap account{{"id", 4}, {"enabled", true}};
  badge.setInputs(false, account, {}, false);
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(mutex);
    return held != nullptr;
  }));
  badge.setInputs(true, account, {}, false);  // skipped: one refresh is running
  {
    std::lock_guard lock(mutex);
    held->success(Value(std::string(R"({"accountId": 4, "state": 5})")));
  }
  // The old mode's answer is dropped and a hosted refresh follows at once.
  ASSERT_TRUE(wait_for([&] { return badge.inputs().loaded && !badge.refreshing(); }));
  EXPECT_FALSE(badge.inputs().registration.has_value());
  EXPECT_EQ(badge.look().detail, "Registered");
  EXPECT_EQ(badge.icon(), "check");
}

// Polled every 500 ms: an answer that changes nothing on the badge must not
// make the screen evaluate it again.
TEST(ShellBarsBadge, AnUnchangedAnswerEmitsNothing) {
  std::string status = R"({"accountId": 4, "state": 4})";
  std::mutex mutex;
  ShellFixture f;
  f.channel.table().set_handler("accountRegistrationStatus",
                                [&](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
                                  std::lock_guard lock(mutex);
                                  r->success(Value(status));
                                });
  RegistrationBadgeState badge(f.channel.startup(), std::chrono::hours(1));
  int changes = 0;
  QObject::connect(&badge, &RegistrationBadgeState::changed, [&] { ++changes; });
  const QVariantMap account{{"id", 4}, {"enabled", true}};
  badge.setInputs(false, account, {}, false);
  ASSERT_TRUE(wait_for([&] { return badge.inputs().registration.has_value() && !badge.refreshing(); }));
  const int first = changes;
  const QString icon = badge.icon();
  EXPECT_GE(first, 1);
  for (int i = 0; i < 3; ++i) {
    badge.refresh();
    ASSERT_TRUE(wait_for([&] { return !badge.refreshing(); }));
  }
  badge.setInputs(false, account, {}, false);  // the same inputs again
  EXPECT_EQ(changes, first);
  {
    std::lock_guard lock(mutex);
    status = R"({"accountId": 4, "state": 5})";
  }
  badge.refresh();
  ASSERT_TRUE(wait_for([&] { return !badge.refreshing(); }));
  EXPECT_EQ(changes, first + 1);
  EXPECT_NE(badge.icon(), icon);
}

}  // namespace
}  // namespace quillon::ui
