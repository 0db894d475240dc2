/*
 * Plays one file through a MediaPlayer that is made on first need: run_prepare creates it,
 * restores the stored volume and output and opens the file, while further requests queue in
 * waiting_. toggle, setVolume and setOutput go through prepare and touch player_ only once it has
 * succeeded; pause and seek act at once on whatever player exists. A process-wide slot holds the
 * playback toggled last. Deferred callbacks check a QPointer and disposed_, since the object may
 * be gone or disposed by the time they run.
 */
#include "ui/platform/media_recording_playback.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace quillon::ui {

namespace {

// The QPointer turns null when the playback it holds is destroyed, so active() then gives null
// instead of a dangling pointer.
QPointer<MediaRecordingPlayback>& active_slot() {
  static QPointer<MediaRecordingPlayback> active;
  return active;
}

AppError unavailable() { return AppError::of(AppError::Kind::kOther, kRecordingUnavailable); }

void ignore(Status) {}

}  // namespace

MediaRecordingPlayback::MediaRecordingPlayback(std::string path, Options options, QObject* parent)
    : QObject(parent), path_(std::move(path)), options_(std::move(options)) {}

MediaRecordingPlayback::~MediaRecordingPlayback() { dispose(); }

MediaRecordingPlayback* MediaRecordingPlayback::active() { return active_slot().data(); }

void MediaRecordingPlayback::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // Another playback may have taken the slot since; that one stays.
  if (active_slot() == this) active_slot() = nullptr;
  if (player_) {
    disconnect(player_.get(), nullptr, this, nullptr);
    player_.reset();
  }
  disconnect(this, &MediaRecordingPlayback::changed, nullptr, nullptr);
  // Answers whoever is still queued. A plain prepare caller gets the error, while toggle,
  // setVolume and setOutput see disposed_ and report Ok.
  finish_prepare(unavailable());
}

void MediaRecordingPlayback::prepare(std::function<void(Status)> done) {
  if (!done) done = ignore;
  if (prepared_) {
    // Answered later, as a pending preparation would be.
    QTimer::singleShot(0, this, [status = *prepared_, done] { done(status); });
    return;
  }
  waiting_.push_back(std::move(done));
  if (preparing_) return;
  preparing_ = true;
  QTimer::singleShot(0, this, [this] { run_prepare(); });
}

void MediaRecordingPlayback::finish_prepare(Status status) {
  // The first outcome stands: a dispose after a successful preparation does not replace it.
  if (prepared_) return;
  prepared_ = status;
  // The list is moved out and the loop uses locals only, because a callback may call back into
  // this object or destroy it.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& w : waiting) w(status);
}

void MediaRecordingPlayback::run_prepare() {
  if (disposed_) return;
  if (!QFileInfo(QString::fromStdString(path_)).isFile()) return finish_prepare(unavailable());
  if (!options_.player) return finish_prepare(unavailable());
  player_ = options_.player();
  if (!player_) return finish_prepare(unavailable());
  connect(player_.get(), &MediaPlayer::changed, this, [this] {
    if (!disposed_) emit changed();
  });
  connect(player_.get(), &MediaPlayer::errorOccurred, this, [this](const QString& message) {
    if (disposed_) return;
    error_ = message.toStdString();
    emit changed();
  });
  double volume = 100;
  std::optional<std::string> output;
  if (options_.preferences) {
    if (auto stored = options_.preferences->get(kRecordingVolumeKey); stored && stored->is_number())
      volume = stored->get<double>();
    output = options_.preferences->get_string(kRecordingOutputKey);
  }
  // A missing or non-numeric preference gives 100; a stored 140 also becomes 100, and -5 becomes
  // 0.
  player_->set_volume(std::clamp(volume, 0.0, 100.0));
  if (!output) {
    player_->open(path_);
    // Ok means that the open was requested. A failure the player reports later lands in error_,
    // which toggle checks.
    return finish_prepare(Ok{});
  }
  if (player_->outputs().size() >= 2) return select_stored_output(*output);
  // The outputs may be listed a moment after the player is made.
  auto waited = std::make_shared<bool>(false);
  auto conn = std::make_shared<QMetaObject::Connection>();
  auto go = [this, waited, conn, name = *output] {
    // Both the changed() signal and the timeout can get here; the first one wins. The flag is set
    // before selecting, as select_output may itself raise changed().
    if (*waited) return;
    *waited = true;
    disconnect(*conn);
    if (!disposed_) select_stored_output(name);
  };
  *conn = connect(player_.get(), &MediaPlayer::changed, this, [this, go] {
    if (player_ && player_->outputs().size() >= 2) go();
  });
  QTimer::singleShot(options_.output_wait, this, go);
}

void MediaRecordingPlayback::select_stored_output(const std::string& name) {
  if (disposed_ || !player_) return;
  const auto list = player_->outputs();
  const auto it = std::find_if(list.begin(), list.end(), [&](const AudioOutput& o) { return o.name == name; });
  // A stored output that is not listed falls back to the default, and the stored preference is
  // left as it is.
  player_->select_output(it != list.end() ? *it : default_audio_output());
  player_->open(path_);
  finish_prepare(Ok{});
}

void MediaRecordingPlayback::toggle(std::function<void(Status)> done) {
  if (!done) done = ignore;
  if (disposed_) return done(Ok{});
  auto guard = QPointer(this);
  auto go = [this, guard, done] {
    if (!guard || disposed_) return done(Ok{});
    active_slot() = this;
    prepare([this, guard, done](Status prepared) {
      if (!guard || disposed_) return done(Ok{});
      if (!prepared.ok()) return done(prepared);
      if (error_) return done(unavailable());
      // Without the rewind, a finished recording would be toggled at its end.
      if (player_->completed()) player_->seek(0);
      player_->toggle();
      done(Ok{});
    });
  };
  MediaRecordingPlayback* previous = active();
  // Pausing itself first would turn a toggle meant to stop a playing recording into a resume.
  if (previous && previous != this) return previous->pause([go](Status) { go(); });
  go();
}

void MediaRecordingPlayback::pause(std::function<void(Status)> done) {
  if (!done) done = ignore;
  if (player_ && !disposed_) player_->pause();
  done(Ok{});
}

void MediaRecordingPlayback::seek(int64_t ms, std::function<void(Status)> done) {
  if (!done) done = ignore;
  // Only the lower end is limited: -250 becomes 0, and a position past the end is passed on.
  if (player_ && !disposed_) player_->seek(std::max<int64_t>(0, ms));
  done(Ok{});
}

// Waiting for prepare keeps the restored volume from overwriting the new one.
void MediaRecordingPlayback::setVolume(double volume, std::function<void(Status)> done) {
  if (!done) done = ignore;
  auto guard = QPointer(this);
  prepare([this, guard, volume, done](Status prepared) {
    if (!guard || disposed_) return done(Ok{});
    if (!prepared.ok()) return done(prepared);
    const double v = std::clamp(volume, 0.0, 100.0);
    player_->set_volume(v);
    if (options_.preferences) options_.preferences->set(kRecordingVolumeKey, v, [](bool) {});
    done(Ok{});
  });
}

void MediaRecordingPlayback::setOutput(const AudioOutput& output, std::function<void(Status)> done) {
  if (!done) done = ignore;
  auto guard = QPointer(this);
  prepare([this, guard, output, done](Status prepared) {
    if (!guard || disposed_) return done(Ok{});
    if (!prepared.ok()) return done(prepared);
    player_->select_output(output);
    // Only the name is kept, which is what select_stored_output matches by.
    if (options_.preferences) options_.preferences->set(kRecordingOutputKey, output.name, [](bool) {});
    done(Ok{});
  });
}

}  // namespace quillon::ui
