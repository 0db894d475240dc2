import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The shell's call page ("/call"), until the calls UI brings its screens:
// the remote party and the phase, answer and decline for a ringing call,
// transfer or forward, end, and back to the shell.
Rectangle {
    id: page
    objectName: args && args.incoming ? "IncomingCallScreen" : "ActiveCallScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    property QtObject call: shellHost.current ? shellHost.current.makeCallPageState(args.call || {}, args.incoming === true) : null
    Component.onDestruction: if (call) call.dispose()
    Connections {
        target: page.call
        function onCloseRequested() { page.navigator.remove(page.pageId) }
    }
    color: Theme.colors.background

    AccessibleAction {
        x: 8; y: 8; width: 40; height: 40
        label: "Back"
        onTap: function() { page.navigator.remove(page.pageId) }
        Icon { anchors.centerIn: parent; name: "arrow_back"; color: Theme.colors.icon }
    }
    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 14
        ContactAvatar { anchors.horizontalCenter: parent.horizontalCenter; name: page.call ? page.call.name : ""; radius: 44 }
        Text {
            objectName: "remoteName"
            width: parent.width; horizontalAlignment: Text.AlignHCenter; elide: Text.ElideRight
            text: page.call ? page.call.name : ""
            textFormat: Text.PlainText; font.pixelSize: 24; font.weight: Font.DemiBold; color: Theme.colors.textTitle
        }
        Text {
            width: parent.width; horizontalAlignment: Text.AlignHCenter; elide: Text.ElideRight
            visible: page.call && page.call.number !== page.call.name
            text: page.call ? page.call.number : ""
            textFormat: Text.PlainText; font.pixelSize: 15; color: Theme.colors.textSecondary
        }
        Text {
            objectName: "callPhase"
            width: parent.width; horizontalAlignment: Text.AlignHCenter
            text: page.call ? L10n.tr(page.call.phase) : ""
            textFormat: Text.PlainText; font.pixelSize: 15; color: page.call && page.call.ringing ? Theme.status.ringing : Theme.colors.textSecondary
        }
        Item { width: 1; height: 24 }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 28
            RoundAction {
                objectName: "answerButton"
                visible: page.call && page.call.ringing
                label: "Answer"; icon: "call"; fill: Theme.call.callColor; ink: Theme.call.onCallColor
                action: function() { page.call.answer() }
            }
            RoundAction {
                objectName: "destinationButton"
                label: page.call ? page.call.destinationLabel : ""
                icon: page.call && page.call.ringing ? "phone_forwarded" : "phone_callback"
                fill: Theme.colors.subtleFill; ink: Theme.colors.icon
                action: function() { page.call.pickDestination() }
            }
            RoundAction {
                objectName: "endButton"
                label: page.call && page.call.ringing ? "Decline" : "End call"; icon: "call_end"
                fill: Theme.status.danger; ink: "white"
                action: function() { page.call.hangUp() }
            }
        }
    }

    component RoundAction: AccessibleAction {
        id: button
        property string icon: ""
        property color fill
        property color ink
        property var action: null
        width: 84; height: 86
        onTap: function() { button.action() }
        Column {
            spacing: 6
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64; height: 64; radius: 32
                color: button.fill
                Icon { anchors.centerIn: parent; name: button.icon; color: button.ink; size: 28 }
            }
            Text { width: 84; horizontalAlignment: Text.AlignHCenter; text: L10n.tr(button.label); textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.textSecondary; elide: Text.ElideRight }
        }
    }
}
