/*
 * Polls the native SIP log, cuts its text into chunks for a list and sends the clear and share
 * requests. start() reads at once and then on the timer; a reply that differs from what is held
 * goes through split_sip_log() and rebuild(), which fills the model and emits the signals.
 * refreshing_ allows one read at a time, and busy_ stops reads while an action runs. dispose() is
 * final: no read or action starts after it.
 */
#include "ui/settings/pages/sip_log_screen_state.h"

#include <QPointer>

#include <algorithm>
#include <string_view>

#include "ui/platform/channel_call.h"

namespace quillon::ui {

QStringList split_sip_log(const QString& text) {
  constexpr qsizetype kChunk = 2048;
  QStringList out;
  qsizetype start = 0;
  const qsizetype size = text.size();
  while (start < size) {
    // Without line feeds, 5000 units give chunks of 2048, 2048 and 904. With the last feed of the
    // first window at index 1999, the first chunk ends at 2000.
    qsizetype end = std::min(start + kChunk, size);
    if (end < size) {
      const qsizetype feed = text.lastIndexOf(QLatin1Char('\n'), end - 1);
      // The backward search can run past start into an earlier chunk, and such a feed doesn't
      // count.
      if (feed >= start) {
        end = feed + 1;
      } else if (text.at(end - 1).isHighSurrogate() && end - 1 > start) {
        // Moves the high half into the next chunk with its partner. The test above keeps at least
        // one unit here, so the loop always advances.
        --end;
      }
    }
    out.push_back(text.mid(start, end - start));
    start = end;
  }
  return out;
}

SipLogScreenState::SipLogScreenState(uikit::UiChannel& channel, std::function<void(const QString&)> copy,
                                     SipLogTimings timings, QObject* parent)
    : QObject(parent), channel_(channel), copy_(std::move(copy)), timings_(timings) {
  timer_.setInterval(timings_.poll);
  connect(&timer_, &QTimer::timeout, this, &SipLogScreenState::refresh);
}

QString SipLogScreenState::status() const {
  if (loading_) return QStringLiteral("Loading…");
  return enabled_ ? QStringLiteral("Logging enabled") : QStringLiteral("Enable log in Preferences to record new events.");
}

QString SipLogScreenState::empty_text() const {
  return enabled_ ? QStringLiteral("Waiting for SIP traffic or app events.") : QStringLiteral("No recorded events.");
}

void SipLogScreenState::rebuild() {
  ++rebuilds_;
  QVariantList rows;
  qsizetype start = 0;
  for (const QString& chunk : chunks_) {
    // A chunk's closing line feed would show as an empty line between chunks.
    rows.prepend(QVariantMap{{"key", QString::number(start)},
                             {"text", chunk.endsWith(QLatin1Char('\n')) ? chunk.chopped(1) : chunk}});
    // Counts the full chunk, dropped line feed included, so keys stay true offsets: chunks of 2000
    // and 500 units get 0 and 2000.
    start += chunk.size();
  }
  chunk_model_.setRows(rows);
  if (flags_.update({enabled(), loading(), busy(), has_text()})) emit flagsChanged();
  if (texts_.update({error(), status(), empty_text()})) emit textsChanged();
  emit changed();
}

void SipLogScreenState::start() {
  if (disposed_ || timer_.isActive()) return;
  refresh();
  timer_.start();
}

void SipLogScreenState::dispose() {
  disposed_ = true;
  timer_.stop();
}

void SipLogScreenState::refresh() {
  if (disposed_ || refreshing_ || busy_) return;
  const int generation = clear_generation_;
  const int request = ++request_;
  refreshing_ = true;
  // Whichever comes first of the reply and the time limit ends the request.
  auto finish = [this, guard = QPointer(this), generation, request](Result<uikit::Value> reply) {
    // A reply after the time limit finds refreshing_ false or a newer request number, and so does
    // the limit's timer after a reply.
    if (!guard || request != request_ || !refreshing_) return;
    refreshing_ = false;
    // A read begun before a clear would bring the cleared text back.
    if (disposed_ || generation != clear_generation_) return;
    if (!reply.ok() || !reply.value().is_map()) {
      // The text already read stays on screen under the error.
      error_ = QStringLiteral("Unable to load the SIP log. Tap refresh to retry.");
      loading_ = false;
      return rebuild();
    }
    const uikit::Value& map = reply.value();
    const uikit::Value* text = map.find("text");
    const uikit::Value* enabled = map.find("enabled");
    const QString new_text = text && text->is_string() ? QString::fromStdString(text->as_string()) : QString();
    const bool new_enabled = enabled && enabled->is_bool() && enabled->as_bool();
    // The first reply, and one that follows an error, must rebuild even if the text is the same,
    // to take away the loading or error state.
    if (!loading_ && error_.isEmpty() && new_text == text_ && new_enabled == enabled_) return;
    if (new_text != text_) chunks_ = split_sip_log(new_text);
    text_ = new_text;
    enabled_ = new_enabled;
    error_.clear();
    loading_ = false;
    rebuild();
  };
  QTimer::singleShot(timings_.limit, this, [finish] {
    finish(AppError::of(AppError::Kind::kTimeout, "The SIP log did not arrive in time."));
  });
  call_method(channel_, "sipLog", {}, finish);
}

void SipLogScreenState::copy() {
  if (!disposed_ && !text_.isEmpty() && copy_) copy_(text_);
}

void SipLogScreenState::action(const char* method) {
  if (disposed_ || busy_) return;
  const bool clearing = std::string_view(method) == "clearSipLog";
  // Clearing waits for the first read but accepts an empty log; sharing needs some text.
  if (clearing && loading_) return;
  if (!clearing && text_.isEmpty()) return;
  busy_ = true;
  error_.clear();
  // Raised before the request is sent, so a read still under way is dropped when its reply comes.
  if (clearing) ++clear_generation_;
  rebuild();
  call_method(channel_, method, {}, [guard = QPointer(this), clearing](Result<uikit::Value> reply) {
    if (!guard || guard->disposed_) return;
    // A successful share changes only busy_; a failed clear keeps the text.
    if (reply.ok() && clearing) {
      guard->text_.clear();
      guard->chunks_.clear();
    } else if (!reply.ok()) {
      guard->error_ = clearing ? QStringLiteral("Unable to clear the SIP log. Please try again.")
                               : QStringLiteral("Unable to share the SIP log. Please try again.");
    }
    guard->busy_ = false;
    guard->rebuild();
  });
}

}  // namespace quillon::ui
