#pragma once

// The QML engine of a test binary of the app's module: the theme and
// language singletons serve only one engine.

#include <QCoreApplication>
#include <QQmlEngine>

#include "ui/app/app_main.h"

namespace quillon::ui::testing {

inline QQmlEngine& app_test_engine() {
  static QQmlEngine* engine = nullptr;
  if (!engine) {
    engine = new QQmlEngine;
    register_app_modules(*engine, "");
    // Gone with the application object, before its platform.
    qAddPostRoutine([] {
      delete engine;
      engine = nullptr;
    });
  }
  return *engine;
}

}  // namespace quillon::ui::testing
