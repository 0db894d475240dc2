#pragma once

// The Theme singleton that C++ registers at start-up, declared to the linter
// alone: this module gives qmllint its members and is never linked, so the
// program still registers its one instance itself.

#include <QObject>
#include <QVariant>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include "ui/theme/theme_qml.h"

namespace quillon::ui::lint {

// The base's own members (dark, fontFamily, buttonRadius...) reach the
// linter through its metatypes.
struct ThemeQmlBase {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ThemeQml)
  QML_ANONYMOUS
};

// The token maps read as values: their members (Theme.colors.background)
// are names the linter cannot know, looked up as they run.
class ThemeType : public quillon::ui::ThemeQml {
  Q_OBJECT
  QML_NAMED_ELEMENT(Theme)
  QML_SINGLETON
  Q_PROPERTY(QVariant colors READ colors CONSTANT)
  Q_PROPERTY(QVariant brand READ brand CONSTANT)
  Q_PROPERTY(QVariant status READ status CONSTANT)
  Q_PROPERTY(QVariant scheme READ scheme CONSTANT)
  Q_PROPERTY(QVariant call READ call CONSTANT)
  Q_PROPERTY(QVariant sizes READ sizes CONSTANT)
};

}  // namespace quillon::ui::lint
