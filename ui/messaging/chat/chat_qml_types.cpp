#include "ui/messaging/chat/chat_qml_types.h"

#include <QQmlEngine>

#include "ui/messaging/chat/chat_message_menu.h"
#include "ui/messaging/chat/chat_message_time.h"
#include "ui/messaging/chat/emoji_dialog_state.h"
#include "ui/messaging/chat/message_send_shortcut.h"

namespace quillon::ui {

void register_chat_qml_types() {
  qmlRegisterType<MessageSendShortcutFilter>("Quillon.Chat", 1, 0, "MessageSendShortcutFilter");
  qmlRegisterType<ChatMessageMenu>("Quillon.Chat", 1, 0, "ChatMessageMenu");
  qmlRegisterType<EmojiDialogState>("Quillon.Chat", 1, 0, "EmojiDialogState");
  qmlRegisterSingletonType<ChatTexts>("Quillon.Chat", 1, 0, "ChatTexts",
                                      [](QQmlEngine*, QJSEngine*) -> QObject* { return new ChatTexts; });
}

}  // namespace quillon::ui
