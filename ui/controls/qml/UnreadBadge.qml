import QtQuick
import Quillon.Controls

// A count badge over an icon: "99+" from 100, a dot for zero when asked.
Item {
    id: root
    property int unreadCount: 0
    property bool showWhenZero: false
    property string icon: "chat"
    property string accessibilityLabel: ""
    readonly property bool badgeShown: Controls.badgeVisible(unreadCount, showWhenZero)
    readonly property string badgeText: Controls.badgeText(unreadCount, showWhenZero)
    implicitWidth: 28
    implicitHeight: 28

    Icon { anchors.centerIn: parent; name: root.icon; color: ControlColors.textSecondary }
    Rectangle {
        objectName: "badge"
        visible: root.badgeShown
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: root.badgeText === "" ? 0 : -6
        height: root.badgeText === "" ? 8 : 16
        width: root.badgeText === "" ? 8 : Math.max(16, count.implicitWidth + 8)
        radius: height / 2
        color: ControlColors.danger
        Text {
            id: count
            objectName: "count"
            anchors.centerIn: parent
            text: root.badgeText
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 10
            font.weight: Font.Bold
            Accessible.ignored: root.accessibilityLabel === ""
            Accessible.name: root.accessibilityLabel
        }
    }
}
