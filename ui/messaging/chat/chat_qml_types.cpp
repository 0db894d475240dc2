/*
 * Hands the chat's C++ classes to the QML type system under one module name. This has to happen
 * before an engine loads a document that imports the module.
 */
#include "ui/messaging/chat/chat_qml_types.h"

#include <QQmlEngine>

#include "ui/messaging/chat/chat_message_menu.h"
#include "ui/messaging/chat/chat_message_time.h"
#include "ui/messaging/chat/emoji_dialog_state.h"
#include "ui/messaging/chat/message_send_shortcut.h"
#include "ui/platform/file_chooser.h"

namespace quillon::ui {

void register_chat_qml_types() {
  qmlRegisterType<MessageSendShortcutFilter>("Quillon.Chat", 1, 0, "MessageSendShortcutFilter");
  qmlRegisterType<ChatMessageMenu>("Quillon.Chat", 1, 0, "ChatMessageMenu");
  qmlRegisterType<EmojiDialogState>("Quillon.Chat", 1, 0, "EmojiDialogState");
  // The callback runs when an engine first needs the singleton; that engine then owns the object,
  // so two engines never share one.
  qmlRegisterSingletonType<ChatTexts>("Quillon.Chat", 1, 0, "ChatTexts",
                                      [](QQmlEngine*, QJSEngine*) -> QObject* { return new ChatTexts; });
  // The pages' file dialogs, the chat's among them.
  register_file_chooser_qml();
}

}  // namespace quillon::ui
