#pragma once

// How the XMPP screens open one another: a page by route, told its result
// when it closes.

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>

namespace quillon::ui {

using XmppPageOpen =
    std::function<void(const QString& route, const QVariantMap& args, std::function<void(QVariant)> closed)>;

inline constexpr char kXmppChatRoute[] = "/xmpp-chat";
inline constexpr char kXmppAccountRoute[] = "/xmpp-account";
inline constexpr char kXmppNewRoomRoute[] = "/xmpp-new-room";
inline constexpr char kXmppRoomsRoute[] = "/xmpp-rooms";
inline constexpr char kXmppRoomFormRoute[] = "/xmpp-room-form";
inline constexpr char kXmppRoomDetailsRoute[] = "/xmpp-room-details";

}  // namespace quillon::ui
