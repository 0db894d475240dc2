// The updater against tests/fakes/update_feed (TLS, a package key of the
// run), and the update page's and the notice's states over it.

#include "ui/settings/update/windows_updater.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "ui/platform/preference_store.h"
#include "ui/settings/pages/windows_update_screen_state.h"
#include "ui/testing/fake_update_feed.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using nlohmann::json;
using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// The size cases hang on this number: the offers of 4095 and 4097 bytes sit one byte either side
// of it, and the stalled body stops at 1000, well short of it.
constexpr int kPackageSize = 4096;

// The bytes the fake serves for a body_size route.
QByteArray package_bytes(int size) {
  QByteArray out(size, '\0');
  // Must stay in step with the bytes the fake serves, since the good package is compared with them
  // whole. Byte 0 is 3, byte 1 is 10, byte 35 is 248 and byte 36 wraps to 4. The pattern repeats
  // after 251 bytes, not at a power of two, so a block of 256 or 1024 bytes lost or written twice
  // changes the content.
  for (int i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + 3) % 251);
  return out;
}

// Builds one feed entry. Keys in `extra` replace the defaults or are added to them: {"version",
// "9.0"} turns the 1.2.0 entry into 9.0 and leaves its notes alone. `extra` has to be a JSON
// object, as update() throws on any other type, null included.
json release(const std::string& path, json extra = json::object()) {
  json r = {{"version", "1.2.0"}, {"packageType", "portable"}, {"path", path}, {"notes", "Fixes the ring tone."}};
  r.update(extra);
  return r;
}

// A failure of the download, by the package route and the feed's release.
struct DownloadCase {
  // Also the route: "stall" is served at /stall and offered by /feed-stall. Names must therefore
  // be unique and fit in a URL path.
  const char* name;
  // What the fake answers at the package route.
  json package;
  // Merged over the default release, so a case can offer a size or signature that its package does
  // not match.
  json release_extra;
  // Compared in full with message(), so a change of wording in the updater has to be made here
  // too.
  const char* message;
};

// Each row breaks one thing about the download while its feed stays readable, so the check before
// it must still succeed.
const DownloadCase kDownloadFailures[] = {
    {"redirect-to-http", {{"status", 302}, {"location", "{http}/good"}}, json::object(),
     "Updates require a secure HTTPS address."},
    {"six-redirects", {{"status", 302}, {"location", "/loop"}}, json::object(),
     "The update server returned too many redirects."},
    {"redirect-without-location", {{"status", 302}}, json::object(), "The update server returned too many redirects."},
    {"status-500", {{"status", 500}, {"body", "down"}}, json::object(),
     "The update server is unavailable. Please try again later."},
    // A 30 s silence scaled down to the test's limit; the fake never sends the rest.
    {"stall", {{"body_size", kPackageSize}, {"stall_after", 1000}}, {{"size", true}},
     "Unable to retrieve the update. Check your connection and try again."},
    {"above-offered-size", {{"body_size", kPackageSize}}, {{"size", kPackageSize - 1}},
     "The downloaded update size is invalid."},
    {"below-offered-size", {{"body_size", kPackageSize}}, {{"size", kPackageSize + 1}},
     "The update download is incomplete."},
    {"empty", {{"body", ""}}, json::object(), "The update download is incomplete."},
    {"bad-signature", {{"body_size", kPackageSize}}, {{"signature", "bad"}},
     "The update signature could not be verified."},
};

// One fake server serves the whole suite, while the channel, the preference file and the cache
// folder are new for each test. Tests build their updaters from settings() and wait with
// settled(). A new feed needs a route in SetUpTestSuite, because the routes are handed over once,
// at the start.
class WindowsUpdaterFeed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    json routes = {
        {"/good", {{"body_size", kPackageSize}}},
        {"/unsized", {{"body_size", kPackageSize}, {"no_length", true}}},
        {"/feed-good",
         {{"feed", {release("/good", {{"size", true}}), release("/good", {{"version", "9.0"}, {"packageType", "msi"}}),
                    release("/good", {{"version", "1.1.9"}}), release("/good", {{"version", "0.9"}})}}}},
        {"/feed-unsized", {{"feed", {release("/unsized")}}}},
        {"/feed-five-redirects", {{"feed", {release("/hop1", {{"sign", "/good"}})}}}},
        {"/feed-current", {{"feed", {release("/good", {{"version", "1.0"}}), release("/good", {{"packageType", "msi"}})}}}},
        {"/feed-large", {{"body_size", 70000}}},
        {"/feed-bad-json", {{"body", "{\"releases\": "}}},
    };
    // Five redirects in a row still reach the package.
    for (int i = 1; i <= 5; ++i) {
      // hop1 leads to hop2 and so on, and hop5 to /good: five redirects, with the package as the
      // sixth response. This is the longest chain that must work; the six-redirects case goes one
      // further.
      routes["/hop" + std::to_string(i)] = {{"status", 302},
                                            {"location", i == 5 ? "/good" : "/hop" + std::to_string(i + 1)}};
    }
    for (const DownloadCase& c : kDownloadFailures) {
      const std::string path = std::string("/") + c.name;
      routes[path] = c.package;
      // The route redirects to itself in place of the table's /loop, so every request of the chain
      // has the same path and requests_of() can count them.
      if (std::string(c.name) == "six-redirects") routes[path]["location"] = path;
      routes["/feed-" + std::string(c.name)] = {{"feed", {release(path, c.release_extra)}}};
    }
    feed_ = new testing::FakeUpdateFeed;
    ASSERT_TRUE(feed_->start(routes));
  }
  static void TearDownTestSuite() {
    delete feed_;
    feed_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(feed_, nullptr);
    // The installed side of the comparisons in this fixture: offers must be portable and above
    // 1.0.0.0.
    channel_.table().set_reply("windowsUpdateInfo",
                               MethodReply::success(Value(ValueMap{{"version", "1.0.0.0"}, {"packageType", "portable"}})));
    // An install ends in this error in each test of the fixture; the text is expected back in
    // message().
    channel_.table().set_reply("installWindowsUpdate",
                               MethodReply::error("account_change_failed", "Install the packaged app to receive updates."));
    // The file lies in this test's own folder, so a version skipped in one test cannot hide the
    // offer in another.
    store_ = std::make_unique<AppPreferenceStore>(home_.filePath("prefs.json"));
  }
  // The updaters are locals of the test bodies, so they are already destroyed when the channel
  // closes.
  void TearDown() override { channel_.close(); }

  // The timeout and interval keep their defaults of 30 seconds and 6 hours, so the repeat timer
  // does not come due during a test of ordinary length. release_folders() looks below the same
  // "cache" folder; change both together.
  UpdaterSettings settings(const std::string& feed) const {
    UpdaterSettings s;
    s.feed_url = feed_->url(feed);
    s.public_key = feed_->public_key();
    s.tls = feed_->tls();
    s.temp_root = home_.filePath("cache");
    return s;
  }
  std::unique_ptr<WindowsUpdater> updater(const std::string& feed) {
    return std::make_unique<WindowsUpdater>(channel_.startup(), store_.get(), settings(feed));
  }
  // Waits until the phase settles away from checking or downloading.
  static bool settled(WindowsUpdater& u) {
    // Also true when nothing has been started, so call it after check(), download() or the making
    // of a notice, which starts the automatic check. It does not look at the installing phase.
    return wait_for([&] { return !u.busy() && u.phase() != "checking" && u.phase() != "downloading"; });
  }
  // A folder that was never created gives an empty list too. Without NoDotAndDotDot the "." and
  // ".." entries would keep the list from being empty.
  QStringList release_folders() const {
    return QDir(home_.filePath("cache/quillon-updates")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  }
  size_t requests_of(const std::string& path) const {
    // A copy, so that begin() and end() below belong to the same list.
    const auto paths = feed_->paths();
    return static_cast<size_t>(std::count(paths.begin(), paths.end(), path));
  }

  static testing::FakeUpdateFeed* feed_;
  // Declared before the store, so it is destroyed after it and the folder outlives the object that
  // uses its file.
  QTemporaryDir home_;
  testing::ScriptedChannel channel_;
  std::unique_ptr<AppPreferenceStore> store_;
};

testing::FakeUpdateFeed* WindowsUpdaterFeed::feed_ = nullptr;

TEST_F(WindowsUpdaterFeed, AFailedDownloadSaysWhyAndLeavesNoReleaseFolder) {
  for (const DownloadCase& c : kDownloadFailures) {
    SCOPED_TRACE(c.name);
    auto u = updater(std::string("/feed-") + c.name);
    u->check();
    ASSERT_TRUE(settled(*u));
    // A bad package must not show up yet: the check reads the feed, and faults such as a wrong
    // signature or size belong to the download.
    ASSERT_EQ(u->phase(), "available") << u->message().toStdString();
    // The stalled body ends at the limit, however long it is; scaled down here.
    u->set_timeout(std::chrono::milliseconds(300));
    u->download();
    // Read without waiting: the phase has to change inside download(), or settled() could return
    // at once on the old "available".
    EXPECT_EQ(u->phase(), "downloading");
    ASSERT_TRUE(settled(*u));
    EXPECT_EQ(u->phase(), "error");
    EXPECT_EQ(u->message().toStdString(), c.message);
    EXPECT_TRUE(u->downloaded_file().isEmpty());
    EXPECT_TRUE(release_folders().isEmpty()) << release_folders().join(',').toStdString();
  }
  // The first request and five redirects, no more.
  EXPECT_EQ(requests_of("/six-redirects"), 6u);
}

TEST_F(WindowsUpdaterFeed, CheckOffersOnlyANewerReleaseOfThisKindAndRefusesBadFeeds) {
  struct Case {
    const char* feed;
    const char* phase;
    const char* message;
  } const kCases[] = {
      {"/feed-current", "current", ""},
      {"/feed-large", "error", "The update response is too large."},
      {"/feed-bad-json", "error", "Unable to retrieve the update. Check your connection and try again."},
      {"/missing", "error", "The update server is unavailable. Please try again later."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.feed);
    auto u = updater(c.feed);
    u->check();
    EXPECT_TRUE(u->busy());
    ASSERT_TRUE(settled(*u));
    EXPECT_EQ(u->phase(), c.phase);
    EXPECT_EQ(u->message().toStdString(), c.message);
    EXPECT_FALSE(u->offered());
    // Known after a failed feed as well, so the version must be kept whatever the feed request
    // brings.
    EXPECT_EQ(u->installed_version(), "1.0.0.0");
  }

  // An http feed is refused before anything is sent.
  UpdaterSettings plain = settings("/feed-good");
  // Changes the scheme and nothing else; host, port and path still lead to the fake.
  plain.feed_url.replace("https:", "http:");
  WindowsUpdater u(channel_.startup(), store_.get(), plain);
  u.check();
  ASSERT_TRUE(settled(u));
  EXPECT_EQ(u.message(), "Updates require a secure HTTPS address.");
}

TEST_F(WindowsUpdaterFeed, AGoodPackageIsReadyAndAFailedInstallReturnsToReady) {
  auto u = updater("/feed-good");
  // The page and the notice are declared after the updater they refer to, so they are destroyed
  // before it. No check() is called here: making them starts the automatic one.
  WindowsUpdateScreenState page(*u);
  WindowsUpdateNoticeState notice(*u);
  EXPECT_TRUE(u->automatic());
  EXPECT_TRUE(u->timer_active());
  ASSERT_TRUE(settled(*u));
  // The newest portable release above 1.0.0.0; the msi one is not for us.
  ASSERT_EQ(u->phase(), "available");
  EXPECT_EQ(u->offered_version(), "1.2.0");
  EXPECT_EQ(u->release_notes(), "Fixes the ring tone.");
  EXPECT_TRUE(notice.shown());
  EXPECT_EQ(page.action(), "download");
  EXPECT_EQ(page.status_label(), "Update available");

  // Opening the page with an offer does not check again.
  const size_t infos = channel_.table().count("windowsUpdateInfo");
  page.open();
  EXPECT_EQ(channel_.table().count("windowsUpdateInfo"), infos);

  std::vector<double> progress;
  QObject::connect(u.get(), &WindowsUpdater::changed, [&] {
    if (u->phase() == "downloading") progress.push_back(u->progress());
  });
  u->download();
  EXPECT_TRUE(page.show_progress());
  ASSERT_TRUE(settled(*u));
  ASSERT_EQ(u->phase(), "ready") << u->message().toStdString();
  ASSERT_FALSE(progress.empty());
  // The last report made while still downloading must be the full 4096 of 4096 bytes, before the
  // phase moves on to "ready".
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  EXPECT_EQ(page.action(), "install");
  EXPECT_TRUE(notice.shown());
  const QByteArray bytes = package_bytes(kPackageSize);
  EXPECT_EQ(u->digest(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  QFile file(u->downloaded_file());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), bytes);
  EXPECT_EQ(QFileInfo(u->downloaded_file()).fileName(), "Pellidor.msixbundle");
  EXPECT_TRUE(QFileInfo(u->downloaded_file()).dir().dirName().startsWith("release-"));

  // An automatic check leaves the downloaded update alone.
  u->check(true);
  EXPECT_EQ(u->phase(), "ready");

  // This host refuses every install: the message, and ready again.
  u->install();
  EXPECT_EQ(u->phase(), "installing");
  // Waits on the phase itself, as settled() does not name "installing".
  ASSERT_TRUE(wait_for([&] { return u->phase() != "installing"; }));
  EXPECT_EQ(u->phase(), "ready");
  EXPECT_EQ(u->message(), "Install the packaged app to receive updates.");
  const auto calls = channel_.table().calls();
  const auto sent = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.call.method == "installWindowsUpdate"; });
  ASSERT_NE(sent, calls.end());
  // The installer gets the digest along with the path, and the whole argument map is compared, so
  // an added or renamed argument fails here.
  EXPECT_EQ(sent->call.arguments, Value(ValueMap{{"path", u->downloaded_file().toStdString()},
                                                 {"sha256", u->digest().toStdString()},
                                                 {"version", "1.2.0"}}));

  // A manual check replaces it, and the package of the old offer goes.
  const QString old_package = u->downloaded_file();
  u->check();
  ASSERT_TRUE(settled(*u));
  EXPECT_EQ(u->phase(), "available");
  EXPECT_TRUE(u->downloaded_file().isEmpty());
  // With the package forgotten, install() must do nothing, even though an offer is still there.
  u->install();
  EXPECT_EQ(u->phase(), "available");
  EXPECT_FALSE(QFileInfo::exists(old_package));
  EXPECT_TRUE(release_folders().isEmpty());
}

TEST_F(WindowsUpdaterFeed, UnsizedAndRedirectedPackagesDownload) {
  // Neither release states a size. The first response has no length either, so its progress stays
  // below 0.
  for (const char* feed : {"/feed-unsized", "/feed-five-redirects"}) {
    SCOPED_TRACE(feed);
    auto u = updater(feed);
    u->check();
    ASSERT_TRUE(settled(*u));
    std::vector<double> progress;
    QObject::connect(u.get(), &WindowsUpdater::changed, [&] {
      if (u->phase() == "downloading") progress.push_back(u->progress());
    });
    u->download();
    ASSERT_TRUE(settled(*u));
    EXPECT_EQ(u->phase(), "ready") << u->message().toStdString();
    ASSERT_FALSE(progress.empty());
    // The fake sends a length for the redirected one.
    if (std::string(feed) == "/feed-unsized") EXPECT_LT(progress.back(), 0);
  }
}

TEST_F(WindowsUpdaterFeed, SkipIsKeptPerKindAndOnlyAutomaticChecksHonourIt) {
  auto u = updater("/feed-good");
  u->check();
  ASSERT_TRUE(settled(*u));
  ASSERT_EQ(u->skip_key_suffix(), "portable");
  u->skip();
  EXPECT_EQ(u->phase(), "idle");
  EXPECT_FALSE(u->offered());
  EXPECT_EQ(store_->get_string("windowsUpdateSkipped:portable"), "1.2.0");

  // A second updater on the same store: it has no memory of the skip, so "current" below can come
  // only from the saved preference.
  auto later = updater("/feed-good");
  WindowsUpdateNoticeState notice(*later);
  ASSERT_TRUE(settled(*later));
  EXPECT_EQ(later->phase(), "current");
  EXPECT_FALSE(notice.shown());
  // The default argument makes this a manual check, which offers the skipped 1.2.0 again.
  later->check();
  ASSERT_TRUE(settled(*later));
  EXPECT_EQ(later->phase(), "available");
}

TEST_F(WindowsUpdaterFeed, RemindMeLaterHidesTheNoticeForTheOfferedVersionOnly) {
  auto u = updater("/feed-good");
  WindowsUpdateNoticeState notice(*u);
  ASSERT_TRUE(settled(*u));
  ASSERT_TRUE(notice.shown());
  // The reminder lives in this notice, not in the updater or the store: the offer stays, and
  // another notice over the same updater shows it.
  notice.remindLater();
  EXPECT_FALSE(notice.shown());
  u->check();
  ASSERT_TRUE(settled(*u));
  EXPECT_FALSE(notice.shown());
  // A notice made anew shows it again.
  WindowsUpdateNoticeState again(*u);
  EXPECT_TRUE(again.shown());
}

TEST(WindowsUpdaterShipped, StartMakesNoTimerAndNoRequest) {
  testing::ScriptedChannel channel;
  channel.table().set_reply("windowsUpdateInfo",
                            MethodReply::success(Value(ValueMap{{"version", "1.0.0.0"}, {"packageType", "portable"}})));
  // Default settings have no feed address, so configured() is false; there is no preference store
  // either.
  WindowsUpdater updater(channel.startup(), nullptr, UpdaterSettings{});
  WindowsUpdateNoticeState notice(updater);
  EXPECT_FALSE(updater.automatic());
  EXPECT_FALSE(updater.timer_active());
  EXPECT_EQ(updater.phase(), "idle");
  EXPECT_FALSE(notice.shown());
  // Nothing offered: the other operations do nothing.
  updater.download();
  updater.install();
  updater.skip();
  EXPECT_EQ(updater.phase(), "idle");
  updater.check();
  // No wait is needed: without a feed the check fails before check() returns.
  EXPECT_EQ(updater.phase(), "error");
  EXPECT_EQ(updater.message(), "Updates are not configured for this build.");
  channel.close();
}

TEST(VerifyWindowsUpdate, RefusesKeysAndSignaturesOfTheWrongShape) {
  // An Ed25519 key is 32 bytes and a signature 64. The short rows drop one byte from these, while
  // the last row has both lengths right and so can be refused only by the verification itself.
  const QString key32 = QByteArray(32, 'k').toBase64();
  const QString sig64 = QByteArray(64, 's').toBase64();
  struct Case {
    const char* name;
    QString key;
    QString signature;
  } const kCases[] = {
      {"empty key", "", sig64},
      {"short key", QByteArray(31, 'k').toBase64(), sig64},
      {"short signature", key32, QByteArray(63, 's').toBase64()},
      {"not base64", key32, "!!" + sig64},
      {"does not verify", key32, sig64},
  };
  for (const Case& c : kCases) {
    // All rows expect the same text, so the row's name is what tells them apart when one fails.
    EXPECT_EQ(verify_windows_update("package", c.signature, c.key), "The update signature could not be verified.")
        << c.name;
  }
}

}  // namespace
}  // namespace quillon::ui
