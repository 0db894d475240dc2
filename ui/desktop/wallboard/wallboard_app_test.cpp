// The wallboard application as the entry builds it, over the scripted
// channel and the loopback portal.

#include <QByteArray>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

#include "ui/app/app_main.h"
#include "ui/app/app_test_engine.h"
#include "ui/desktop/wallboard/wallboard_factory.h"
#include "ui/testing/fake_hosted_portal.h"
#include "ui/testing/scripted_channel.h"
#include "ui/theme/app_theme.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;

// Builds a token reply whose token has three parts split by dots. Only the middle one carries
// data: the role as JSON in base64url without padding. The outer parts are fillers. With wallboard
// set to false the feature is left out of the list as well.
json grant_of(const std::string& role, bool wallboard = true) {
  const std::string payload = QByteArray::fromStdString(json{{"member_role", role}}.dump())
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                                  .toStdString();
  return {{"features", wallboard ? json{"chat", "wallboard"} : json{"chat"}}, {"token", "h." + payload + ".s"}};
}

// Gives the snapshot as JSON text, the form in which the channel handler returns it. Its colours
// differ from those the branding route serves, so a test can tell which source was applied.
std::string snapshot_with(const std::string& api_url, bool active, const std::string& theme = "#112233") {
  return json{{"accounts", json::array()},
              {"hostedProfiles",
               {{{"id", 1}, {"active", active}, {"extensionId", "e-101"}, {"extension", "101"},
                 {"displayName", "Me"}, {"apiUrl", api_url}}}},
              {"branding", {{"themeColor", theme}, {"buttonColor", "#445566"}}}}
      .dump();
}

// Holds the scripted channel, the loopback portal and the application built on both. Tests set the
// public fields first and then call start() once; active is written into the snapshot text there,
// while engine_starting is read again at each snapshot call.
struct AppFixture {
  testing::ScriptedChannel channel;
  testing::FakeHostedPortal portal;
  QTemporaryDir dir;
  std::unique_ptr<WallboardApp> app;
  std::atomic<int> snapshot_reads{0};
  int engine_starting = 0;  // snapshot reads that fail first
  bool active = true;

  bool start(const json& routes) {
    if (!portal.start(routes)) return false;
    channel.table().set_reply("hostedMemberToken", MethodReply::success(Value("tok")));
    // The portal has to be running by now, because its base address goes into the snapshot as the
    // profile's API address.
    const std::string snapshot = snapshot_with(portal.base_url(), active);
    channel.table().set_handler("uiSnapshot", [this, snapshot](const uikit::MethodCall&,
                                                               std::unique_ptr<uikit::MethodResult> r) {
      // The counter is compared before it is raised: with engine_starting at 3, reads 0, 1 and 2
      // fail and the fourth succeeds.
      if (snapshot_reads++ < engine_starting) return r->error("engine_unavailable", "The engine is starting.");
      r->success(Value(snapshot));
    });
    WallboardOptions options;
    options.dependencies.hosted_api.tls = portal.tls();
    options.dependencies.snapshots.retry_delay = std::chrono::milliseconds(1);
    options.dependencies.snapshots.attempts = 1;
    options.dependencies.folders = {dir.filePath("s").toStdString(), dir.filePath("c").toStdString()};
    options.dependencies.realtime_port = portal.port();
    options.preferences_path = dir.filePath("prefs.json").toStdString();
    options.timings.retry = std::chrono::milliseconds(1);
    WallboardTimings screen;
    // An hour between ticks keeps the screen's timer out of the test, so its snapshots come from
    // the first load, realtime changes and finished actions.
    screen.tick = std::chrono::hours(1);
    options.screen = wallboard_screen_factory(screen);
    app = std::make_unique<WallboardApp>(*channel.ui, testing::app_test_engine(), options);
    return true;
  }
  // The application was made on the channel's UI side, so it is destroyed before the channel is
  // closed.
  ~AppFixture() {
    app.reset();
    channel.close();
  }
  size_t count(const std::string& path) {
    size_t n = 0;
    // The comparison yields a bool, which adds one for each request with this exact path.
    for (const auto& r : portal.requests()) n += r["path"] == path;
    return n;
  }
};

TEST(WallboardApp, EarlyFailuresThenAccessOpenTheScreenInThePortalsColours) {
  AppFixture f;
  f.engine_starting = 3;
  ASSERT_TRUE(f.start({{"GET /realtime-token", {{"json", grant_of("admin")}}},
                       {"GET /branding", {{"json", {{"themeColor", "#aa0000"}, {"buttonColor", "#00aa00"}}}}},
                       {"GET /supervisor/snapshot", {{"json", {{"agents", json::array()}}}}}}));
  auto& state = f.app->state();
  EXPECT_EQ(state.page(), "loading");
  ASSERT_TRUE(wait_for([&] { return state.page() == "wallboard"; }, 20000));
  EXPECT_GE(state.attempts_made(), 2);
  // More reads than planned failures shows that the screen opened after a read that succeeded.
  EXPECT_GT(f.snapshot_reads.load(), f.engine_starting);
  EXPECT_EQ(state.own_extension(), "101");
  // The branding route's colour replaced the snapshot's #112233. The constant is the same colour
  // with a full alpha byte in front.
  EXPECT_EQ(AppThemeColors::brand(), 0xFFAA0000u);
  EXPECT_EQ(AppThemeColors::call_button(), 0xFF00AA00u);
  ASSERT_TRUE(state.screen());
  // The screen polls; the feed asked for its own grant.
  ASSERT_TRUE(wait_for([&] { return f.count("/supervisor/snapshot") >= 1 && f.count("/realtime-token") >= 2; }));
  // An empty agent list is still a snapshot, so the body becomes "panels" and not "loading".
  EXPECT_TRUE(wait_for([&] { return state.screen()->property("body").toString() == "panels"; }));
}

TEST(WallboardApp, RefusalAfterThirtyAttemptsAndTheSnapshotsColoursStayWithoutBranding) {
  AppFixture f;
  // The feature list includes the wallboard, but the role is "agent". Access is refused on the
  // role alone, and no branding route is served.
  ASSERT_TRUE(f.start({{"GET /realtime-token", {{"json", grant_of("agent")}}}}));
  auto& state = f.app->state();
  ASSERT_TRUE(wait_for([&] { return state.page() != "loading"; }, 60000));
  EXPECT_EQ(state.page(), "unavailable");
  EXPECT_EQ(state.attempts_made(), 30);
  // One token request per attempt: the count at the portal matches attempts_made().
  EXPECT_EQ(f.count("/realtime-token"), 30u);
  EXPECT_FALSE(state.screen());
  EXPECT_EQ(AppThemeColors::brand(), 0xFF112233u);
}

TEST(WallboardApp, BrandingFailureKeepsTheSnapshotsColoursAndNoActiveProfileNoExtension) {
  AppFixture f;
  // Has to be set before start(), which writes it into the snapshot text.
  f.active = false;
  ASSERT_TRUE(f.start({{"GET /realtime-token", {{"json", grant_of("admin")}}}, {"GET /branding", {{"status", 500}}}}));
  auto& state = f.app->state();
  ASSERT_TRUE(wait_for([&] { return state.page() == "wallboard"; }, 20000));
  EXPECT_EQ(state.own_extension(), "");
  EXPECT_EQ(AppThemeColors::brand(), 0xFF112233u);
  EXPECT_EQ(AppThemeColors::call_button(), 0xFF445566u);
}

// The grant's payload is unsigned: a forged "admin" only opens the screen,
// and the portal's refusal leaves it on its error view with no data.
TEST(WallboardApp, AForgedGrantEndsInTheErrorView) {
  AppFixture f;
  ASSERT_TRUE(f.start({{"GET /realtime-token", {{"json", grant_of("admin")}}},
                       {"GET /supervisor/snapshot", {{"status", 403}, {"json", {{"error", "not an admin"}}}}},
                       {"POST /supervise", {{"status", 403}}}}));
  auto& state = f.app->state();
  ASSERT_TRUE(wait_for([&] { return state.page() == "wallboard"; }, 20000));
  // The first snapshot request is refused, so there are no older panels to keep and the screen
  // moves from "loading" to "error".
  ASSERT_TRUE(wait_for([&] { return state.screen()->property("body").toString() == "error"; }));
  EXPECT_EQ(state.screen()->property("errorText").toString().toStdString(), kWallboardUnavailable);
  EXPECT_FALSE(state.screen()->property("hasSnapshot").toBool());
}

TEST(WallboardApp, AFailingCloseWindowPopsThePage) {
  AppFixture f;
  // Closing does not depend on access, so a grant without the wallboard is enough here.
  ASSERT_TRUE(f.start({{"GET /realtime-token", {{"json", grant_of("agent", false)}}}}));
  f.channel.table().set_reply("closeWindow", MethodReply::error("window_missing", "No window."));
  QSignalSpy pops(&f.app->pages(), &PageStack::popRequested);
  f.app->state().close();
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("closeWindow") == 1; }));
  // The condition is never true, which makes this a plain pause of 50 ms; a pop that came late
  // would be counted on the next line.
  wait_for([] { return false; }, 50);
  EXPECT_EQ(pops.size(), 0);  // nothing to pop on the first page
  // With a second page on the stack the same failing reply must now lead to a pop request.
  f.app->pages().setDepth(2);
  f.app->state().close();
  ASSERT_TRUE(wait_for([&] { return pops.size() == 1; }));
  f.channel.table().set_reply("closeWindow", MethodReply::success());
  f.app->state().close();
  // The count covers all three closes. The last one succeeds, so the number of pops has to stay at
  // one after the pause.
  ASSERT_TRUE(wait_for([&] { return f.channel.table().count("closeWindow") == 3; }));
  wait_for([] { return false; }, 50);
  EXPECT_EQ(pops.size(), 1);
}

TEST(WallboardApp, TheRootShowsThePageOfTheAccess) {
  AppFixture f;
  ASSERT_TRUE(f.start({{"GET /realtime-token", {{"json", grant_of("agent")}}}}));
  std::string error;
  // On failure the root is null and the reason is in error, which the assertion prints.
  QQuickItem* root = f.app->create_root(error);
  ASSERT_TRUE(root) << error;
  EXPECT_EQ(root->objectName(), "QuillonWallboardApp");
  // The view appears only after the refused attempts have run out, hence the long limit.
  ASSERT_TRUE(wait_for([&] { return testing::find_named(root, "wallboardUnavailable") != nullptr; }, 60000));
  auto* text = testing::find_named(root, "unavailableText");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->property("text").toString().toStdString(), "Wallboard access is unavailable for this account.");
  // The test deletes the root itself, before the fixture takes the application down.
  delete root;
}

}  // namespace
}  // namespace quillon::ui
