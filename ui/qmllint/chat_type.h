#pragma once

// Quillon.Chat as C++ registers it at start-up, declared to the linter
// alone (this module is never linked into the program).

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include "ui/messaging/chat/chat_message_menu.h"
#include "ui/messaging/chat/chat_message_time.h"
#include "ui/messaging/chat/emoji_dialog_state.h"
#include "ui/messaging/chat/message_send_shortcut.h"

namespace quillon::ui::lint {

struct MessageSendShortcutFilterType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::MessageSendShortcutFilter)
  QML_NAMED_ELEMENT(MessageSendShortcutFilter)
};

struct ChatMessageMenuType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ChatMessageMenu)
  QML_NAMED_ELEMENT(ChatMessageMenu)
};

struct EmojiDialogStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::EmojiDialogState)
  QML_NAMED_ELEMENT(EmojiDialogState)
};

struct ChatTextsType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ChatTexts)
  QML_NAMED_ELEMENT(ChatTexts)
  QML_SINGLETON
};

}  // namespace quillon::ui::lint
