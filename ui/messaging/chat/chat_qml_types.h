#pragma once

namespace quillon::ui {

// Registers the chat components' C++ types in "Quillon.Chat" 1.0:
// MessageSendShortcutFilter, ChatMessageMenu, EmojiDialogState and the
// ChatTexts singleton.
void register_chat_qml_types();

}  // namespace quillon::ui
