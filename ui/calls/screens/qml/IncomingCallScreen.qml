import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The page of a ringing incoming call ("/call"). Once the call is answered,
// here or elsewhere, the active call screen takes its place on the same page.
// The active call screen also shows it, embedded, for a waiting second call.
Rectangle {
    id: page
    objectName: "IncomingCallScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    property bool embedded: false
    required property IncomingCallScreenState screen
    Component.onDestruction: if (!embedded)
        screen.dispose()
    Connections {
        target: page.screen
        // The pages it opened (statistics) go with it.
        function onCloseRequested() {
            page.navigator.closeFrom(page.pageId);
        }
        function onForwardDialogRequested() {
            forwardDialog.open();
        }
        function onForwardDialogDismissed() {
            forwardDialog.visible = false;
        }
        function onAnsweredChanged() {
            page.showAnswered();
        }
    }
    onScreenChanged: showAnswered()
    Component.onCompleted: showAnswered()
    color: Theme.colors.background
    PointerShield {
    }
    // The caller, through the caller lookup.
    CallParty {
        id: party
        number: page.screen.partyNumber
        displayName: page.screen.partyName
    }

    // The active call screen, given the answered call and its state as its
    // page would be.
    function showAnswered() {
        if (!screen.answered || !screen.answeredScreen || active.status !== Loader.Null)
            return;
        active.setSource("qrc:/qt/qml/Quillon/Shell/ActiveCallScreen.qml", {
                "navigator": page.navigator,
                "pageId": page.pageId,
                "args": {
                    "call": screen.answeredCall
                },
                "screen": screen.answeredScreen
            });
    }
    Loader {
        id: active
        anchors.fill: parent
        z: 2
    }

    Flickable {
        id: scroller
        visible: active.status === Loader.Null
        anchors.fill: parent
        contentHeight: Math.max(height, content.height + 32)
        clip: true
        Column {
            id: content
            y: Math.max(16, (scroller.height - height) / 2)
            x: 16
            width: scroller.width - 32
            spacing: page.height < 560 ? 8 : 14
            Text {
                objectName: "callLine"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                visible: text !== ""
                text: page.screen.lineText
                textFormat: Text.PlainText
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.pixelSize: 13
                color: Theme.colors.textSecondary
            }
            ContactAvatar {
                anchors.horizontalCenter: parent.horizontalCenter
                name: party.avatarName
                image: party.image
                radius: page.height < 560 ? 32 : 44
            }
            Text {
                objectName: "remoteName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: party.shownName
                textFormat: Text.PlainText
                font.pixelSize: 24
                font.weight: Font.DemiBold
                color: Theme.colors.textTitle
            }
            Text {
                objectName: "remoteNumber"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                visible: text !== ""
                text: party.numberLine
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: Theme.colors.textSecondary
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Text {
                    objectName: "callPhase"
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.tr("Incoming call")
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    color: Theme.colors.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: L10n.tr("{arg0}, {arg1}", {
                            "arg0": party.shownName,
                            "arg1": L10n.tr("Incoming call")
                        })
                }
                AccessibleAction {
                    id: statisticsButton
                    objectName: "callStatisticsButton"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    label: "Call statistics"
                    onTap: function () {
                        page.screen.openStatistics(page.navigator);
                    }
                    HoverHandler {
                        id: statisticsHover
                    }
                    ToolTip.visible: statisticsHover.hovered
                    ToolTip.text: L10n.tr("Call statistics")
                    Icon {
                        anchors.centerIn: parent
                        name: "bar_chart"
                        size: 18
                        color: Theme.brand.accent
                        opacity: statisticsButton.enabled ? 1 : 0.38
                    }
                }
            }
            Item {
                width: 1
                height: page.height < 560 ? 8 : 24
            }
            Flow {
                objectName: "incomingActions"
                anchors.horizontalCenter: parent.horizontalCenter
                readonly property int count: page.screen.videoAnswer ? 4 : 3
                // As many per row as the width takes; four that do not fit
                // in one row go two by two.
                readonly property int fit: Math.max(1, Math.floor((parent.width + spacing) / (96 + spacing)))
                readonly property int perRow: fit >= count ? count : count === 4 && fit >= 2 ? 2 : fit
                width: perRow * 96 + (perRow - 1) * spacing
                spacing: 8
                RoundAction {
                    objectName: "answerButton"
                    label: "Answer"
                    icon: "call"
                    fill: Theme.status.success
                    action: function () {
                        page.screen.answer(false);
                    }
                }
                RoundAction {
                    objectName: "answerVideoButton"
                    visible: page.screen.videoAnswer
                    label: "Answer with video"
                    icon: "videocam"
                    fill: Theme.status.success
                    action: function () {
                        page.screen.answer(true);
                    }
                }
                RoundAction {
                    objectName: "destinationButton"
                    label: "Forward call"
                    icon: "phone_forwarded"
                    fill: Theme.dark ? "#3474D4" : "#2563EB"
                    action: function () {
                        page.screen.forward();
                    }
                }
                RoundAction {
                    objectName: "endButton"
                    label: "Decline"
                    icon: "call_end"
                    fill: Theme.status.danger
                    action: function () {
                        page.screen.decline();
                    }
                }
            }
        }
    }

    // ---- forward dialog (without the shell's destination pick) ----
    Rectangle {
        id: forwardDialog
        objectName: "forwardDialog"
        visible: false
        anchors.fill: parent
        z: 3
        color: Qt.rgba(0, 0, 0, 0.4)
        PointerShield {
        }
        function open() {
            target.text = "";
            visible = true;
            target.forceActiveFocus();
        }
        function finish(forward) {
            visible = false;
            if (forward)
                page.screen.forwardTo(target.text);
            else
                page.screen.cancelForward();
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(340, parent.width - 32)
            height: form.implicitHeight + 40
            radius: 12
            color: Theme.colors.surface
            Column {
                id: form
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 12
                Text {
                    text: L10n.tr("Forward call")
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: Theme.colors.textTitle
                }
                Text {
                    text: L10n.tr("Forward to")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
                Rectangle {
                    width: parent.width
                    height: 40
                    radius: 8
                    color: Theme.colors.background
                    border.color: Theme.colors.border
                    TextInput {
                        id: target
                        objectName: "forwardTarget"
                        anchors.fill: parent
                        anchors.margins: 10
                        verticalAlignment: TextInput.AlignVCenter
                        inputMethodHints: Qt.ImhDialableCharactersOnly
                        font.pixelSize: 15
                        color: Theme.colors.textPrimary
                        clip: true
                        Accessible.role: Accessible.EditableText
                        Accessible.name: L10n.tr("Forward to")
                        onAccepted: forwardDialog.finish(true)
                    }
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    DialogAction {
                        objectName: "forwardCancelButton"
                        label: "Cancel"
                        action: function () {
                            forwardDialog.finish(false);
                        }
                    }
                    DialogAction {
                        objectName: "forwardConfirmButton"
                        label: "Forward"
                        filled: true
                        action: function () {
                            forwardDialog.finish(true);
                        }
                    }
                }
            }
        }
    }

    component DialogAction: AccessibleAction {
        id: button
        property bool filled: false
        property var action: null
        width: Math.max(80, caption.implicitWidth + 32)
        height: 40
        onTap: function () {
            if (button.action)
                button.action();
        }
        Rectangle {
            anchors.fill: parent
            radius: 20
            visible: button.filled
            color: Theme.brand.brand
        }
        Text {
            id: caption
            anchors.centerIn: parent
            text: L10n.tr(button.label)
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: button.filled ? Theme.brand.onBrand : Theme.brand.accent
        }
    }

    component RoundAction: AccessibleAction {
        id: button
        property string icon: ""
        property color fill
        property var action: null
        enabled: !page.screen.busy
        width: 96
        height: 64 + 6 + 32
        onTap: function () {
            if (button.action)
                button.action();
        }
        Rectangle {
            x: 16
            width: 64
            height: 64
            radius: 32
            color: button.fill
            opacity: button.enabled ? 1 : 0.38
            // Hovered, focused or pressed: a layer of the white foreground.
            Rectangle {
                objectName: "callControlOverlay"
                anchors.fill: parent
                radius: 32
                color: !button.enabled || !(roundPress.active || roundHover.hovered || button.activeFocus) ? "transparent" : Qt.rgba(1, 1, 1, roundPress.active || button.activeFocus ? 0.1 : 0.08)
            }
            Icon {
                anchors.centerIn: parent
                name: button.icon
                color: "white"
                size: 28
            }
        }
        HoverHandler {
            id: roundHover
        }
        PointHandler {
            id: roundPress
        }
        ToolTip.visible: roundHover.hovered
        ToolTip.text: L10n.tr(button.label)
        Text {
            objectName: "controlLabel"
            y: 70
            width: 96
            height: 32
            horizontalAlignment: Text.AlignHCenter
            text: L10n.tr(button.label)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 12
            color: Theme.colors.textSecondary
        }
    }
}
