#pragma once

// The hosted team chat's states, the Team tab's and what the chat pieces
// are handed (an attachment tile's model, its viewer's, a group avatar's
// rules). Their classes live in libraries below this QML module, so each is
// registered here as a foreign type under its own name; only C++ makes them.

#include <QObject>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include "ui/contacts/team/team_screen_state.h"
#include "ui/messaging/chat/attachment_viewer_model.h"
#include "ui/messaging/chat/chat_avatars.h"
#include "ui/messaging/chat/message_attachment_tile_model.h"
#include "ui/messaging/hosted/screens/conversation_screen_state.h"
#include "ui/messaging/hosted/screens/group_screens_state.h"
#include "ui/messaging/hosted/screens/message_detail_state.h"
#include "ui/messaging/hosted/screens/messages_screen_state.h"

namespace quillon::ui::shell_qml {

struct MessagesScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::MessagesScreenState)
  QML_NAMED_ELEMENT(MessagesScreenState)
  QML_UNCREATABLE("Made by the shell for its view.")
};

struct ConversationScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ConversationScreenState)
  QML_NAMED_ELEMENT(ConversationScreenState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

struct GroupInfoStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::GroupInfoState)
  QML_NAMED_ELEMENT(GroupInfoState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

struct MessageDetailStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::MessageDetailState)
  QML_NAMED_ELEMENT(MessageDetailState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

struct TeamScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::TeamScreenState)
  QML_NAMED_ELEMENT(TeamScreenState)
  QML_UNCREATABLE("Made by the shell for its view.")
};

struct ChatAvatarRulesType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ChatAvatarRules)
  QML_NAMED_ELEMENT(ChatAvatarRules)
  QML_UNCREATABLE("Handed out by a chat state.")
};

struct MessageAttachmentTileModelType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::MessageAttachmentTileModel)
  QML_NAMED_ELEMENT(MessageAttachmentTileModel)
  QML_UNCREATABLE("Handed out by a conversation's state.")
};

struct AttachmentViewerModelType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::AttachmentViewerModel)
  QML_NAMED_ELEMENT(AttachmentViewerModel)
  QML_UNCREATABLE("Handed out by an attachment tile's model.")
};

}  // namespace quillon::ui::shell_qml
