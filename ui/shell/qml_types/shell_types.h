#pragma once

// The shell's own state and what it hands to the header's views, declared
// to the shell's QML module by type; only C++ makes them.

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include "ui/shell/attention_controller.h"
#include "ui/shell/bars/registration_badge.h"
#include "ui/shell/dialer_shell_state.h"

namespace quillon::ui::shell_qml {

struct DialerShellStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::DialerShellState)
  QML_NAMED_ELEMENT(DialerShellState)
  QML_UNCREATABLE("Made by the shell host for the shell page.")
};

struct AttentionControllerType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::AttentionController)
  QML_NAMED_ELEMENT(AttentionController)
  QML_UNCREATABLE("The shell's own.")
};

struct RegistrationBadgeStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::RegistrationBadgeState)
  QML_NAMED_ELEMENT(RegistrationBadgeState)
  QML_UNCREATABLE("Made by the shell for its badge.")
};

}  // namespace quillon::ui::shell_qml
