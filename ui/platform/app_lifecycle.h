#pragma once

// The application lifecycle as the UI's state objects see it, and the one
// source that reports it.

#include <QObject>

namespace quillon::ui {

enum class AppLifecycle { kResumed, kInactive, kHidden, kPaused, kDetached };

const char* to_text(AppLifecycle state);

// Follows the GUI application's state: active is resumed, inactive
// inactive, hidden hidden, suspended paused. Tests drive set_state.
class AppLifecycleSource : public QObject {
  Q_OBJECT
 public:
  // follow_application: track QGuiApplication; otherwise only set_state moves it.
  explicit AppLifecycleSource(bool follow_application, QObject* parent = nullptr);

  AppLifecycle state() const { return state_; }
  void set_state(AppLifecycle state);

 signals:
  void changed(quillon::ui::AppLifecycle state);

 private:
  AppLifecycle state_ = AppLifecycle::kResumed;
};

}  // namespace quillon::ui
