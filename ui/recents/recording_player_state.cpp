/*
 * Runs the inline player of a recording and turns what its playback reports into values a QML view
 * can bind to. User actions go through run(), which holds busy_ until the playback calls back,
 * while sharing has a flag of its own. A change signalled by the playback, like the start and end
 * of an action, leads to rebuilt(), which notes the volume and calls publish() to signal the
 * groups that differ. Switching to another path disposes the playback and starts a new one, and
 * after dispose() late completions are ignored.
 */
#include "ui/recents/recording_player_state.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/l10n/app_localizations.h"

namespace quillon::ui {

namespace {

// Whole-program tests read each change of a player's state from standard output.
bool trace_player() {
  // Read once per process: setting the variable after the first call has no effect.
  static const bool on = qEnvironmentVariableIsSet("QV_RECORDING_TRACE");
  return on;
}

}  // namespace

std::string playback_time(int64_t ms) {
  // Negative times count as zero and part seconds are cut off: 750000 ms is 750 s, shown as
  // "12:30".
  const int64_t seconds = std::max<int64_t>(0, ms) / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

RecordingPlayerState::RecordingPlayerState(std::string path, std::string label, RecordingPlayerInputs inputs,
                                           QObject* parent)
    : QObject(parent), path_(std::move(path)), label_(std::move(label)), inputs_(std::move(inputs)) {
  if (inputs_.lifecycle) {
    // Pauses the playback directly and not through run(), so a running action does not hold it
    // back.
    connect(inputs_.lifecycle, &AppLifecycleSource::changed, this, [this](AppLifecycle state) {
      if (state != AppLifecycle::kResumed && playback_) playback_->pause({});
    });
  }
  start_playback();
}

// The page's own dispose() lets go of the app's objects. A state it never
// disposed goes with the QML engine at exit, after them: it only stops what
// it runs itself.
RecordingPlayerState::~RecordingPlayerState() {
  disposed_ = true;
  if (playback_) playback_->dispose();
}

void RecordingPlayerState::dispose() {
  if (disposed_) return;
  // Set before the playback's dispose(), so that run() already ignores a completion arriving
  // during it.
  disposed_ = true;
  if (inputs_.lifecycle) disconnect(inputs_.lifecycle, nullptr, this, nullptr);
  if (playback_) playback_->dispose();
}

void RecordingPlayerState::start_playback() {
  playback_ = std::make_unique<MediaRecordingPlayback>(path_, inputs_.playback);
  connect(playback_.get(), &MediaRecordingPlayback::changed, this, &RecordingPlayerState::rebuilt);
  auto* playback = playback_.get();
  run([playback](auto done) { playback->prepare(std::move(done)); });
}

void RecordingPlayerState::set_path(std::string path) {
  if (path == path_ || disposed_) return;
  playback_->dispose();
  path_ = std::move(path);
  // run() drops its action while busy_ is set, so a flag left by the old playback's action must be
  // cleared or the new playback would never be prepared.
  failed_ = busy_ = false;
  pending_volume_.reset();
  start_playback();
}

void RecordingPlayerState::rebuilt() {
  // Remembers the last volume above zero for toggleMute(): after 40, muting reports 0 and leaves
  // 40 here.
  if (playback_ && playback_->volume() > 0) last_audible_ = playback_->volume();
  if (trace_player()) {
    char line[96];
    std::snprintf(line, sizeof line, "playing=%d completed=%d busy=%d error=%d duration=%s", playing() ? 1 : 0,
                  playback_ && playback_->completed() ? 1 : 0, busy_ ? 1 : 0, error_shown() ? 1 : 0,
                  playback_time(playback_ ? playback_->duration_ms() : 0).c_str());
    if (traced_ != line) {
      traced_ = line;
      std::printf("QV_RECORDING %s path=%s\n", line, path_.c_str());
      std::fflush(stdout);
    }
  }
  publish();
}

void RecordingPlayerState::publish() {
  // The rows go first, so that a view told of a new outputIndex already finds the list it points
  // into.
  output_model_.setRows(outputs());
  if (path_notice_.update({path()})) emit pathChanged();
  if (flags_.update({playing(), busy(), sharing(), error_shown(), slider_enabled()})) emit flagsChanged();
  if (position_.update({slider_max(), slider_value(), position_text(), time_text()})) emit positionChanged();
  if (output_.update({output_index(), output_name()})) emit outputChanged();
  if (volume_.update({shown_volume(), volume_text()})) emit volumeChanged();
  emit changed();
}

// Runs one action at a time and drops a call made while busy. `after` runs on success and failure
// alike, before the new state is published.
void RecordingPlayerState::run(std::function<void(std::function<void(Status)>)> action, std::function<void()> after) {
  if (busy_ || disposed_) return;
  busy_ = true;
  failed_ = false;
  // Shows busy and clears an earlier error before the action starts, since its completion may come
  // before action() returns.
  rebuilt();
  MediaRecordingPlayback* current = playback_.get();
  auto guard = QPointer(this);
  action([this, guard, current, after](Status s) {
    // The state may be gone, disposed or moved to another path by now; the pointer comparison
    // tells a completion of a replaced playback from one of the current playback.
    if (!guard || disposed_ || playback_.get() != current) return;
    if (!s.ok()) failed_ = true;
    busy_ = false;
    if (after) after();
    rebuilt();
  });
}

double RecordingPlayerState::slider_max() const {
  const int64_t d = playback_ ? playback_->duration_ms() : 0;
  // An unknown length gives a range of 0 to 1, so that the slider's range is never empty.
  return d > 0 ? static_cast<double>(d) : 1;
}

double RecordingPlayerState::slider_value() const {
  const int64_t d = playback_ ? playback_->duration_ms() : 0;
  // std::clamp needs its upper bound at or above the lower, hence the max; without a duration the
  // value is 0.
  return static_cast<double>(std::clamp<int64_t>(playback_ ? playback_->position_ms() : 0, 0, std::max<int64_t>(d, 0)));
}

QString RecordingPlayerState::position_text() const {
  return QString::fromStdString(playback_time(static_cast<int64_t>(slider_value())));
}

QString RecordingPlayerState::time_text() const {
  return QString::fromStdString(playback_time(playback_ ? playback_->position_ms() : 0) + " / " +
                                playback_time(playback_ ? playback_->duration_ms() : 0));
}

QVariantList RecordingPlayerState::outputs() const {
  QVariantList out;
  if (!playback_) return out;
  for (const auto& o : playback_->outputs()) {
    out.push_back(QVariantMap{{"name", QString::fromStdString(o.name)},
                              {"text", QString::fromStdString(o.name == "auto" ? ui::tr("System default") : o.description)}});
  }
  return out;
}

int RecordingPlayerState::output_index() const {
  if (!playback_) return 0;
  const auto list = playback_->outputs();
  const auto current = playback_->output();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == current.name) return static_cast<int>(i);
  return 0;
}

QString RecordingPlayerState::output_name() const {
  return playback_ ? QString::fromStdString(playback_->output().name) : QStringLiteral("auto");
}

double RecordingPlayerState::shown_volume() const {
  if (pending_volume_) return *pending_volume_;
  return std::clamp(playback_ ? playback_->volume() : 100.0, 0.0, 100.0);
}

QString RecordingPlayerState::volume_text() const {
  return QString::number(static_cast<int>(std::lround(shown_volume()))) + QStringLiteral("%");
}

void RecordingPlayerState::togglePlay() {
  auto* playback = playback_.get();
  run([playback](auto done) { playback->toggle(std::move(done)); });
}

void RecordingPlayerState::seekTo(double ms) {
  auto* playback = playback_.get();
  const auto target = static_cast<int64_t>(std::llround(ms));
  run([playback, target](auto done) { playback->seek(target, std::move(done)); });
}

void RecordingPlayerState::chooseOutput(const QString& name) {
  const auto list = playback_->outputs();
  const auto at = std::find_if(list.begin(), list.end(), [&](const AudioOutput& o) { return o.name == name.toStdString(); });
  if (at == list.end()) return;
  auto* playback = playback_.get();
  const AudioOutput chosen = *at;
  run([playback, chosen](auto done) { playback->setOutput(chosen, std::move(done)); });
}

void RecordingPlayerState::toggleMute() {
  auto* playback = playback_.get();
  // From 40 the target is 0, and from 0 it is last_audible_, so 40 again.
  const double target = playback->volume() != 0 ? 0 : last_audible_;
  run([playback, target](auto done) { playback->setVolume(target, std::move(done)); });
}

void RecordingPlayerState::dragVolume(double volume) {
  if (busy_ || disposed_) return;
  pending_volume_ = std::clamp(volume, 0.0, 100.0);
  publish();
}

void RecordingPlayerState::endVolumeDrag(double volume) {
  auto* playback = playback_.get();
  const double target = std::clamp(volume, 0.0, 100.0);
  // The dragged value stays shown until the player has answered, so the slider does not jump back
  // meanwhile.
  run([playback, target](auto done) { playback->setVolume(target, std::move(done)); },
      [this] { pending_volume_.reset(); });
}

void RecordingPlayerState::share() {
  // Guarded by sharing_ and not busy_, so a share can start while a player action runs.
  if (sharing_ || disposed_) return;
  sharing_ = true;
  publish();
  auto guard = QPointer(this);
  auto finish = [this, guard](Status s) {
    if (!guard || disposed_) return;
    if (!s.ok() && inputs_.messenger) inputs_.messenger->show(QString::fromStdString(ui::tr("Unable to share this recording.")));
    sharing_ = false;
    publish();
  };
  // Early failures also end through finish(), which shows the message and clears sharing_.
  if (!QFileInfo(QString::fromStdString(path_)).isFile()) return finish(AppError::of(AppError::Kind::kOther, kRecordingUnavailable));
  playback_->pause({});
  if (!inputs_.share) return finish(AppError::of(AppError::Kind::kOther, "Sharing is unavailable."));
  inputs_.share(path_, label_, finish);
}

}  // namespace quillon::ui
