import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The Phone tab: the number display, the keypad and the call buttons.
Rectangle {
    id: screen
    objectName: "DialerScreen"
    required property DialerScreenState dialer
    // Makes the state of the recents panel beside the dial pad (when wide).
    property var makeRecents: null
    readonly property bool recentsBeside: width >= 640 && typeof makeRecents === "function"
    readonly property real keypadWidth: Math.min(300, width - 32)
    color: Theme.colors.background
    Component.onDestruction: dialer.dispose()

    Column {
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: screen.recentsBeside ? -recentsPanel.width / 2 : 0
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
                model: [["1", ""], ["2", "ABC"], ["3", "DEF"], ["4", "GHI"], ["5", "JKL"], ["6", "MNO"], ["7", "PQRS"], ["8", "TUV"], ["9", "WXYZ"], ["*", ""], ["0", "+"], ["#", ""]]
                delegate: DialKey {
                    required property var modelData
                    keyText: modelData[0]
                    letters: modelData[1]
                    dialer: screen.dialer
                }
            }
        }
        // The call button keeps its place whether the video button shows or
        // not: the video setting arrives after the window shows, and a press
        // aimed at the call button meanwhile must still meet it.
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: screen.keypadWidth
            height: Theme.sizes.callButtonSize
            CallButton {
                id: callButton
                objectName: "callButton"
                anchors.centerIn: parent
                label: screen.dialer.callButtonLabel
                icon: screen.dialer.callButtonIcon
                accessibleEnabled: screen.dialer.callButtonEnabled
                video: false
            }
            CallButton {
                objectName: "videoCallButton"
                anchors {
                    left: callButton.right
                    leftMargin: 28
                    verticalCenter: parent.verticalCenter
                }
                visible: screen.dialer.videoButtonVisible
                label: "Video call"
                icon: "videocam"
                video: true
            }
        }
    }

    Loader {
        id: recentsPanel
        objectName: "recentsPanel"
        active: screen.recentsBeside
        width: active ? Math.min(340, screen.width * 0.4) : 0
        anchors {
            right: parent.right
            top: parent.top
            bottom: parent.bottom
        }
        sourceComponent: RecentsScreen {
            recents: screen.makeRecents()
        }
    }

    component CallButton: AccessibleAction {
        id: button
        property string icon: ""
        property bool video: false
        width: Theme.sizes.callButtonSize
        height: Theme.sizes.callButtonSize
        onTap: function () {
            screen.dialer.makeCall(button.video);
        }
        // A tap runs the call even while the button reads as disabled; the
        // state ignores it then.
        Rectangle {
            width: button.width
            height: button.height
            radius: width / 2
            color: Theme.call.callColor
            Icon {
                anchors.centerIn: parent
                name: button.icon
                size: Theme.sizes.callIconSize
                color: Theme.call.onCallColor
            }
        }
    }
}
