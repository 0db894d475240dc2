#pragma once

// Quillon.Sip as C++ registers it at start-up, declared to the linter alone
// (this module is never linked into the program).

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include "ui/messaging/sip/sip_message_controls.h"

namespace quillon::ui::lint {

struct SipControlsType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::SipControlsQml)
  QML_NAMED_ELEMENT(SipControls)
  QML_SINGLETON
};

}  // namespace quillon::ui::lint
