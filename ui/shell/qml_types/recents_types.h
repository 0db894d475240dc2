#pragma once

// The recents states the shell's views declare by type. Their classes live
// in a library below this QML module, so each is registered here as a
// foreign type under its own name; only C++ makes them.

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include "ui/recents/recent_detail_state.h"
#include "ui/recents/recents_screen_state.h"

namespace quillon::ui::shell_qml {

struct RecentsScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::RecentsScreenState)
  QML_NAMED_ELEMENT(RecentsScreenState)
  QML_UNCREATABLE("Made by the shell for its view.")
};

struct RecentDetailStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::RecentDetailState)
  QML_NAMED_ELEMENT(RecentDetailState)
  QML_UNCREATABLE("Made by the recents list for its detail page.")
};

}  // namespace quillon::ui::shell_qml
