// Recording playback on a scripted player: one preparation, one playback at
// a time, the stored volume and output, and the player's busy rule.

#include "ui/recents/recording_player_state.h"
#include "ui/recents/recording_share.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

#include <QAccessible>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include "ui/recents/scripted_media_player.h"
#include "ui/shell/shell_test_fixture.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::ScriptedPlayer;
using testing::wait_for;

// An in-memory preference store.
class MemoryPreferences : public PreferenceStore {
 public:
  void load(Done done) override { done(true); }
  std::optional<Json> get(const std::string& key) const override {
    auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional<Json>(it->second);
  }
  std::vector<std::string> keys() const override { return {}; }
  // Calls done before returning, so a completion can run inside the call that stores the value.
  void set(const std::string& key, Json value, Done done) override {
    values[key] = std::move(value);
    done(true);
  }
  void remove(const std::string& key, Done done) override {
    values.erase(key);
    done(true);
  }
  // Public, so that tests can seed a stored choice before a player is built and read back what was
  // stored.
  std::map<std::string, Json> values;
};

// Everything a player state needs, with scripted players behind it. Declare it before the states
// in a test: they use its log, preferences and folder, and so must be destroyed first. Each state
// copies `inputs`, so a change to them reaches only players made later.
struct PlayerFixture {
  QTemporaryDir dir;
  std::vector<std::string> log;
  // In order of creation and not owned: each pointer is good only while the playback that owns the
  // player lives.
  std::vector<ScriptedPlayer*> players;
  MemoryPreferences prefs;
  RecordingPlayerInputs inputs;

  PlayerFixture() {
    // Captures the fixture's address, so the fixture must stay where it was built.
    inputs.playback.player = [this]() -> std::unique_ptr<MediaPlayer> {
      auto p = std::make_unique<ScriptedPlayer>(log);
      players.push_back(p.get());
      return p;
    };
    inputs.playback.preferences = &prefs;
    // Short, so that a case in which no second output arrives ends quickly.
    inputs.playback.output_wait = std::chrono::milliseconds(50);
  }
  std::string file(const char* name) {
    const std::string path = dir.filePath(name).toStdString();
    // The scripted player never reads the file, so it only has to exist; the temporary stream
    // closes it at the end of this statement.
    std::ofstream(path) << "RIFF";
    return path;
  }
  std::unique_ptr<RecordingPlayerState> player(const std::string& path) {
    auto p = std::make_unique<RecordingPlayerState>(path, "Call recording", inputs);
    // Waits for the preparation to end, as run() would drop an action the test sends before that.
    wait_for([&] { return !p->busy(); });
    return p;
  }
};

// The file manager's answer never holds the UI: over a session bus of the
// test's own, where no file manager runs, the share returns at once and
// answers once, from the event loop.
TEST(RecordingShare, ReturnsAtOnceAndAnswersOnce) {
  QProcess bus;
  bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                            QStringLiteral("--print-address=1")});
  if (!bus.waitForStarted(5000)) GTEST_SKIP() << "dbus-daemon is not installed";
  // The daemon prints its address on standard output once it is ready; the wait goes in slices of
  // 100 ms up to the limit.
  ASSERT_TRUE(testing::wait_for([&] { return bus.canReadLine() || bus.waitForReadyRead(100); }, 10000));
  const QByteArray address = bus.readLine().trimmed();
  ASSERT_FALSE(address.isEmpty());
  // Qt opens the session bus once per process, so the address must be set before the first use of
  // sessionBus().
  qputenv("DBUS_SESSION_BUS_ADDRESS", address);
  QTemporaryDir dir;
  const std::string path = dir.filePath("call.wav").toStdString();
  std::ofstream(path) << "RIFF";
  int answers = 0;
  share_recording(path, "Call", [&](Status) { ++answers; });
  // An answer from inside the call would already be counted here.
  EXPECT_EQ(answers, 0);
  // The limit leaves room for the 5 s the D-Bus call may take before the fallback to the folder.
  EXPECT_TRUE(wait_for([&] { return answers > 0; }, 20000));
  // Gives a second answer, if one were queued, the chance to arrive before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(answers, 1);
  bus.kill();
  bus.waitForFinished(5000);
}

TEST(RecordingPlayback, PreparesOnceAndAMissingFileFailsAtOnce) {
  PlayerFixture f;
  auto a = f.player(f.file("a.wav"));
  // A second prepare() on a prepared playback: the log below must still hold a single "open".
  a->playback()->prepare({});
  a->togglePlay();
  ASSERT_TRUE(wait_for([&] { return a->playing(); }));
  EXPECT_EQ(f.players.size(), 1u);
  EXPECT_EQ(f.log, (std::vector<std::string>{"open a.wav", "play"}));

  auto gone = f.player(f.dir.filePath("gone.wav").toStdString());
  // The count of players stays at 1 to the end: for a missing file no player is created, neither
  // by preparing nor by toggling.
  EXPECT_TRUE(gone->error_shown());
  gone->togglePlay();
  ASSERT_TRUE(wait_for([&] { return !gone->busy(); }));
  EXPECT_FALSE(gone->playing());
  EXPECT_EQ(f.players.size(), 1u);
}

TEST(RecordingPlayback, StartingOnePausesTheOtherAndTheEndRestartsAtZero) {
  PlayerFixture f;
  auto a = f.player(f.file("a.wav"));
  auto b = f.player(f.file("b.wav"));
  a->togglePlay();
  ASSERT_TRUE(wait_for([&] { return a->playing(); }));
  b->togglePlay();
  ASSERT_TRUE(wait_for([&] { return b->playing(); }));
  EXPECT_FALSE(a->playing());
  // Both players write to one log, so the order shows that the first is paused before the second
  // plays.
  EXPECT_EQ(f.log, (std::vector<std::string>{"open a.wav", "open b.wav", "play", "pause", "play"}));

  ScriptedPlayer& pb = *f.players[1];
  // Puts the player at its end by hand, stopped at 5000 ms, so that the next toggle has to seek to
  // 0 before it plays.
  pb.playing_ = false;
  pb.completed_ = true;
  pb.position_ = 5000;
  f.log.clear();
  b->togglePlay();
  ASSERT_TRUE(wait_for([&] { return b->playing(); }));
  EXPECT_EQ(f.log, (std::vector<std::string>{"seek 0", "play"}));

  // The app leaving the foreground pauses it.
  AppLifecycleSource lifecycle(false);
  // Only `c` sees this source, since `a` and `b` copied the inputs earlier.
  f.inputs.lifecycle = &lifecycle;
  auto c = f.player(f.file("c.wav"));
  c->togglePlay();
  ASSERT_TRUE(wait_for([&] { return c->playing(); }));
  lifecycle.set_state(AppLifecycle::kInactive);
  // No wait is needed: the signal, the pause and the scripted player's answer all run inside
  // set_state().
  EXPECT_FALSE(c->playing());
}

TEST(RecordingPlayback, MuteStoresZeroAndUnmuteRestoresTheLastAudibleVolume) {
  PlayerFixture f;
  auto p = f.player(f.file("a.wav"));
  EXPECT_EQ(p->volume_text(), "100%");
  p->toggleMute();
  ASSERT_TRUE(wait_for([&] { return !p->busy(); }));
  EXPECT_EQ(f.prefs.values.at(kRecordingVolumeKey), 0);
  EXPECT_EQ(p->shown_volume(), 0);
  // The next recording starts muted.
  auto next = f.player(f.file("b.wav"));
  // A new ScriptedPlayer starts at 100, so the 0 must come from the stored preference.
  EXPECT_EQ(f.players.back()->volume_, 0);
  p->toggleMute();
  ASSERT_TRUE(wait_for([&] { return !p->busy(); }));
  EXPECT_EQ(f.prefs.values.at(kRecordingVolumeKey), 100);

  // A drag shows its value; the end of it stores.
  p->dragVolume(40);
  // Read at once, as a drag changes only the pending value and does not go through the player.
  EXPECT_EQ(p->volume_text(), "40%");
  p->endVolumeDrag(40);
  ASSERT_TRUE(wait_for([&] { return !p->busy(); }));
  EXPECT_EQ(f.prefs.values.at(kRecordingVolumeKey), 40);
  p->toggleMute();
  ASSERT_TRUE(wait_for([&] { return !p->busy(); }));
  p->toggleMute();
  ASSERT_TRUE(wait_for([&] { return !p->busy(); }));
  // Muting and unmuting returns to 40 and not to the initial 100, since the last audible volume
  // follows each change.
  EXPECT_EQ(f.prefs.values.at(kRecordingVolumeKey), 40);
}

TEST(RecordingPlayback, TheStoredOutputWaitsForASecondOutputAndFallsBackToAuto) {
  struct Case {
    const char* stored;
    bool second_arrives;
    const char* selected;
  };
  // A stored output is taken once it is offered; one missing from the new list, or a second output
  // that never arrives, leads to "auto".
  for (const Case c : {Case{"speakers", true, "speakers"}, Case{"headset", true, "auto"}, Case{"speakers", false, "auto"}}) {
    PlayerFixture f;
    // With 60 s to wait it is the arriving list that ends the preparation, and with 50 ms it is
    // the timeout.
    f.inputs.playback.output_wait = std::chrono::milliseconds(c.second_arrives ? 60000 : 50);
    f.prefs.values[kRecordingOutputKey] = c.stored;
    // Built directly, because the fixture's player() would wait until the state is no longer busy,
    // and the list is sent before that.
    RecordingPlayerState p(f.file("a.wav"), "Call recording", f.inputs);
    ASSERT_TRUE(wait_for([&] { return !f.players.empty(); }));
    EXPECT_TRUE(p.busy());
    if (c.second_arrives) f.players[0]->list({default_audio_output(), {"speakers", "Speakers"}});
    ASSERT_TRUE(wait_for([&] { return !p.busy(); }));
    // The output is selected before the file is opened, so playback cannot begin on another one.
    EXPECT_EQ(f.log, (std::vector<std::string>{std::string("output ") + c.selected, "open a.wav"})) << c.stored;
  }
  // Two outputs: the selector lists them, "auto" as "System default".
  PlayerFixture f;
  auto p = f.player(f.file("a.wav"));
  EXPECT_EQ(p->outputs().size(), 1);
  f.players[0]->list({default_audio_output(), {"speakers", "Speakers"}});
  ASSERT_EQ(p->outputs().size(), 2);
  EXPECT_EQ(p->outputs()[0].toMap()["text"].toString(), "System default");
  p->chooseOutput("speakers");
  ASSERT_TRUE(wait_for([&] { return !p->busy(); }));
  EXPECT_EQ(f.prefs.values.at(kRecordingOutputKey), "speakers");
  EXPECT_EQ(p->output_name(), "speakers");
  // An output is chosen by name wherever it is listed now; one that went
  // away chooses nothing.
  f.players[0]->list({{"usb", "USB"}, default_audio_output(), {"speakers", "Speakers"}});
  p->chooseOutput("auto");
  ASSERT_TRUE(wait_for([&] { return !p->busy(); }));
  EXPECT_EQ(p->output_name(), "auto");
  f.players[0]->list({default_audio_output(), {"usb", "USB"}});
  p->chooseOutput("speakers");
  // An unknown name returns before run(), so the state is not even briefly busy.
  EXPECT_FALSE(p->busy());
  EXPECT_EQ(p->output_name(), "auto");
  EXPECT_EQ(p->output_model()->indexOfKey("usb"), 1);
}

TEST(RecordingPlayback, BusyDropsActionsAndTheClockNeverFoldsHours) {
  PlayerFixture f;
  f.prefs.values[kRecordingOutputKey] = "speakers";
  f.inputs.playback.output_wait = std::chrono::milliseconds(60000);
  RecordingPlayerState p(f.file("a.wav"), "Call recording", f.inputs);
  ASSERT_TRUE(wait_for([&] { return !f.players.empty(); }));
  p.togglePlay();  // still preparing: dropped
  p.seekTo(1000);
  f.players[0]->list({default_audio_output(), {"speakers", "Speakers"}});
  ASSERT_TRUE(wait_for([&] { return !p.busy(); }));
  // Lets anything queued run, so that a delayed toggle or seek would show in the log below.
  QCoreApplication::processEvents();
  EXPECT_FALSE(p.playing());
  EXPECT_EQ(f.log, (std::vector<std::string>{"output speakers", "open a.wav"}));

  // 75 * 60 * 1000 is 4500000 ms, shown as "75:00" and not as an hour and a quarter.
  f.players[0]->duration_ = 75 * 60 * 1000;
  f.players[0]->position_ = 7000;
  // Setting the fields sends no signal, so the test sends it itself.
  emit f.players[0]->changed();
  EXPECT_EQ(p.time_text(), "0:07 / 75:00");
  EXPECT_EQ(playback_time(750000), "12:30");
  EXPECT_EQ(playback_time((75 * 60 + 3) * 1000), "75:03");
  EXPECT_TRUE(p.slider_enabled());
}

TEST(RecordingPlayerView, VolumeLabelAndTheMissingFileLine) {
  PlayerFixture f;
  auto ok = f.player(f.file("a.wav"));
  auto gone = f.player(f.dir.filePath("gone.wav").toStdString());
  QQuickWindow window;
  window.resize(420, 400);
  std::vector<QQuickItem*> views;
  // One view with a playable file and one with a missing file, the second placed 200 below the
  // first.
  for (RecordingPlayerState* state : {ok.get(), gone.get()}) {
    QQmlComponent component(&testing::shared_qml_engine(), QUrl("qrc:/qt/qml/Quillon/Shell/RecordingPlayer.qml"));
    auto* view = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{"player", QVariant::fromValue<QObject*>(state)}}));
    ASSERT_NE(view, nullptr) << component.errorString().toStdString();
    view->setParentItem(window.contentItem());
    view->setWidth(400);
    view->setY(views.empty() ? 0 : 200);
    views.push_back(view);
  }
  window.show();
  ASSERT_TRUE(wait_for([&] { return window.isExposed(); }));
  ok->dragVolume(40);
  QQuickItem* volume = testing::find_item(views[0], "recording-volume");
  ASSERT_NE(volume, nullptr);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(volume);
  ASSERT_NE(a, nullptr);
  // The accessible name follows the drag at once, before any volume is stored.
  EXPECT_EQ(a->text(QAccessible::Name), "Volume 40%");
  EXPECT_FALSE(testing::find_item(views[0], "recordingError")->isVisible());
  EXPECT_TRUE(testing::find_item(views[1], "recordingError")->isVisible());
  EXPECT_EQ(testing::find_item(views[1], "recordingError")->property("text").toString(),
            "Unable to play this recording. The file may no longer be available.");
  // One output: no selector. Two: the selector names them by their text.
  QQuickItem* selector = testing::find_item(views[0], "recording-output-auto");
  EXPECT_FALSE(selector->isVisible());
  f.players[0]->list({default_audio_output(), {"speakers", "Speakers"}});
  ASSERT_TRUE(wait_for([&] { return selector->isVisible(); }));
  EXPECT_EQ(selector->property("currentText").toString(), "System default");
  EXPECT_EQ(selector->property("count").toInt(), 2);
  // The views are deleted while the states they are bound to still exist.
  for (QQuickItem* v : views) delete v;
  // What the views left for later goes before the window.
  for (int i = 0; i < 3; ++i) {
    // Deferred deletes are sent explicitly, as no event loop is running here; a garbage collection
    // can post more of them, hence the repeated rounds.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::shared_qml_engine().collectGarbage();
  }
}

}  // namespace
}  // namespace quillon::ui
