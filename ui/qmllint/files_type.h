#pragma once

// Quillon.Files as C++ registers it at start-up, declared to the linter
// alone (this module is never linked into the program).

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include "ui/platform/file_chooser.h"

namespace quillon::ui::lint {

struct FileChooserType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::FileChooser)
  QML_NAMED_ELEMENT(FileChooser)
};

}  // namespace quillon::ui::lint
