import QtQuick
import Quillon.Controls
import Quillon.Theme

// One team member with a presence dot at the bottom right.
Item {
    id: root
    objectName: "chatMemberAvatar"
    // As the chat's rules make it (chat_member_look).
    property var member: ({})
    property bool hideDot: false
    width: avatar.width; height: avatar.height
    Accessible.ignored: true

    ContactAvatar {
        id: avatar
        objectName: "memberAvatar"
        radius: 25
        name: root.member.name || ""
        imageUrl: root.member.image || ""
        number: root.member.number || ""
    }
    Rectangle {
        objectName: "memberPresenceDot"
        visible: !root.hideDot
        anchors { right: parent.right; bottom: parent.bottom }
        width: 12; height: 12; radius: 6
        border.width: 2; border.color: "white"
        color: Theme.presenceColor(root.member.availability || "offline", root.member.connected === true)
    }
}
