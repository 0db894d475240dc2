/*
 * Registers the chat, account, presence, room and buddy states as QML types whose objects come
 * from C++. A view declares a property with the element name and receives a finished object, while
 * trying to create one reports the text given for that type. The structs only carry the macros, so
 * behaviour is changed in the foreign classes and not here.
 */
#pragma once

// The XMPP and bring-your-own messaging states the shell's views declare by
// type. Their classes live in a library below this QML module, so each is
// registered here as a foreign type under its own name; only C++ makes them.

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "ui/xmpp/buddies/byo_buddies_list_state.h"
#include "ui/xmpp/buddies/byo_buddy_editor_state.h"
#include "ui/xmpp/byo_messages_screen_state.h"
#include "ui/xmpp/xmpp_account_screen_state.h"
#include "ui/xmpp/xmpp_chat_screen_state.h"
#include "ui/xmpp/xmpp_invitation_review.h"
#include "ui/xmpp/xmpp_presence_state.h"
#include "ui/xmpp/xmpp_room_action_state.h"
#include "ui/xmpp/xmpp_room_details_state.h"
#include "ui/xmpp/xmpp_room_form_state.h"
#include "ui/xmpp/xmpp_rooms_state.h"

namespace quillon::ui::shell_qml {

// The headers of this folder share the namespace shell_qml and feed the same QML module, so
// neither a struct name nor an element name may be used twice among them.
struct XmppChatScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::XmppChatScreenState)
  QML_NAMED_ELEMENT(XmppChatScreenState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

struct XmppAccountScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::XmppAccountScreenState)
  QML_NAMED_ELEMENT(XmppAccountScreenState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

// The included header's name lacks the class's `State` ending; search by class name, not by file
// name, when looking for a definition.
struct XmppInvitationReviewStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::XmppInvitationReviewState)
  QML_NAMED_ELEMENT(XmppInvitationReviewState)
  QML_UNCREATABLE("Made by the shell for its dialog.")
};

struct XmppPresenceStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::XmppPresenceState)
  QML_NAMED_ELEMENT(XmppPresenceState)
  QML_UNCREATABLE("Made by the shell for its header.")
};

// Rooms are covered by this element and the three after it. QML refuses an object whose class does
// not fit the property's declared type, so a page has to name the element of the state it is
// given.
struct XmppRoomsStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::XmppRoomsState)
  QML_NAMED_ELEMENT(XmppRoomsState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

struct XmppRoomActionStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::XmppRoomActionState)
  QML_NAMED_ELEMENT(XmppRoomActionState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

struct XmppRoomFormStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::XmppRoomFormState)
  QML_NAMED_ELEMENT(XmppRoomFormState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

struct XmppRoomDetailsStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::XmppRoomDetailsState)
  QML_NAMED_ELEMENT(XmppRoomDetailsState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

// Described as made for a tab, not for a pushed page as most of the types above are.
struct ByoMessagesScreenStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ByoMessagesScreenState)
  QML_NAMED_ELEMENT(ByoMessagesScreenState)
  QML_UNCREATABLE("Made by the shell for the Messages tab.")
};

struct ByoBuddiesListStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ByoBuddiesListState)
  QML_NAMED_ELEMENT(ByoBuddiesListState)
  QML_UNCREATABLE("Made by the shell for the Contacts tab's buddies.")
};

// Registered apart from the buddies list, so the editor page can declare its own state without
// referring to the list's type.
struct ByoBuddyEditorStateType {
  Q_GADGET
  QML_FOREIGN(quillon::ui::ByoBuddyEditorState)
  QML_NAMED_ELEMENT(ByoBuddyEditorState)
  QML_UNCREATABLE("Made by the shell for its page.")
};

}  // namespace quillon::ui::shell_qml
