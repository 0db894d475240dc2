/*
 * Reads an account's two video values through nested repository calls, first whether video is
 * allowed, then whether it is on, and publishes them together. loading_ and error_ describe the
 * read and also gate save(). A new load() raises generation_, so callbacks of an earlier one find
 * their number stale and stop.
 */
#include "ui/settings/pages/advanced_sip_state.h"

#include <QPointer>

#include "ui/settings/pages/settings_page_url.h"

namespace quillon::ui {

AdvancedSipState::AdvancedSipState(NativeUiSnapshotRepository& repository, int64_t account_id, PagePusher push,
                                   QObject* parent)
    : QObject(parent), repository_(repository), account_id_(account_id), push_(std::move(push)) {}

void AdvancedSipState::start() {
  if (started_ || disposed_) return;
  started_ = true;
  load();
}

void AdvancedSipState::failed() {
  loading_ = false;
  error_ = QStringLiteral("Unable to load the video setting.");
  emit changed();
}

void AdvancedSipState::load() {
  if (disposed_) return;
  const int generation = ++generation_;
  loading_ = true;
  error_.clear();
  emit changed();
  // Checked first in each callback, before this is touched: guard turns null when the object is
  // destroyed, and a retry makes the number differ.
  auto current = [guard = QPointer(this), generation] {
    return guard && !guard->disposed_ && guard->generation_ == generation;
  };
  repository_.load_video_allowed(account_id_, [this, current](const Outcome<bool>& allowed) {
    if (!current()) return;
    if (!allowed.ok()) return failed();
    repository_.load_video_enabled(account_id_, [this, current, allowed = allowed.value()](const Outcome<bool>& enabled) {
      if (!current()) return;
      if (!enabled.ok()) return failed();
      // Both are set only here, so a failure of either call leaves the previous pair in place.
      video_allowed_ = allowed;
      video_enabled_ = enabled.value();
      loading_ = false;
      emit changed();
    });
  });
}

void AdvancedSipState::save() {
  if (!disposed_ && !loading_ && error_.isEmpty()) emit closeRequested(true);
}

void AdvancedSipState::openAutoAnswer() {
  if (disposed_ || !push_) return;
  push_(QStringLiteral("/call-handling"),
        {{"qml", settings_page_url("CallHandlingScreen")},
         {"accountId", QVariant::fromValue<qint64>(account_id_)},
         {"autoAnswer", true}},
        [](QVariant) {});
}

}  // namespace quillon::ui
