import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The page of a ringing incoming call ("/call"). Once the call is answered,
// here or elsewhere, the active call screen takes its place on the same page.
Rectangle {
    id: page
    objectName: "IncomingCallScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    property QtObject screen: typeof shellHost !== "undefined" && shellHost.current ? shellHost.current.makeIncomingCallState(args.call || {}) : null
    Component.onDestruction: if (screen) screen.dispose()
    Connections {
        target: page.screen
        function onCloseRequested() { page.navigator.remove(page.pageId) }
    }
    color: Theme.colors.background

    Loader {
        id: active
        anchors.fill: parent
        active: page.screen !== null && page.screen.answered
        source: "qrc:/qt/qml/Quillon/Shell/ActiveCallScreen.qml"
        onLoaded: {
            item.navigator = page.navigator
            item.pageId = page.pageId
            item.args = { "call": page.screen.answeredCall }
        }
    }

    Column {
        visible: !active.active
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 14
        ContactAvatar { anchors.horizontalCenter: parent.horizontalCenter; name: page.screen ? page.screen.name : ""; radius: 44 }
        Text {
            objectName: "remoteName"
            width: parent.width; horizontalAlignment: Text.AlignHCenter; elide: Text.ElideRight
            text: page.screen ? page.screen.name : ""
            textFormat: Text.PlainText; font.pixelSize: 24; font.weight: Font.DemiBold; color: Theme.colors.textTitle
        }
        Text {
            objectName: "remoteNumber"
            width: parent.width; horizontalAlignment: Text.AlignHCenter; elide: Text.ElideRight
            visible: text !== ""
            text: page.screen ? page.screen.number : ""
            textFormat: Text.PlainText; font.pixelSize: 15; color: Theme.colors.textSecondary
        }
        Text {
            objectName: "callPhase"
            width: parent.width; horizontalAlignment: Text.AlignHCenter
            text: L10n.tr("Incoming call")
            textFormat: Text.PlainText; font.pixelSize: 15; color: Theme.status.ringing
            Accessible.role: Accessible.StaticText
            Accessible.name: L10n.tr("{arg0}, {arg1}", { arg0: page.screen ? page.screen.name : "", arg1: L10n.tr("Incoming call") })
        }
        Item { width: 1; height: 24 }
        Flow {
            objectName: "incomingActions"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, implicitRowWidth)
            readonly property real implicitRowWidth: (page.screen && page.screen.videoAnswer ? 4 : 3) * 84 + (page.screen && page.screen.videoAnswer ? 3 : 2) * 28
            spacing: 28
            RoundAction {
                objectName: "answerButton"
                label: "Answer"; icon: "call"; fill: Theme.status.success
                action: function() { page.screen.answer(false) }
            }
            RoundAction {
                objectName: "answerVideoButton"
                visible: page.screen && page.screen.videoAnswer
                label: "Answer with video"; icon: "videocam"; fill: Theme.status.success
                action: function() { page.screen.answer(true) }
            }
            RoundAction {
                objectName: "destinationButton"
                label: "Forward call"; icon: "phone_forwarded"; fill: Theme.dark ? "#3474D4" : "#2563EB"
                action: function() { page.screen.forward() }
            }
            RoundAction {
                objectName: "endButton"
                label: "Decline"; icon: "call_end"; fill: Theme.status.danger
                action: function() { page.screen.decline() }
            }
        }
    }

    component RoundAction: AccessibleAction {
        id: button
        property string icon: ""
        property color fill
        property var action: null
        enabled: page.screen ? !page.screen.busy : false
        width: 84; height: 86
        onTap: function() { if (button.action) button.action() }
        Column {
            spacing: 6
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64; height: 64; radius: 32
                color: button.fill
                opacity: button.enabled ? 1 : 0.38
                Icon { anchors.centerIn: parent; name: button.icon; color: "white"; size: 28 }
            }
            Text { width: 84; horizontalAlignment: Text.AlignHCenter; text: L10n.tr(button.label); textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.textSecondary; elide: Text.ElideRight }
        }
    }
}
