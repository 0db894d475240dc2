import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The Phone tab: the number display, the keypad and the call buttons.
Rectangle {
    id: screen
    objectName: "DialerScreen"
    property QtObject state: null
    readonly property real keypadWidth: Math.min(300, width - 32)
    color: Theme.colors.background
    Component.onDestruction: if (state) state.dispose()
    onStateChanged: if (state) state.installAccessibility()

    Column {
        anchors.centerIn: parent
        spacing: 18
        NumberDisplay {
            id: display
            width: screen.keypadWidth + 24
            anchors.horizontalCenter: parent.horizontalCenter
            state: screen.state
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
                    state: screen.state
                }
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 28
            CallButton {
                objectName: "callButton"
                label: screen.state ? screen.state.callButtonLabel : "Make call"
                icon: screen.state ? screen.state.callButtonIcon : "call"
                enabled: screen.state ? screen.state.callButtonEnabled : true
                video: false
            }
            CallButton {
                objectName: "videoCallButton"
                visible: screen.state ? screen.state.videoButtonVisible : false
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
        onTap: function() { if (screen.state) screen.state.makeCall(button.video) }
        // A tap runs the call even when the button reads as disabled; the
        // state ignores it then.
        TapHandler { onTapped: if (!button.enabled && screen.state) screen.state.makeCall(button.video) }
        Rectangle {
            width: button.width; height: button.height; radius: width / 2
            color: Theme.call.callColor
            Icon { anchors.centerIn: parent; name: button.icon; size: Theme.sizes.callIconSize; color: Theme.call.onCallColor }
        }
    }
}
