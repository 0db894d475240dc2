#pragma once

// Quillon.Xmpp as C++ registers it at start-up, declared to the linter
// alone (this module is never linked into the program).

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include "ui/xmpp/xmpp_room_avatar.h"

namespace quillon::ui::lint {

struct XmppRoomAvatarRulesType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::XmppRoomAvatarRules)
  QML_NAMED_ELEMENT(XmppRoomAvatarRules)
  QML_SINGLETON
};

}  // namespace quillon::ui::lint
