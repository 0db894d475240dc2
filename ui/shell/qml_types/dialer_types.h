#pragma once

// The dial pad's state, declared to the shell's QML module by type (its
// class lives in a library below the module); only C++ makes it.

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include "ui/dialer/dialer_screen_state.h"

namespace quillon::ui::shell_qml {

struct DialerScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::DialerScreenState)
  QML_NAMED_ELEMENT(DialerScreenState)
  QML_UNCREATABLE("Made by the shell for its view.")
};

}  // namespace quillon::ui::shell_qml
