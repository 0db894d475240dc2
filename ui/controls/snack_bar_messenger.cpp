#include "ui/controls/snack_bar_messenger.h"

namespace quillon::ui {
namespace {
int display_ms = 4000;
}

void SnackBarMessenger::set_display_ms(int ms) { display_ms = ms; }

SnackBarMessenger::SnackBarMessenger(QObject* parent) : QObject(parent) {
  hide_timer_.setSingleShot(true);
  connect(&hide_timer_, &QTimer::timeout, this, &SnackBarMessenger::removeCurrent);
}

void SnackBarMessenger::show(const QString& text) {
  text_ = text;
  showing_ = true;
  ++shown_count_;
  hide_timer_.start(display_ms);
  emit changed();
}

void SnackBarMessenger::removeCurrent() {
  hide_timer_.stop();
  if (!showing_) return;
  showing_ = false;
  emit changed();
}

}  // namespace quillon::ui
