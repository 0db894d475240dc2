#pragma once

// The L10n singleton that C++ registers at start-up, declared to the linter
// alone: this module gives qmllint its members and is never linked, so the
// program still registers its one instance itself.

#include <QJSEngine>
#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

#include "ui/l10n/l10n_qml.h"

namespace quillon::ui::lint {

struct L10nType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::L10nQml)
  QML_NAMED_ELEMENT(L10n)
  QML_SINGLETON

 public:
  static L10nQml* create(QQmlEngine*, QJSEngine*) {
    QJSEngine::setObjectOwnership(&l10n_qml(), QJSEngine::CppOwnership);
    return &l10n_qml();
  }
};

}  // namespace quillon::ui::lint
