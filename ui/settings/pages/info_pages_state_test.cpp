// The SIP log, about, reset and update states over a scripted native side.

#include <gtest/gtest.h>

#include <mutex>

#include "ui/settings/pages/about_screen_state.h"
#include "ui/settings/pages/sip_log_screen_state.h"
#include "ui/settings/pages/windows_update_screen_state.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;
using uikit::MethodReply;
using uikit::Value;
using uikit::ValueMap;

// Lengths in UTF-16 units, as QString counts them, not in characters.
std::vector<qsizetype> sizes(const QStringList& chunks) {
  std::vector<qsizetype> out;
  for (const QString& c : chunks) out.push_back(c.size());
  return out;
}

TEST(SplitSipLog, CutsAtLineFeedsWithinTheWindowAndNeverBetweenASurrogatePair) {
  const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two units
  // The expected sizes are in units too, so the emoji counts as 2. The name only labels a failing
  // case.
  struct Case {
    const char* name;
    QString text;
    std::vector<qsizetype> sizes;
  } const kCases[] = {
      {"empty", QString(), {}},
      {"one window", QString(2048, 'a'), {2048}},
      {"no line feeds", QString(5000, 'a'), {2048, 2048, 904}},
      // The window's only line feed is at start + 100.
      {"line feed", QString(100, 'a') + '\n' + QString(3000, 'b'), {101, 2048, 952}},
      // The pair's high half would be the window's last unit.
      {"surrogate pair", QString(2047, 'a') + pair + QString(10, 'c'), {2047, 12}},
      {"feed at the end", QString(2047, 'a') + '\n' + 'z', {2048, 1}},
  };
  // A window is 2048 units. 5000 units without a line feed give 2048 + 2048 + 904. With a feed
  // after 100 units the first chunk is 101, feed included, and the remaining 3000 split into 2048
  // + 952. With a pair at units 2047 and 2048 the cut moves back by one, leaving 2047 and then 2 +
  // 10 = 12.
  for (const Case& c : kCases) {
    const QStringList chunks = split_sip_log(c.text);
    EXPECT_EQ(sizes(chunks), c.sizes) << c.name;
    // Joined again, the chunks must give the exact text: a line feed stays at the end of its chunk
    // and nothing is dropped.
    EXPECT_EQ(chunks.join(QString()), c.text) << c.name;
  }
  // 2049 units in total. A plain cut at 2048 would leave half a character in each chunk; here the
  // pair moves whole into the last one.
  const QStringList kept = split_sip_log(QString(2047, 'a') + pair);
  EXPECT_EQ(kept.last(), pair);
}

// The SIP log state over a scripted channel. Member order matters: the state comes last, since it
// uses the channel and its copy callback writes to the list above it.
struct SipLog {
  std::mutex mutex;  // the held reply outlives the channel, which waits for its handlers
  // The reply of a request that hold() caught; null until one arrives. Owning it here keeps the
  // request open until a test answers it.
  std::unique_ptr<uikit::MethodResult> held;
  testing::ScriptedChannel channel;
  std::vector<QString> copied;
  SipLogScreenState state{channel.startup(), [this](const QString& t) { copied.push_back(t); },
                          {std::chrono::milliseconds(60000), std::chrono::milliseconds(300)}};

  // Closing comes first, while the mutex, the held reply and the state still exist, because a
  // handler set by hold() uses this fixture.
  ~SipLog() { channel.close(); }
  void log(Value reply) { channel.table().set_reply("sipLog", MethodReply::success(std::move(reply))); }
  // From here on a log request gets no answer of its own; the test decides when, or whether, to
  // send one.
  void hold() {
    channel.table().set_handler("sipLog", [this](const uikit::MethodCall&, std::unique_ptr<uikit::MethodResult> r) {
      std::lock_guard lock(mutex);
      held = std::move(r);
    });
  }
  // Tells a test that the request has really arrived. It takes the same lock as the handler that
  // stores the reply.
  bool holding() {
    std::lock_guard lock(mutex);
    return held != nullptr;
  }
  // Refreshes and waits until the request has ended.
  void read() {
    // Both counts are taken before the refresh, so a quick reply cannot slip in ahead of them.
    const int before = state.rebuilds();
    const size_t asked = channel.table().count("sipLog");
    state.refresh();
    // A fatal failure here leaves only read(); the calling test goes on with its next line.
    ASSERT_TRUE(wait_for([&] { return channel.table().count("sipLog") > asked; }));
    // An unchanged reply makes no rebuild: then give it a moment to land.
    wait_for([&] { return state.rebuilds() > before; }, 500);
  }
};

TEST(SipLogScreenState, ShowsTheLogInChunksAndAnUnchangedReplyRebuildsNothing) {
  SipLog f;
  EXPECT_TRUE(f.state.loading());
  EXPECT_EQ(f.state.status(), "Loading…");
  f.log(Value(ValueMap{{"enabled", true}, {"text", std::string(3000, 'x')}}));
  f.read();
  EXPECT_FALSE(f.state.loading());
  EXPECT_EQ(f.state.status(), "Logging enabled");
  EXPECT_EQ(sizes(f.state.chunks()), (std::vector<qsizetype>{2048, 952}));
  const int rebuilds = f.state.rebuilds();
  // The second reply equals the first, so the chunks stay as they are and the view has nothing to
  // build again.
  f.read();
  EXPECT_EQ(f.state.rebuilds(), rebuilds);

  f.state.copy();
  ASSERT_EQ(f.copied.size(), 1u);
  // Copy takes the whole text, 3000 units, not just one of its two chunks.
  EXPECT_EQ(f.copied[0].size(), 3000);

  // Logging off; a text that is not a string counts as empty; "enabled" counts only when exactly true.
  f.log(Value(ValueMap{{"enabled", 1}, {"text", 42}}));
  f.read();
  EXPECT_FALSE(f.state.enabled());
  EXPECT_TRUE(f.state.chunks().isEmpty());
  EXPECT_FALSE(f.state.has_text());
  EXPECT_EQ(f.state.status(), "Enable log in Preferences to record new events.");
  EXPECT_EQ(f.state.empty_text(), "No recorded events.");
  f.state.copy();
  // With no text, copy does nothing: the count is still 1 from the copy above.
  EXPECT_EQ(f.copied.size(), 1u);
  // With nothing to share, Share sends nothing; Clear still works.
  f.state.share();
  EXPECT_EQ(f.channel.table().count("shareSipLog"), 0u);
}

TEST(SipLogScreenState, AStalledOrFailedReadShowsTheErrorAndKeepsTheTextUntilTheNextSuccess) {
  SipLog f;
  f.log(Value(ValueMap{{"enabled", true}, {"text", "REGISTER sip:pbx.example SIP/2.0\n"}}));
  f.read();
  ASSERT_EQ(f.state.chunks().size(), 1);

  // No answer within the (scaled) limit.
  f.hold();
  f.state.refresh();
  ASSERT_TRUE(wait_for([&] { return !f.state.error().isEmpty(); }));
  EXPECT_EQ(f.state.error(), "Unable to load the SIP log. Tap refresh to retry.");
  // The log already on screen stays beside the error.
  EXPECT_EQ(f.state.chunks().size(), 1);
  {
    // The late answer changes nothing.
    std::lock_guard lock(f.mutex);
    // This request has already been given up. Its text differs from the one shown, so accepting it
    // would fail the text check further down.
    f.held->success(Value(ValueMap{{"enabled", true}, {"text", "late"}}));
    f.held.reset();
  }
  // An error reply ends in the same text as no reply at all; the platform's message is not shown.
  f.channel.table().set_reply("sipLog", MethodReply::error("not_ready", "The app is still starting."));
  f.read();
  EXPECT_EQ(f.state.error(), "Unable to load the SIP log. Tap refresh to retry.");
  EXPECT_EQ(f.state.text(), "REGISTER sip:pbx.example SIP/2.0\n");

  // The text is the same as before the failures, yet the success must still clear the error.
  f.log(Value(ValueMap{{"enabled", true}, {"text", "REGISTER sip:pbx.example SIP/2.0\n"}}));
  f.read();
  EXPECT_EQ(f.state.error(), "");
}

TEST(SipLogScreenState, AReplyRequestedBeforeAClearIsDroppedAndActionFailuresHaveTheirOwnText) {
  SipLog f;
  f.log(Value(ValueMap{{"enabled", true}, {"text", "OPTIONS\n"}}));
  f.read();
  f.hold();
  f.state.refresh();
  // The read must be under way before the clear is asked for; otherwise the order this test is
  // about would not be certain.
  ASSERT_TRUE(wait_for([&] { return f.holding(); }));
  f.channel.table().set_reply("clearSipLog", MethodReply::success());
  f.state.clear();
  // Busy is set by clear() itself, before the platform answers.
  EXPECT_TRUE(f.state.busy());
  ASSERT_TRUE(wait_for([&] { return !f.state.busy(); }));
  EXPECT_TRUE(f.state.text().isEmpty());
  {
    std::lock_guard lock(f.mutex);
    // This reply carries the log as it was before the clear. Taking it would bring the cleared
    // lines back.
    f.held->success(Value(ValueMap{{"enabled", true}, {"text", "OPTIONS\n"}}));
    f.held.reset();
  }
  const int rebuilds = f.state.rebuilds();
  // Gives the old reply up to 300 ms to land. A rebuild ends the wait early, and the checks below
  // would then find its text.
  wait_for([&] { return f.state.rebuilds() > rebuilds; }, 300);
  EXPECT_TRUE(f.state.text().isEmpty());
  EXPECT_TRUE(f.state.chunks().isEmpty());
  EXPECT_EQ(f.channel.table().count("clearSipLog"), 1u);

  f.log(Value(ValueMap{{"enabled", true}, {"text", "BYE\n"}}));
  f.read();
  f.channel.table().set_reply("clearSipLog", MethodReply::error("io", "Disk full."));
  f.channel.table().set_reply("shareSipLog", MethodReply::error("io", "No dialog."));
  f.state.clear();
  ASSERT_TRUE(wait_for([&] { return !f.state.busy(); }));
  EXPECT_EQ(f.state.error(), "Unable to clear the SIP log. Please try again.");
  // A clear that failed must not empty the page, as the log was not cleared.
  EXPECT_EQ(f.state.text(), "BYE\n");
  f.state.share();
  ASSERT_TRUE(wait_for([&] { return !f.state.busy(); }));
  // The newer failure replaces the one from the clear.
  EXPECT_EQ(f.state.error(), "Unable to share the SIP log. Please try again.");
  EXPECT_EQ(f.channel.table().count("shareSipLog"), 1u);
}

TEST(AboutScreenState, TheAssetLogoWithoutABrandLogoAndTheVersionLine) {
  // A logo address of just a space counts as no logo, so the built-in one is used. The year is
  // passed in, which keeps the notice independent of the clock.
  AboutScreenState plain(" ", [] { return std::optional<PackageInfo>(PackageInfo{"1.0.0.0", ""}); }, 2031);
  EXPECT_TRUE(plain.asset_logo());
  EXPECT_TRUE(plain.notice().contains("2031"));
  AboutScreenState brand("https://portal.example/logo.png", {}, 2031);
  EXPECT_FALSE(brand.asset_logo());
  EXPECT_EQ(brand.logo_url(), "https://portal.example/logo.png");

  struct Case {
    std::optional<PackageInfo> info;
    const char* line;
  } const kCases[] = {
      {PackageInfo{"1.0.0.0", ""}, "App version 1.0.0.0"},
      {PackageInfo{"1.2.0.0", "417"}, "App version 1.2.0.0 (417)"},
      {PackageInfo{"", "417"}, "App version …"},
      {std::nullopt, "App version Unavailable"},
  };
  for (const Case& c : kCases) {
    int reads = 0;
    AboutScreenState about("", [&] { ++reads; return c.info; }, 2031);
    EXPECT_EQ(about.version_line().toStdString(), c.line);
    // Asked a second time, the line must come from the first read; the package is not read again.
    about.version_line();
    EXPECT_EQ(reads, 1) << c.line;
  }
}

TEST(ResetDialogState, LockedWhileTheResetRunsAndAFailureCanBeTriedAgain) {
  // Keeps the completion of each reset, so the test chooses when it ends and how.
  std::vector<std::function<void(Status)>> running;
  ResetDialogState dialog([&](std::function<void(Status)> done) { running.push_back(std::move(done)); });
  dialog.reset();
  EXPECT_TRUE(dialog.resetting());
  // Ignored while the first is running, so a double click cannot start two resets.
  dialog.reset();
  EXPECT_EQ(running.size(), 1u);
  running[0](AppError::platform("reset_in_progress", "App reset is in progress."));
  // Only a failure unlocks the dialog. The text is its own, not the one in the error.
  EXPECT_FALSE(dialog.resetting());
  EXPECT_EQ(dialog.error(), "Unable to complete reset. Please try again.");

  dialog.reset();
  // The old error goes when the new attempt starts, not when it ends.
  EXPECT_EQ(dialog.error(), "");
  ASSERT_EQ(running.size(), 2u);
  // Success: the dialog is removed with the routes; it stays locked until then.
  running[1](Ok{});
  EXPECT_TRUE(dialog.resetting());

  // Without a reset function the attempt fails at once and the dialog is not left locked.
  ResetDialogState unavailable({});
  unavailable.reset();
  EXPECT_FALSE(unavailable.resetting());
  EXPECT_EQ(unavailable.error(), "Unable to complete reset. Please try again.");
}

TEST(WindowsUpdater, AsShippedEveryCheckFailsNothingStartsAndTheNoticeStaysEmpty) {
  testing::ScriptedChannel channel;
  channel.table().set_reply("windowsUpdateInfo",
                            MethodReply::success(Value(ValueMap{{"version", "1.0.0.0"}, {"packageType", "portable"}})));
  WindowsUpdater updater(channel.startup());
  // The rest of the test rests on this: with no update source configured, a check fails before
  // anything is started.
  EXPECT_FALSE(WindowsUpdater::configured());
  WindowsUpdateNoticeState notice(updater);
  EXPECT_FALSE(updater.automatic());
  EXPECT_EQ(updater.phase(), "idle");
  EXPECT_FALSE(notice.shown());

  WindowsUpdateScreenState page(updater);
  // Opening the page runs a check, and it fails within the call, so the lines below need no
  // waiting.
  page.open();
  EXPECT_EQ(updater.phase(), "error");
  EXPECT_FALSE(updater.busy());
  EXPECT_EQ(updater.message(), "Updates are not configured for this build.");
  EXPECT_EQ(page.status_label(), "Update failed");
  EXPECT_EQ(page.status_tone(), "danger");
  // The page shows its own general text; the updater's message above keeps the precise reason.
  EXPECT_EQ(page.status_message(), "Unable to update Pellidor.");
  // The action offered after the failure is another check.
  EXPECT_EQ(page.action(), "check");
  EXPECT_FALSE(page.show_progress());
  // The installed version comes over the channel, hence the wait. It arrives even though the check
  // failed.
  ASSERT_TRUE(wait_for([&] { return updater.installed_version() == "1.0.0.0"; }));

  page.check();
  EXPECT_EQ(updater.phase(), "error");
  EXPECT_FALSE(notice.shown());
  // Opening the page and checking again took one version request between them.
  EXPECT_EQ(channel.table().count("windowsUpdateInfo"), 1u);
  // Closed while the updater and page still exist; the locals then go in reverse order, the
  // channel last.
  channel.close();
}

}  // namespace
}  // namespace quillon::ui
