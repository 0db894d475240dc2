#pragma once

// The inline player of one call recording: play and pause, seeking, time,
// output choice, volume, mute and sharing. One action at a time; actions
// that arrive while one runs are dropped.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

#include "ui/controls/change_notice.h"
#include "ui/controls/snack_bar_messenger.h"
#include "ui/controls/keyed_field_list_model.h"
#include "ui/platform/app_lifecycle.h"
#include "ui/platform/media_recording_playback.h"

namespace quillon::ui {

struct RecordingPlayerInputs {
  MediaRecordingPlayback::Options playback;
  AppLifecycleSource* lifecycle = nullptr;
  SnackBarMessenger* messenger = nullptr;
  // Hands the file to the desktop; done with the outcome.
  std::function<void(const std::string& path, const std::string& title, std::function<void(Status)>)> share;
};

// "m:ss" with the minutes never folded into hours.
std::string playback_time(int64_t ms);

class RecordingPlayerState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString path READ path NOTIFY pathChanged)
  Q_PROPERTY(QString label READ label CONSTANT)
  Q_PROPERTY(bool playing READ playing NOTIFY flagsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY flagsChanged)
  Q_PROPERTY(bool sharing READ sharing NOTIFY flagsChanged)
  Q_PROPERTY(bool errorShown READ error_shown NOTIFY flagsChanged)
  Q_PROPERTY(double sliderMax READ slider_max NOTIFY positionChanged)
  Q_PROPERTY(double sliderValue READ slider_value NOTIFY positionChanged)
  Q_PROPERTY(bool sliderEnabled READ slider_enabled NOTIFY flagsChanged)
  Q_PROPERTY(QString positionText READ position_text NOTIFY positionChanged)
  Q_PROPERTY(QString timeText READ time_text NOTIFY positionChanged)
  // {name, text} per output, keyed by name; `name` and `text` are roles too.
  Q_PROPERTY(quillon::ui::KeyedListModel* outputs READ output_model CONSTANT)
  Q_PROPERTY(int outputIndex READ output_index NOTIFY outputChanged)
  Q_PROPERTY(QString outputName READ output_name NOTIFY outputChanged)
  Q_PROPERTY(double shownVolume READ shown_volume NOTIFY volumeChanged)
  Q_PROPERTY(QString volumeText READ volume_text NOTIFY volumeChanged)

 public:
  RecordingPlayerState(std::string path, std::string label, RecordingPlayerInputs inputs, QObject* parent = nullptr);
  ~RecordingPlayerState() override;

  QString path() const { return QString::fromStdString(path_); }
  QString label() const { return QString::fromStdString(label_); }
  bool playing() const { return playback_ && playback_->playing(); }
  bool busy() const { return busy_; }
  bool sharing() const { return sharing_; }
  bool failed() const { return failed_; }
  bool error_shown() const { return failed_ || (playback_ && playback_->error()); }
  double slider_max() const;
  double slider_value() const;
  bool slider_enabled() const { return !busy_ && playback_ && playback_->duration_ms() > 0; }
  QString position_text() const;
  QString time_text() const;
  QVariantList outputs() const;
  KeyedListModel* output_model() { return &output_model_; }
  int output_index() const;
  QString output_name() const;
  double shown_volume() const;
  QString volume_text() const;
  MediaRecordingPlayback* playback() { return playback_.get(); }

  Q_INVOKABLE void togglePlay();
  Q_INVOKABLE void seekTo(double ms);
  // The output of that name, if it is still offered.
  Q_INVOKABLE void chooseOutput(const QString& name);
  Q_INVOKABLE void toggleMute();
  Q_INVOKABLE void dragVolume(double volume);
  Q_INVOKABLE void endVolumeDrag(double volume);
  Q_INVOKABLE void share();
  // Another recording in this player's place.
  void set_path(std::string path);
  Q_INVOKABLE void dispose();

 signals:
  // Anything shown changed (after the groups below have told the view).
  void changed();
  void pathChanged();
  void flagsChanged();
  // The playback position: a tick repaints the time and the slider only.
  void positionChanged();
  void outputChanged();
  void volumeChanged();

 private:
  void run(std::function<void(std::function<void(Status)>)> action, std::function<void()> after = {});
  void rebuilt();
  // Tells the view what changed since the last time.
  void publish();
  void start_playback();

  std::string path_, label_;
  RecordingPlayerInputs inputs_;
  std::unique_ptr<MediaRecordingPlayback> playback_;
  bool busy_ = false;
  bool failed_ = false;
  bool sharing_ = false;
  bool disposed_ = false;
  std::optional<double> pending_volume_;
  double last_audible_ = 100;
  std::string traced_;
  KeyedFieldListModel output_model_{QStringLiteral("name"), {QStringLiteral("name"), QStringLiteral("text")}};
  ChangeNotice path_notice_, flags_, position_, output_, volume_;
};

}  // namespace quillon::ui
