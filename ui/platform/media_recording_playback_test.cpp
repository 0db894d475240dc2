// A recording played by the desktop's media player into a private sound
// server: to the end of the file, and the output list of its two sinks.

#include "ui/platform/media_recording_playback.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/peers/pulseaudio.h"
#include "ui/platform/qt_media_player.h"
#include "ui/testing/scripted_channel.h"

namespace quillon::ui {
namespace {

using testing::wait_for;

TEST(QtRecordingPlayback, PlaysAWaveFileToTheEndAndListsBothSinks) {
  quillon::testing::PulseDaemon pulse;
  std::string error;
  ASSERT_TRUE(pulse.start(error)) << error;
  QTemporaryDir dir;
  const QString wav = dir.filePath("call.wav");
  ASSERT_EQ(QProcess::execute("sox", {"-n", "-r", "16000", "-c", "1", wav, "synth", "0.6", "sine", "440"}), 0);

  MediaRecordingPlayback::Options options;
  options.player = make_qt_media_player;
  MediaRecordingPlayback playback(wav.toStdString(), options);
  std::optional<Status> prepared;
  playback.prepare([&](Status s) { prepared = s; });
  ASSERT_TRUE(wait_for([&] { return prepared.has_value(); }, 20000));
  ASSERT_TRUE(prepared->ok());
  // "auto" and the server's sinks (two null sinks and their tone sinks).
  ASSERT_TRUE(wait_for([&] { return playback.outputs().size() >= 3; }, 20000)) << playback.outputs().size();
  std::optional<Status> toggled;
  playback.toggle([&](Status s) { toggled = s; });
  ASSERT_TRUE(wait_for([&] { return toggled.has_value(); }, 20000));
  ASSERT_TRUE(toggled->ok()) << toggled->error().message;
  ASSERT_TRUE(wait_for([&] { return playback.completed(); }, 30000))
      << "position " << playback.position_ms() << " error " << playback.error().value_or("");
  EXPECT_GE(playback.duration_ms(), 500);
  EXPECT_FALSE(playback.error());
  playback.dispose();
}

}  // namespace
}  // namespace quillon::ui

// The sound server's client library keeps some allocations for the process,
// and the media framework's device monitor keeps what its graphics-device
// probe failed with. Full stacks, so that the suppressions find the media
// framework's frames.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpulse.so\nleak:libpulsecommon\nleak:gst_device_monitor_start\nleak:libgstvulkan-1.0.so\nleak:_dl_init\n";
}
