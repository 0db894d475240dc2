import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.Sip
import Quillon.Theme

// The send status of an outgoing message: a 15 px icon whose tooltip names it.
Item {
    id: root
    objectName: "sipSendStatus"
    property int status: 0
    property string detail: ""
    property var look: SipControls.sendStatus(status, detail)
    readonly property string label: look.label
    implicitWidth: 15
    implicitHeight: 15
    Accessible.role: Accessible.StaticText
    Accessible.name: label
    Icon {
        anchors.centerIn: parent
        name: root.look.icon
        size: 15
        color: root.look.failed ? Theme.status.danger : Theme.colors.textSecondary
    }
    HoverHandler {
        id: hover
    }
    ToolTip.visible: hover.hovered
    ToolTip.text: label
}
