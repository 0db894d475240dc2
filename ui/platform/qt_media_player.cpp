/*
 * Plays local media files through Qt Multimedia behind the MediaPlayer interface. A QMediaPlayer
 * feeds a QAudioOutput, and their signals, together with changes in the system's list of outputs,
 * are folded into one changed() signal. Listeners then call the getters, which ask Qt for the
 * present value instead of keeping copies. The one thing remembered here is whether the output
 * follows the system default.
 */
#include "ui/platform/qt_media_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace quillon::ui {

namespace {

class QtMediaPlayer : public MediaPlayer {
 public:
  QtMediaPlayer() {
    player_.setAudioOutput(&audio_);
    auto report = [this] { emit changed(); };
    connect(&player_, &QMediaPlayer::positionChanged, this, report);
    connect(&player_, &QMediaPlayer::durationChanged, this, report);
    connect(&player_, &QMediaPlayer::playbackStateChanged, this, report);
    connect(&player_, &QMediaPlayer::mediaStatusChanged, this, report);
    connect(&audio_, &QAudioOutput::volumeChanged, this, report);
    connect(&audio_, &QAudioOutput::deviceChanged, this, report);
    connect(&devices_, &QMediaDevices::audioOutputsChanged, this, report);
    connect(&player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& message) {
      emit errorOccurred(message.isEmpty() ? QStringLiteral("Playback failed.") : message);
    });
  }

  void open(const std::string& path) override { player_.setSource(QUrl::fromLocalFile(QString::fromStdString(path))); }
  void toggle() override {
    if (player_.playbackState() == QMediaPlayer::PlayingState) player_.pause();
    else player_.play();
  }
  void pause() override { player_.pause(); }
  void seek(int64_t ms) override { player_.setPosition(ms); }
  // The interface counts volume in percent and Qt from 0 to 1, so 50 is set as 0.5 and volume()
  // multiplies it back.
  void set_volume(double volume) override { audio_.setVolume(static_cast<float>(volume / 100.0)); }
  void select_output(const AudioOutput& output) override {
    // output() reads this flag first, so after "auto" it reports the default entry and not the id
    // of the device set here.
    follow_default_ = output.name == "auto";
    if (follow_default_) {
      audio_.setDevice(QMediaDevices::defaultAudioOutput());
    } else {
      // The name is matched against device ids; if none is equal, the audio output keeps the
      // device it had.
      for (const QAudioDevice& d : QMediaDevices::audioOutputs()) {
        if (d.id().toStdString() == output.name) audio_.setDevice(d);
      }
    }
    emit changed();
  }

  bool playing() const override { return player_.playbackState() == QMediaPlayer::PlayingState; }
  bool completed() const override { return player_.mediaStatus() == QMediaPlayer::EndOfMedia; }
  int64_t position_ms() const override { return player_.position(); }
  int64_t duration_ms() const override { return player_.duration(); }
  double volume() const override { return audio_.volume() * 100.0; }
  AudioOutput output() const override {
    if (follow_default_) return default_audio_output();
    const QAudioDevice d = audio_.device();
    return {d.id().toStdString(), d.description().toStdString()};
  }
  std::vector<AudioOutput> outputs() const override {
    std::vector<AudioOutput> out{default_audio_output()};
    for (const QAudioDevice& d : QMediaDevices::audioOutputs())
      out.push_back({d.id().toStdString(), d.description().toStdString()});
    return out;
  }

 private:
  QMediaDevices devices_;
  QAudioOutput audio_;
  // Declared after audio_ and so destroyed before it, because the player holds a pointer to that
  // output.
  QMediaPlayer player_;
  bool follow_default_ = true;
};

}  // namespace

std::unique_ptr<MediaPlayer> make_qt_media_player() { return std::make_unique<QtMediaPlayer>(); }

}  // namespace quillon::ui
