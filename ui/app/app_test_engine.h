#pragma once

// The QML engine of a test binary of the app's module: the theme and
// language singletons serve only one engine.

#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>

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

// The item or object of that name under root, through object children and
// the item tree (Repeater delegates are visual children only).
inline QObject* find_named(QObject* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name) return root;
  for (QObject* child : root->children()) {
    if (QObject* found = find_named(child, name)) return found;
  }
  if (auto* item = qobject_cast<QQuickItem*>(root)) {
    for (QQuickItem* child : item->childItems()) {
      if (QObject* found = find_named(child, name)) return found;
    }
  }
  return nullptr;
}

}  // namespace quillon::ui::testing
