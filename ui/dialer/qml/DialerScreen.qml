import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The Phone tab: the number display, the keypad and the call buttons.
Rectangle {
    id: screen
    objectName: "DialerScreen"
    property QtObject dialer: null
    readonly property real keypadWidth: Math.min(300, width - 32)
    color: Theme.colors.background
    Component.onDestruction: if (dialer) dialer.dispose()
    onDialerChanged: if (dialer) dialer.installAccessibility()

    Column {
        anchors.centerIn: parent
        spacing: 18
        NumberDisplay {
            id: display
            width: screen.keypadWidth + 24
            anchors.horizontalCenter: parent.horizontalCenter
            dialer: screen.dialer
        }
        Grid {
            id: keypad
            objectName: "keypad"
            anchors.horizontalCenter: parent.horizontalCenter
            columns: 3
            columnSpacing: (screen.keypadWidth - 3 * 76) / 2
            rowSpacing: 12
            Repeater {
                model: [["1", ""], ["2", "ABC"], ["3", "DEF"], ["4", "GHI"], ["5", "JKL"], ["6", "MNO"],
                        ["7", "PQRS"], ["8", "TUV"], ["9", "WXYZ"], ["*", ""], ["0", "+"], ["#", ""]]
                delegate: DialKey {
                    keyText: modelData[0]
                    letters: modelData[1]
                    dialer: screen.dialer
                }
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 28
            CallButton {
                objectName: "callButton"
                label: screen.dialer ? screen.dialer.callButtonLabel : "Make call"
                icon: screen.dialer ? screen.dialer.callButtonIcon : "call"
                enabled: screen.dialer ? screen.dialer.callButtonEnabled : true
                video: false
            }
            CallButton {
                objectName: "videoCallButton"
                visible: screen.dialer ? screen.dialer.videoButtonVisible : false
                label: "Video call"
                icon: "videocam"
                video: true
            }
        }
    }

    component CallButton: AccessibleAction {
        id: button
        property string icon: ""
        property bool video: false
        width: Theme.sizes.callButtonSize; height: Theme.sizes.callButtonSize
        onTap: function() { if (screen.dialer) screen.dialer.makeCall(button.video) }
        // A tap runs the call even when the button reads as disabled; the
        // state ignores it then.
        TapHandler { onTapped: if (!button.enabled && screen.dialer) screen.dialer.makeCall(button.video) }
        Rectangle {
            width: button.width; height: button.height; radius: width / 2
            color: Theme.call.callColor
            Icon { anchors.centerIn: parent; name: button.icon; size: Theme.sizes.callIconSize; color: Theme.call.onCallColor }
        }
    }
}
