#pragma once

// Plays one local audio file (a call recording or cached voicemail) and keeps
// the user's playback volume and audio output between uses. At most one
// playback plays at a time: toggling one pauses the one toggled before.

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/platform/app_error.h"
#include "ui/platform/preference_store.h"

namespace quillon::ui {

inline constexpr char kRecordingVolumeKey[] = "recording-volume";
inline constexpr char kRecordingOutputKey[] = "recording-output";
inline constexpr char kRecordingUnavailable[] = "Recording unavailable";

// An audio output: the name the player selects it by ("auto" is the system
// default) and the text shown for it.
struct AudioOutput {
  std::string name;
  std::string description;
  friend bool operator==(const AudioOutput&, const AudioOutput&) = default;
};
inline AudioOutput default_audio_output() { return {"auto", ""}; }

// What playback needs of a media player. Every change of the seven values
// is reported by changed(), each error by errorOccurred().
class MediaPlayer : public QObject {
  Q_OBJECT
 public:
  ~MediaPlayer() override = default;
  // Opens the file without starting it.
  virtual void open(const std::string& path) = 0;
  virtual void toggle() = 0;
  virtual void pause() = 0;
  virtual void seek(int64_t ms) = 0;
  virtual void set_volume(double volume) = 0;  // 0 to 100
  virtual void select_output(const AudioOutput& output) = 0;

  virtual bool playing() const = 0;
  virtual bool completed() const = 0;
  virtual int64_t position_ms() const = 0;
  virtual int64_t duration_ms() const = 0;
  virtual double volume() const = 0;
  virtual AudioOutput output() const = 0;
  virtual std::vector<AudioOutput> outputs() const = 0;

 signals:
  void changed();
  void errorOccurred(const QString& message);
};

using MediaPlayerFactory = std::function<std::unique_ptr<MediaPlayer>()>;

class MediaRecordingPlayback : public QObject {
  Q_OBJECT
 public:
  struct Options {
    MediaPlayerFactory player;
    PreferenceStore* preferences = nullptr;
    // How long to wait for a second output before applying the stored one.
    std::chrono::milliseconds output_wait{2000};
  };

  MediaRecordingPlayback(std::string path, Options options, QObject* parent = nullptr);
  ~MediaRecordingPlayback() override;

  const std::string& path() const { return path_; }
  bool playing() const { return player_ && player_->playing(); }
  bool completed() const { return player_ && player_->completed(); }
  int64_t position_ms() const { return player_ ? player_->position_ms() : 0; }
  int64_t duration_ms() const { return player_ ? player_->duration_ms() : 0; }
  double volume() const { return player_ ? player_->volume() : 100; }
  AudioOutput output() const { return player_ ? player_->output() : default_audio_output(); }
  std::vector<AudioOutput> outputs() const { return player_ ? player_->outputs() : std::vector<AudioOutput>{}; }
  const std::optional<std::string>& error() const { return error_; }
  bool disposed() const { return disposed_; }

  // The first call prepares; later calls get the same outcome.
  void prepare(std::function<void(Status)> done);
  void toggle(std::function<void(Status)> done);
  void pause(std::function<void(Status)> done);
  void seek(int64_t ms, std::function<void(Status)> done);
  void setVolume(double volume, std::function<void(Status)> done);
  void setOutput(const AudioOutput& output, std::function<void(Status)> done);
  void dispose();

  // The playback toggled last, if it still exists.
  static MediaRecordingPlayback* active();

 signals:
  void changed();

 private:
  void run_prepare();
  void select_stored_output(const std::string& name);
  void finish_prepare(Status status);

  std::string path_;
  Options options_;
  std::unique_ptr<MediaPlayer> player_;
  std::optional<std::string> error_;
  bool disposed_ = false;
  std::optional<Status> prepared_;
  std::vector<std::function<void(Status)>> waiting_;
  bool preparing_ = false;
};

}  // namespace quillon::ui
