// The update page's view over an updater that the fake update feed offers
// a release: the actions of each phase, the notes and a refused install.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "ui/app/app_main.h"
#include "ui/settings/pages/windows_update_screen_state.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/fake_update_feed.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

using testing::find_item;

// Walks one updater through available, ready and a refused install, checking after each step which
// buttons the real QML page shows. The feed, channel, folder, updater and state are declared
// before the page, so they outlive it.
TEST(WindowsUpdateScreenView, EachPhaseShowsItsActionAndARefusedInstallShowsWhy) {
  using nlohmann::json;
  testing::FakeUpdateFeed feed;
  ASSERT_TRUE(feed.start({{"/pkg", {{"body_size", 2048}}},
                          {"/feed", {{"feed", {{{"version", "2.0"}, {"packageType", "portable"}, {"path", "/pkg"},
                                                {"size", true}, {"notes", "<b>Faster</b> sign-in."}}}}}}}));
  testing::ScriptedChannel channel;
  channel.table().set_reply("windowsUpdateInfo",
                            MethodReply::success(Value(ValueMap{{"version", "1.0.0.0"}, {"packageType", "portable"}})));
  channel.table().set_reply("installWindowsUpdate",
                            MethodReply::error("account_change_failed", "Install the packaged app to receive updates."));
  QTemporaryDir home;
  UpdaterSettings settings;
  // The address, signing key and TLS setup all come from the same fake feed, and downloads go to a
  // folder that is removed with the test.
  settings.feed_url = feed.url("/feed");
  settings.public_key = feed.public_key();
  settings.tls = feed.tls();
  settings.temp_root = home.path();
  WindowsUpdater updater(channel.startup(), nullptr, settings);
  WindowsUpdateScreenState state(updater);

  QQmlComponent component(&testing::shared_qml_engine(),
                          QUrl("qrc:/qt/qml/Quillon/Shell/WindowsUpdateScreen.qml"));
  ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
  // The caller owns the created object. The cast gives null when creation fails or the root is not
  // an item, which the assertion below catches.
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{"update", QVariant::fromValue<QObject*>(&state)}})));
  ASSERT_TRUE(root);
  QQuickWindow window;
  window.resize(420, 650);
  // Sets the visual parent only; the unique_ptr keeps ownership, so the window does not delete the
  // page.
  root->setParentItem(window.contentItem());
  root->setSize(QSizeF(420, 650));
  window.show();
  // isVisible() also takes the ancestors into account, so a button inside a hidden group counts as
  // hidden. An item that is not found counts as not shown.
  const auto shown = [&](const char* name) {
    QQuickItem* item = find_item(root.get(), name);
    return item && item->isVisible();
  };
  // Has no null check, unlike the lambda above, so it may be asked only for items that exist.
  const auto text = [&](const char* name) { return find_item(root.get(), name)->property("text").toString(); };

  // Opening the page checks; the offer brings its actions.
  ASSERT_TRUE(wait_for([&] { return updater.phase() == "available"; }));
  EXPECT_EQ(find_item(root.get(), "updateStatus")->property("label").toString(), "Update available");
  EXPECT_EQ(text("updateMessage"), "An update is available.");
  EXPECT_TRUE(shown("updateDownload"));
  EXPECT_TRUE(shown("updateSkip"));
  EXPECT_FALSE(shown("updateCheck"));
  EXPECT_FALSE(shown("updateInstall"));

  // Emits the button's signal directly, so the step depends on neither the button's position nor
  // mouse delivery.
  QMetaObject::invokeMethod(find_item(root.get(), "updateDownload"), "clicked");
  ASSERT_TRUE(wait_for([&] { return updater.phase() == "ready"; })) << updater.message().toStdString();
  EXPECT_TRUE(shown("updateInstallNote"));
  EXPECT_TRUE(shown("updateInstall"));
  EXPECT_FALSE(shown("updateDownload"));
  EXPECT_FALSE(shown("updateCheck"));
  EXPECT_EQ(text("updateMessage"), "The update is ready to install.");

  QMetaObject::invokeMethod(find_item(root.get(), "updateInstall"), "clicked");
  // The phase is already "ready" before the click, so the phase alone would end the wait at once;
  // the message is what marks the refusal as arrived.
  ASSERT_TRUE(wait_for([&] { return updater.phase() == "ready" && !updater.message().isEmpty(); }));
  EXPECT_EQ(text("updateError"), "Install the packaged app to receive updates.");
  // A refusal leaves the downloaded update in place, so the install can be tried again.
  EXPECT_TRUE(shown("updateInstall"));
  channel.close();
}

// The strip at the foot: "View" and a close icon whose tooltip says what it
// does, "Remind me later", which hides the strip for this version.
TEST(WindowsUpdateNoticeView, TheCloseIconSaysRemindMeLaterAndHidesTheStrip) {
  using nlohmann::json;
  // The same setup as above, but without notes and with a smaller package, since this test does
  // not download it.
  testing::FakeUpdateFeed feed;
  ASSERT_TRUE(feed.start({{"/pkg", {{"body_size", 64}}},
                          {"/feed", {{"feed", {{{"version", "2.0"}, {"packageType", "portable"}, {"path", "/pkg"},
                                                {"size", true}}}}}}}));
  testing::ScriptedChannel channel;
  channel.table().set_reply("windowsUpdateInfo",
                            MethodReply::success(Value(ValueMap{{"version", "1.0.0.0"}, {"packageType", "portable"}})));
  QTemporaryDir home;
  UpdaterSettings settings;
  settings.feed_url = feed.url("/feed");
  settings.public_key = feed.public_key();
  settings.tls = feed.tls();
  settings.temp_root = home.path();
  WindowsUpdater updater(channel.startup(), nullptr, settings);
  WindowsUpdateNoticeState notice(updater);
  // Asks for a check directly, so the test does not depend on when the automatic checks started by
  // the notice would run.
  updater.check();
  // Waits for the offer before the QML is created, so the strip has something to show from the
  // start.
  ASSERT_TRUE(wait_for([&] { return notice.shown(); })) << updater.message().toStdString();

  QQmlComponent component(&testing::shared_qml_engine(), QUrl("qrc:/qt/qml/Quillon/Shell/WindowsUpdateNotice.qml"));
  ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
  std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(
      component.createWithInitialProperties({{"noticeState", QVariant::fromValue<QObject*>(&notice)}})));
  ASSERT_TRUE(root);
  QQuickWindow window;
  window.resize(420, 120);
  root->setParentItem(window.contentItem());
  root->setWidth(420);
  window.show();
  // The hover and click below are sent through the window, so it has to be exposed first.
  ASSERT_TRUE(wait_for([&] { return window.isExposed() && root->isVisible(); }));
  QQuickItem* later = find_item(root.get(), "updateNoticeLater");
  ASSERT_TRUE(later);
  // Searches from the window's content item and not from the strip's root, so a tooltip placed
  // outside the strip's own tree is found too.
  const auto tip_shown = [&] { return testing::find_shown_text(window.contentItem(), "Remind me later") != nullptr; };
  // The baseline before hovering: without it, a label that is permanently visible would pass for a
  // tooltip.
  EXPECT_FALSE(tip_shown());
  // Maps the icon's centre to window coordinates; for a 24 by 24 icon that is the local point (12,
  // 12).
  QTest::mouseMove(&window, later->mapToScene({later->width() / 2, later->height() / 2}).toPoint());
  EXPECT_TRUE(wait_for(tip_shown, 3000)) << "no tooltip on the close icon";
  QTest::mouseClick(&window, Qt::LeftButton, {}, later->mapToScene({later->width() / 2, later->height() / 2}).toPoint());
  ASSERT_TRUE(wait_for([&] { return !root->isVisible(); }));
  // The release is still on offer, so it is the dismissed version that turns this false.
  EXPECT_FALSE(notice.shown());
  channel.close();
}

}  // namespace
}  // namespace quillon::ui
