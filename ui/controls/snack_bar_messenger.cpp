/*
 * Holds the one message a snack bar shows and hides it after a set time. show() replaces the
 * current text at once, with no queue, and both the timer and callers end it through
 * removeCurrent().
 */
#include "ui/controls/snack_bar_messenger.h"

#include <cstdio>

namespace quillon::ui {
namespace {
int display_ms = 4000;

// Whole-program tests read each message shown from standard output.
void trace_message(const QString& text) {
  static const bool on = qEnvironmentVariableIsSet("QV_PAGE_TRACE");
  if (!on) return;
  std::printf("QV_SNACK %s\n", qPrintable(text));
  std::fflush(stdout);
}

}  // namespace

void SnackBarMessenger::set_display_ms(int ms) { display_ms = ms; }

SnackBarMessenger::SnackBarMessenger(QObject* parent) : QObject(parent) {
  hide_timer_.setSingleShot(true);
  connect(&hide_timer_, &QTimer::timeout, this, &SnackBarMessenger::removeCurrent);
}

void SnackBarMessenger::show(const QString& text) {
  text_ = text;
  showing_ = true;
  ++shown_count_;
  // Starting a running timer restarts it, so a replacing message gets its full time.
  hide_timer_.start(display_ms);
  trace_message(text);
  emit changed();
}

void SnackBarMessenger::removeCurrent() {
  hide_timer_.stop();
  // With nothing showing there is no change to signal.
  if (!showing_) return;
  showing_ = false;
  emit changed();
}

}  // namespace quillon::ui
