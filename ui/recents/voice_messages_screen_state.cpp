/*
 * Turns a voicemail inbox, fetched through injected callbacks, into list rows, texts and player
 * values for a view. Opening a row starts an asynchronous chain: get a local file, prepare a
 * player, start it, and then mark the voicemail listened. expanded_id_ ties the steps together,
 * since late answers compare their own id with it before going on. A realtime change that arrives
 * while a row is open is parked in reload_pending_ and runs when playback completes or the row
 * collapses. publish() compares the flags, texts and position as separate groups, so a playback
 * tick need not signal the others.
 */
#include "ui/recents/voice_messages_screen_state.h"

#include <QDateTime>
#include <QVariantMap>

#include <algorithm>

#include "ui/l10n/app_localizations.h"
#include "ui/platform/user_facing_error.h"
#include "ui/recents/recording_player_state.h"

namespace quillon::ui {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Days are compared in the user's time zone, so "today" turns over at local midnight and not at
// UTC midnight.
QDate local_day(const DateTime& when) { return QDateTime::fromMSecsSinceEpoch(when.ms_since_epoch).toLocalTime().date(); }

DateTime system_now() { return DateTime{QDateTime::currentMSecsSinceEpoch(), true}; }

// Undated first; dated ones newest first.
bool shown_before(const Voicemail& a, const Voicemail& b) {
  // Two undated voicemails compare false both ways, which makes them equivalent; the stable sort
  // then keeps them in the order the inbox gave.
  if (!a.createdAt || !b.createdAt) return !a.createdAt && b.createdAt;
  return *a.createdAt > *b.createdAt;
}

}  // namespace

std::string voicemail_when(const std::optional<DateTime>& when, const DateTime& now, bool twenty_four_hour) {
  if (!when) return {};
  const auto& l10n = current_localizations();
  const std::string time = l10n.time(*when, twenty_four_hour);
  // With now at 18:00 on 2 May, 14:05 on 2 May gives "14:05", while 14:05 on 1 May gives that
  // day's date, then ", 14:05".
  if (local_day(*when) == local_day(now)) return time;
  return l10n.date(*when) + ", " + time;
}

VoiceMessagesScreenState::VoiceMessagesScreenState(VoiceMessagesInputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {
  // Must come before reload(): the inbox callback may answer at once, and publishing its rows
  // calls now().
  if (!inputs_.now) inputs_.now = system_now;
  reload();
}

VoiceMessagesScreenState::~VoiceMessagesScreenState() { dispose_playback(); }

void VoiceMessagesScreenState::pull() {
  if (pulling_) return;
  pulling_ = true;
  // Published before the reload so that the indicator shows even while the answer is still on its
  // way.
  publish();
  reload();
}

void VoiceMessagesScreenState::reload() {
  // The answer may arrive after this object is destroyed; the QPointer is then null and the answer
  // is dropped.
  inputs_.inbox([guard = QPointer(this)](Result<VoicemailInbox> r) {
    if (!guard) return;
    guard->loading_ = false;
    guard->pulling_ = false;
    // A failed load leaves the previous inbox_ on show; just the two progress flags change.
    if (r.ok()) {
      VoicemailInbox inbox = std::move(r.value());
      std::stable_sort(inbox.voicemails.begin(), inbox.voicemails.end(), shown_before);
      guard->inbox_ = std::move(inbox);
      // The open voicemail is no longer listed, so its player has no row to live in. collapse()
      // may itself start a parked reload.
      if (!guard->expanded_id_.empty() && !guard->expanded()) guard->collapse();
    }
    guard->publish();
  });
}

const Voicemail* VoiceMessagesScreenState::expanded() const {
  // The returned pointer points into inbox_ and goes stale as soon as a reload replaces it, so use
  // it at once and don't store it.
  if (!inbox_ || expanded_id_.empty()) return nullptr;
  for (const auto& v : inbox_->voicemails)
    if (v.voicemailId == expanded_id_) return &v;
  return nullptr;
}

void VoiceMessagesScreenState::realtimeChange(const QString& name) {
  if (name != "rt_voicemail") return;
  if (expanded_id_.empty()) return reload();
  // A flag and not a counter: several changes during one playback lead to a single reload.
  reload_pending_ = true;
}

void VoiceMessagesScreenState::expand(const QString& qid) {
  // Taps are ignored while audio loads, so a second row can't start its own chain over the first.
  if (loading_audio_ || !inbox_) return;
  const std::string id = qid.toStdString();
  const Voicemail* tapped = nullptr;
  for (const auto& v : inbox_->voicemails)
    if (v.voicemailId == id) tapped = &v;
  if (!tapped || id == expanded_id_) return;
  // Copied now because tapped may dangle once a reload replaces inbox_, and because
  // mark_read_locally() sets the flag before this value is needed.
  const bool was_listened = tapped->listened;
  dispose_playback();
  expanded_id_ = id;
  loading_audio_ = true;
  completion_handled_ = false;
  publish();

  auto guard = QPointer(this);
  auto address = [guard, id](ResultCallback<std::string> done) {
    // Even with the screen state gone, done is still answered, so the download waiting for an
    // address ends with an error.
    if (!guard) return done(AppError::of(AppError::Kind::kOther, kRecordingUnavailable));
    guard->inputs_.audioUrl(id, std::move(done));
  };
  inputs_.localFile(id, address, [guard, id, was_listened](Result<std::string> file) {
    if (!guard) return;
    auto* self = guard.data();
    // The row was collapsed, or another one opened, while the file was being fetched; no player is
    // made for it.
    if (self->expanded_id_ != id) {
      self->loading_audio_ = false;
      return;
    }
    if (!file.ok()) return self->fail_expand(id, file.error());
    self->playback_ = std::make_unique<MediaRecordingPlayback>(file.value(), self->inputs_.playback);
    QObject::connect(self->playback_.get(), &MediaRecordingPlayback::changed, self, [self] { self->on_playback(); });
    auto* playback = self->playback_.get();
    playback->prepare([guard, id, was_listened, playback = QPointer(playback)](Status prepared) {
      if (!guard) return;
      if (!playback) {  // disposed by a reload or a close meanwhile
        guard->loading_audio_ = false;
        return;
      }
      if (!prepared.ok()) return guard->fail_expand(id, prepared.error());
      playback->toggle([guard, id, was_listened](Status started) {
        if (!guard) return;
        if (!started.ok()) return guard->fail_expand(id, started.error());
        if (guard->expanded_id_ != id) {
          guard->loading_audio_ = false;
          return;
        }
        // The row and count change before the request is sent, and its result is ignored, so a
        // failed request does not bring the unread mark back.
        guard->mark_read_locally(id);
        if (!was_listened) guard->inputs_.markListened(id, [](Result<Ok>) {});
        guard->loading_audio_ = false;
        guard->publish();
      });
    });
  });
}

void VoiceMessagesScreenState::fail_expand(const std::string& id, const AppError& error) {
  // Collapses just the row that failed; the message is shown even if that row has since been
  // closed.
  if (expanded_id_ == id) collapse();
  loading_audio_ = false;
  if (inputs_.messenger) inputs_.messenger->show(q(ui::tr("Unable to play: {arg0}", {{"arg0", userFacingError(error)}})));
  publish();
}

void VoiceMessagesScreenState::mark_read_locally(const std::string& id) {
  if (!inbox_) return;
  bool changed_any = false;
  for (auto& v : inbox_->voicemails) {
    // Skipping rows already listened makes a replay harmless: the count drops once per voicemail.
    // An inbox that reports 0 unread stays at 0.
    if (v.voicemailId == id && !v.listened) {
      v.listened = true;
      changed_any = true;
    }
  }
  if (changed_any) inbox_->unread = std::max<int64_t>(0, inbox_->unread - 1);
}

void VoiceMessagesScreenState::togglePlay() {
  if (playback_) playback_->toggle([](Status) {});
}

void VoiceMessagesScreenState::closePlayer() {
  if (!playback_) {
    collapse();
    publish();
    return;
  }
  playback_->pause([guard = QPointer(this)](Status) {
    if (!guard) return;
    guard->collapse();
    guard->publish();
  });
}

void VoiceMessagesScreenState::collapse() {
  dispose_playback();
  expanded_id_.clear();
  loading_audio_ = false;
  if (reload_pending_) {
    // Cleared before reload(), whose answer may come at once and lead back into collapse().
    reload_pending_ = false;
    reload();
  }
}

void VoiceMessagesScreenState::dispose_playback() {
  if (!playback_) return;
  // Disconnecting first keeps signals sent during dispose() from reaching on_playback(). The
  // object is then released to deleteLater() because this can run inside one of its own callbacks,
  // as when prepare() reports a failure.
  QObject::disconnect(playback_.get(), nullptr, this, nullptr);
  playback_->dispose();
  playback_.release()->deleteLater();
}

void VoiceMessagesScreenState::on_playback() {
  if (!playback_) return;
  if (playback_->completed() && !playback_->playing()) {
    // changed can fire repeatedly after the end; this latch handles each completion once, and it
    // opens again when the player is no longer completed.
    if (!completion_handled_) {
      completion_handled_ = true;
      if (reload_pending_) {
        reload_pending_ = false;
        reload();
      }
    }
  } else if (!playback_->completed()) {
    completion_handled_ = false;
  }
  publish();
}

QString VoiceMessagesScreenState::subtitle() const {
  if (!inbox_) return {};
  return q(ui::tr("{arg0} new \u00b7 {arg1} total", {{"arg0", std::to_string(inbox_->unread)},
                                                     {"arg1", std::to_string(inbox_->voicemails.size())}}));
}

void VoiceMessagesScreenState::publish() {
  row_model_.setRows(rows());
  if (flags_.update({loading(), pulling(), loading_audio(), has_player(), playing()})) emit flagsChanged();
  if (texts_.update({subtitle(), expanded_id()})) emit textsChanged();
  if (position_.update({elapsed_text(), total_text(), position_max(), position_value()})) emit positionChanged();
  emit changed();
}

QVariantList VoiceMessagesScreenState::rows() const {
  QVariantList out;
  if (!inbox_) return out;
  const bool h24 = inputs_.twenty_four_hour.value_or(platform_uses_24_hour_clock());
  const DateTime now = inputs_.now();
  for (const auto& v : inbox_->voicemails) {
    const std::string name = v.displayName().empty() ? ui::tr("Unknown caller") : v.displayName();
    const std::string when = voicemail_when(v.createdAt, now, h24);
    // Seconds become milliseconds for playback_time(): 65 gives 65000, shown as "1:05".
    const std::string clock = playback_time(v.duration_seconds * 1000);
    QVariantMap row;
    row["id"] = q(v.voicemailId);
    row["name"] = q(name);
    row["avatarName"] = q(v.displayName());  // none: the avatar's person icon
    // Filled just when a caller name exists beside the number, so the number isn't offered as a
    // second line on its own.
    row["number"] = q(!v.callerName.empty() && !v.caller.empty() ? v.caller : std::string());
    row["caller"] = q(v.caller);
    row["detail"] = q(when.empty() ? clock : when + " \u00b7 " + clock);
    row["unread"] = !v.listened;
    row["expanded"] = v.voicemailId == expanded_id_;
    out.push_back(row);
  }
  return out;
}

int64_t VoiceMessagesScreenState::total_ms() const {
  // The player's own duration wins once it is known; until then the inbox's whole seconds stand
  // in.
  if (playback_ && playback_->duration_ms() > 0) return playback_->duration_ms();
  const Voicemail* v = expanded();
  return v ? v->duration_seconds * 1000 : 0;
}

int64_t VoiceMessagesScreenState::elapsed_ms() const {
  // A finished voicemail reads 0, so the slider returns to the start and does not rest at the end.
  if (!playback_ || (playback_->completed() && !playback_->playing())) return 0;
  return std::min(playback_->position_ms(), total_ms());
}

QString VoiceMessagesScreenState::elapsed_text() const { return q(playback_time(elapsed_ms())); }
QString VoiceMessagesScreenState::total_text() const { return q(playback_time(total_ms())); }
// At least 1, so the slider keeps a non-empty range while the duration is unknown or zero.
double VoiceMessagesScreenState::position_max() const { return total_ms() < 1 ? 1 : static_cast<double>(total_ms()); }
double VoiceMessagesScreenState::position_value() const {
  return std::clamp(static_cast<double>(elapsed_ms()), 0.0, position_max());
}

}  // namespace quillon::ui
