import QtQuick
import Quillon.Shell
import Quillon.Sip

// An avatar with the contact's presence badge (top right) or busy-lamp
// badge (bottom right), redrawn with every SIP snapshot. Without a feed
// given, it takes its own from the shell, and has none outside one.
Item {
    id: root
    property int contactId: 0
    property real inset: 0
    default property alias avatar: holder.data
    property SipPresenceFeed feed: typeof shellHost !== "undefined" && shellHost.current ? shellHost.current.makeSipPresenceFeed() : null

    readonly property var badges: feed && feed.received ? SipControls.avatarBadges(feed.snapshot, contactId) : ({})
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Item {
        id: holder
        anchors.fill: parent
    }
    ContactStatusBadge {
        visible: root.badges.presence === true
        state: root.badges.presenceState
        x: root.width - width + root.inset
        y: -root.inset
    }
    ContactStatusBadge {
        visible: root.badges.busyLamp === true
        busyLamp: true
        state: root.badges.busyLampState
        x: root.width - width + root.inset
        y: root.height - height + root.inset
    }
}
