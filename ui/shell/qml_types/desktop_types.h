#pragma once

// What the desktop's views of the shell's QML module declare by type: the
// context menu state each list row hands its menu. Its class lives in a
// library below the module; only C++ makes it.

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include "ui/desktop/desktop_list_context_menu_state.h"

namespace quillon::ui::shell_qml {

struct DesktopListContextMenuStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::DesktopListContextMenuState)
  QML_NAMED_ELEMENT(DesktopListContextMenuState)
  QML_UNCREATABLE("Made by a list for each of its rows.")
};

}  // namespace quillon::ui::shell_qml
