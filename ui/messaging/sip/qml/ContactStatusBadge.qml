import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.Sip
import Quillon.Theme

// A presence or busy-lamp state as a 20 px circle with a white border.
Rectangle {
    id: badge
    objectName: busyLamp ? "busyLampBadge" : "presenceBadge"
    property var state: undefined
    property bool busyLamp: false
    readonly property var look: SipControls.statusBadge(state === undefined ? null : state, busyLamp)
    readonly property string label: look.label
    width: 20
    height: 20
    radius: 10
    color: Theme.presenceColor(look.colorKey, true)
    border.width: 2
    border.color: "white"
    Accessible.role: Accessible.StaticText
    Accessible.name: label
    Icon {
        anchors.centerIn: parent
        visible: badge.busyLamp
        name: badge.look.icon
        size: 12
        color: "white"
    }
    HoverHandler {
        id: hover
    }
    ToolTip.visible: hover.hovered
    ToolTip.text: label
}
