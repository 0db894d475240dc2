#include "ui/platform/app_lifecycle.h"

#include <QGuiApplication>

namespace quillon::ui {
namespace {

AppLifecycle from_qt(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive:
      return AppLifecycle::kResumed;
    case Qt::ApplicationInactive:
      return AppLifecycle::kInactive;
    case Qt::ApplicationHidden:
      return AppLifecycle::kHidden;
    case Qt::ApplicationSuspended:
      return AppLifecycle::kPaused;
  }
  return AppLifecycle::kResumed;
}

}  // namespace

const char* to_text(AppLifecycle state) {
  switch (state) {
    case AppLifecycle::kResumed:
      return "resumed";
    case AppLifecycle::kInactive:
      return "inactive";
    case AppLifecycle::kHidden:
      return "hidden";
    case AppLifecycle::kPaused:
      return "paused";
    case AppLifecycle::kDetached:
      return "detached";
  }
  return "resumed";
}

AppLifecycleSource::AppLifecycleSource(bool follow_application, QObject* parent) : QObject(parent) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!follow_application || !app) return;
  state_ = from_qt(QGuiApplication::applicationState());
  connect(app, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) { set_state(from_qt(state)); });
}

void AppLifecycleSource::set_state(AppLifecycle state) {
  if (state == state_) return;
  state_ = state;
  emit changed(state);
}

}  // namespace quillon::ui
