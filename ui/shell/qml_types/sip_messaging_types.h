#pragma once

// The SIP messaging states the shell's views declare by type. Their classes
// live in a library below this QML module, so each is registered here as a
// foreign type under its own name; only C++ makes them.

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "ui/messaging/sip/message_recipient_screen_state.h"
#include "ui/messaging/sip/sip_contact_options_state.h"
#include "ui/messaging/sip/sip_message_screen_state.h"
#include "ui/messaging/sip/sip_presence_feed.h"

namespace quillon::ui::shell_qml {

struct SipMessageScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::SipMessageScreenState)
  QML_NAMED_ELEMENT(SipMessageScreenState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

struct MessageRecipientScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::MessageRecipientScreenState)
  QML_NAMED_ELEMENT(MessageRecipientScreenState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

struct SipContactOptionsStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::SipContactOptionsState)
  QML_NAMED_ELEMENT(SipContactOptionsState)
  QML_UNCREATABLE("Made by the contact's detail for its switches.")
};

struct SipPresenceFeedType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::SipPresenceFeed)
  QML_NAMED_ELEMENT(SipPresenceFeed)
  QML_UNCREATABLE("Made by the shell for the presence badges.")
};

}  // namespace quillon::ui::shell_qml
