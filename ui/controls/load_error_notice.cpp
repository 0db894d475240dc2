/*
 * Turns a load error into at most one snack bar until the error is cleared. Each setter ignores an
 * unchanged value, otherwise signals and calls evaluate(), which defers the decision to the event
 * loop so that inputs set together are judged once, by their final values.
 */
#include "ui/controls/load_error_notice.h"

#include <QTimer>

#include "ui/controls/controls.h"

namespace quillon::ui {

void LoadErrorNotice::set_error(const QString& error) {
  if (error == error_) return;
  error_ = error;
  emit inputsChanged();
  evaluate();
}

void LoadErrorNotice::set_show(bool show) {
  if (show == show_) return;
  show_ = show;
  emit inputsChanged();
  evaluate();
}

void LoadErrorNotice::set_page_current(bool current) {
  if (current == page_current_) return;
  page_current_ = current;
  emit inputsChanged();
  evaluate();
}

void LoadErrorNotice::set_messenger(SnackBarMessenger* messenger) {
  if (messenger == messenger_) return;
  messenger_ = messenger;
  emit inputsChanged();
  evaluate();
}

void LoadErrorNotice::evaluate() {
  if (error_.isEmpty()) shown_ = false;  // the next error is a new episode
  if (error_.isEmpty() || !show_ || shown_ || scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    scheduled_ = false;
    // Inputs may have changed since the timer was set, so they are checked again. If the page or
    // messenger is not ready, shown_ stays false and a later setter call tries again.
    if (error_.isEmpty() || !show_ || shown_ || !page_current_ || !messenger_) return;
    shown_ = true;
    messenger_->removeCurrent();
    messenger_->show(Controls::translate(error_));
  });
}

}  // namespace quillon::ui
