import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The active call screen ("/call"): the shown call with its nine controls
// and the end row, or from two calls on one card per call; the in-call
// keypad and the incoming-video prompt lie over it.
Rectangle {
    id: page
    objectName: "ActiveCallScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    property QtObject screen: typeof shellHost !== "undefined" && shellHost.current ? shellHost.current.makeActiveCallState(args.call || {}) : null
    readonly property bool dark: Theme.dark
    Component.onDestruction: if (screen) screen.dispose()
    Connections {
        target: page.screen
        function onCloseRequested() { page.navigator.remove(page.pageId) }
        function onKeypadRequested() { keypad.sent = ""; keypad.visible = true }
        function onVideoPromptRequested(name, cameraMissing) {
            videoPrompt.name = name
            videoPrompt.cameraMissing = cameraMissing
            videoPrompt.visible = true
        }
    }
    color: Theme.colors.background

    AccessibleAction {
        objectName: "callBackButton"
        x: 8; y: 8; width: 40; height: 40
        label: "Back"
        onTap: function() { page.screen.dismiss() }
        Icon { anchors.centerIn: parent; name: "arrow_back"; color: Theme.colors.icon }
    }

    // ---- one call ----
    Flickable {
        id: single
        objectName: "singleCallLayout"
        visible: page.screen && !page.screen.multiCall
        anchors.fill: parent
        anchors.topMargin: 48
        contentHeight: body.height + 24
        clip: true
        readonly property real rowGap: Math.max(8, Math.min(38, (page.height - 511) * 0.14 + 18))
        Column {
            id: body
            width: Math.min(parent.width - 32, 360)
            x: (single.width - width) / 2
            spacing: 8
            Text {
                objectName: "callLine"
                width: parent.width; horizontalAlignment: Text.AlignHCenter
                visible: text !== ""
                text: page.screen ? page.screen.lineText : ""
                textFormat: Text.PlainText; maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight
                font.pixelSize: 13; color: Theme.colors.textSecondary
            }
            ContactAvatar { anchors.horizontalCenter: parent.horizontalCenter; name: page.screen ? page.screen.name : ""; radius: 40 }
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
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Text {
                    objectName: "callPhase"
                    visible: !(page.screen && page.screen.remoteHoldBadge && page.screen.statusText === "Connected")
                    text: page.screen ? L10n.tr(page.screen.statusText) : ""
                    textFormat: Text.PlainText; font.pixelSize: 15; color: Theme.colors.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: page.screen ? L10n.tr("{arg0}, {arg1}", { arg0: page.screen.name, arg1: L10n.tr(page.screen.statusText) }) : ""
                }
                Rectangle {
                    objectName: page.screen ? "remote-hold-" + page.screen.callId : ""
                    visible: page.screen && page.screen.remoteHoldBadge
                    width: 22; height: 22; radius: 11; color: Theme.status.hold
                    Icon { anchors.centerIn: parent; name: "pause"; size: 14; color: Theme.status.onHold }
                    Accessible.role: Accessible.StaticText
                    Accessible.name: L10n.tr("Remote Hold")
                }
                Text {
                    objectName: "callElapsed"
                    visible: text !== ""
                    text: page.screen ? page.screen.elapsedText : ""
                    textFormat: Text.PlainText; font.pixelSize: 15; color: Theme.colors.textSecondary
                }
            }
            // Post-dial: the saved tones stopped at a wait, or failed.
            Text {
                objectName: "postDialFailed"
                width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                visible: text !== ""
                text: page.screen ? page.screen.postDialText : ""
                textFormat: Text.PlainText; font.pixelSize: 13; color: Theme.status.danger
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                visible: page.screen && page.screen.postDialWaiting
                TextAction { objectName: "sendTonesButton"; label: "Send tones"; filled: true; action: function() { page.screen.continuePostDial() } }
                TextAction { objectName: "skipTonesButton"; label: "Skip tones"; action: function() { page.screen.skipPostDial() } }
            }
            Grid {
                objectName: "callControls"
                anchors.horizontalCenter: parent.horizontalCenter
                columns: 3
                columnSpacing: (264 - 3 * 58) / 2
                rowSpacing: single.rowGap
                topPadding: single.rowGap
                Repeater {
                    model: page.screen ? page.screen.controls : []
                    CallControl {
                        objectName: "call-control-" + modelData.key
                        label: modelData.label
                        icon: ({ "hold": modelData.selected ? "play_arrow" : "pause", "mute": modelData.selected ? "mic_off" : "mic",
                                 "speaker": "volume_up", "record": "fiber_manual_record", "blind-transfer": "phone_forwarded",
                                 "attended-transfer": "swap_calls", "keypad": "dialpad",
                                 "video": modelData.selected ? "videocam_off" : "videocam", "add-call": "add_call" })[modelData.key] || "call"
                        selected: modelData.selected
                        enabled: modelData.enabled
                        selectedFill: modelData.key === "hold" ? Theme.brand.brand : modelData.key === "record" ? Theme.status.danger : ""
                        selectedInk: modelData.key === "hold" ? Theme.brand.onBrand : modelData.key === "record" ? "white" : ""
                        ink: modelData.key === "mute" && modelData.selected ? Theme.status.danger : ""
                        action: function() { page.screen.activate(modelData.key) }
                    }
                }
            }
            Item { width: 1; height: 18 }
            CallControl {
                objectName: "endButton"
                anchors.horizontalCenter: parent.horizontalCenter
                label: "End call"; icon: "call_end"; restingFill: Theme.status.danger; ink: "white"
                enabled: page.screen ? page.screen.endEnabled : true
                action: function() { page.screen.endCall() }
            }
        }
    }

    // ---- two calls or more ----
    Column {
        objectName: "desktopMultiCallScreen"
        visible: page.screen && page.screen.multiCall
        anchors.fill: parent
        anchors.topMargin: 8
        spacing: 8
        Row {
            x: 56; height: 40; spacing: 8
            Icon { anchors.verticalCenter: parent.verticalCenter; name: "call"; color: Theme.brand.accent }
            Text { anchors.verticalCenter: parent.verticalCenter; text: L10n.tr("Calls"); textFormat: Text.PlainText; font.pixelSize: 18; font.weight: Font.DemiBold; color: Theme.colors.textTitle }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: count.implicitWidth + 16; height: 24; radius: 12; color: Theme.colors.subtleFill
                Text { id: count; objectName: "callCount"; anchors.centerIn: parent; text: page.screen ? page.screen.countText : ""; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.textSecondary }
            }
        }
        ListView {
            objectName: "desktop-multi-call-list"
            width: Math.min(parent.width - 32, 820); x: 16
            height: parent.height - 56
            spacing: 8
            clip: true
            model: page.screen && page.screen.multiCall ? page.screen.calls : []
            delegate: Rectangle {
                objectName: modelData.key
                width: ListView.view.width; height: 72; radius: 12
                color: modelData.shown ? Theme.brand.tintedSurface : Theme.colors.surface
                border.color: Theme.colors.divider
                AccessibleAction {
                    anchors.fill: parent
                    label: modelData.name
                    onTap: function() { page.screen.selectCall(index) }
                }
                ContactAvatar { x: 12; anchors.verticalCenter: parent.verticalCenter; name: modelData.name; radius: 20 }
                Column {
                    x: 64; anchors.verticalCenter: parent.verticalCenter; width: parent.width - 260
                    Row {
                        spacing: 6
                        Text { text: modelData.name; textFormat: Text.PlainText; elide: Text.ElideRight; width: Math.min(implicitWidth, parent.parent.width - 16); font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.colors.textTitle }
                        Rectangle { objectName: "desktop-call-recording-" + modelData.callId; visible: modelData.recording; width: 8; height: 8; radius: 4; color: Theme.status.danger; anchors.verticalCenter: parent.verticalCenter }
                    }
                    Text { text: modelData.subtitle; textFormat: Text.PlainText; elide: Text.ElideRight; width: parent.width; font.pixelSize: 13; color: Theme.colors.textSecondary }
                }
                Row {
                    anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Rectangle {
                        objectName: "desktop-call-status-" + modelData.callId
                        width: status.implicitWidth + 16; height: 24; radius: 12
                        color: Qt.rgba(phaseColor.r, phaseColor.g, phaseColor.b, 0.14)
                        readonly property color phaseColor: modelData.held ? (page.dark ? "#FBBF24" : "#D97706")
                                                            : modelData.status === "Connected" ? (page.dark ? "#6EE7B7" : "#2E7D32")
                                                            : modelData.status === "Ringing…" ? (page.dark ? "#F9A8D4" : "#BE185D")
                                                            : (page.dark ? "#93C5FD" : "#2563EB")
                        Text { id: status; anchors.centerIn: parent; text: L10n.tr(modelData.status); textFormat: Text.PlainText; font.pixelSize: 12; color: parent.phaseColor }
                    }
                    Text { visible: modelData.elapsed !== ""; text: modelData.elapsed; textFormat: Text.PlainText; font.pixelSize: 13; color: Theme.colors.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            CallControl {
                objectName: "multiEndButton"
                label: "End call"; icon: "call_end"; restingFill: Theme.status.danger; ink: "white"
                enabled: page.screen ? page.screen.endEnabled : true
                action: function() { page.screen.endCall() }
            }
        }
    }

    // ---- in-call keypad ----
    Rectangle {
        id: keypad
        objectName: "inCallKeypad"
        property string sent: ""
        visible: false
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        height: keys.height + 72
        color: Theme.colors.background
        border.color: Theme.colors.divider
        MouseArea { anchors.fill: parent }
        // Digits keep their order under right-to-left languages.
        LayoutMirroring.enabled: false
        LayoutMirroring.childrenInherit: true
        Text {
            objectName: "keypadSent"
            x: 56; y: 12; width: parent.width - 112; height: 32
            horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
            text: keypad.sent; textFormat: Text.PlainText; fontSizeMode: Text.HorizontalFit; minimumPixelSize: 8
            font.pixelSize: 22; color: Theme.colors.textTitle
            Accessible.role: Accessible.StaticText
            Accessible.name: L10n.tr("Sent: {arg0}", { arg0: keypad.sent })
        }
        AccessibleAction {
            objectName: "closeKeypadButton"
            anchors.right: parent.right; y: 8; width: 40; height: 40
            label: "Close keypad"
            onTap: function() { keypad.visible = false }
            Icon { anchors.centerIn: parent; name: "close"; color: Theme.colors.icon }
        }
        Grid {
            id: keys
            objectName: "keypadKeys"
            y: 56; anchors.horizontalCenter: parent.horizontalCenter
            columns: 3; spacing: 8
            Repeater {
                model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"]
                AccessibleAction {
                    objectName: "keypad-key-" + modelData
                    width: 72; height: 48
                    label: modelData === "*" ? "Star" : modelData === "#" ? "Hash" : modelData
                    onTap: function() { keypad.sent += modelData; page.screen.sendDigit(modelData) }
                    Rectangle { anchors.fill: parent; radius: 24; color: Theme.colors.subtleFill }
                    Text { anchors.centerIn: parent; text: modelData; textFormat: Text.PlainText; font.pixelSize: 22; color: Theme.colors.textTitle }
                }
            }
        }
    }

    // ---- incoming video ----
    Rectangle {
        id: videoPrompt
        objectName: "videoPrompt"
        property string name: ""
        property bool cameraMissing: false
        visible: false
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.4)
        MouseArea { anchors.fill: parent }
        function answer(yes) { visible = false; page.screen.answerVideoPrompt(yes) }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(340, parent.width - 32); height: prompt.implicitHeight + 40
            radius: 12; color: Theme.colors.surface
            Column {
                id: prompt
                x: 20; y: 20; width: parent.width - 40; spacing: 12
                Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "videocam"; size: 32; color: Theme.brand.accent }
                Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: videoPrompt.name; textFormat: Text.PlainText; maximumLineCount: 2; wrapMode: Text.Wrap; elide: Text.ElideRight; font.pixelSize: 20; font.weight: Font.DemiBold; color: Theme.colors.textTitle }
                Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: L10n.tr("Video Call"); textFormat: Text.PlainText; font.pixelSize: 14; color: Theme.colors.textSecondary }
                Text {
                    width: parent.width; visible: videoPrompt.cameraMissing; wrapMode: Text.Wrap; textFormat: Text.PlainText
                    text: L10n.tr("No camera was found. Connect a camera to send your video. You can still watch the other person’s video without a camera.")
                    font.pixelSize: 13; color: Theme.colors.textPrimary
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter; spacing: 12
                    TextAction { objectName: "declineVideoButton"; label: "Decline"; filled: true; fill: Theme.status.danger; action: function() { videoPrompt.answer(false) } }
                    TextAction { objectName: "allowVideoButton"; label: "Allow"; filled: true; fill: Theme.status.success; action: function() { videoPrompt.answer(true) } }
                }
            }
        }
    }

    // A round call control: its label is its tooltip and accessible name.
    component CallControl: AccessibleAction {
        id: control
        property string icon: ""
        property var action: null
        property color restingFill: page.dark ? "#374151" : "#E5E7EB"
        property var selectedFill: ""
        property var selectedInk: ""
        property var ink: ""
        readonly property bool isSelected: control.selected === true
        width: 76; height: 84
        onTap: function() { if (control.action) control.action() }
        readonly property color fg: (isSelected && selectedInk !== "") ? selectedInk : (ink !== "" ? ink : Theme.colors.textPrimary)
        Column {
            spacing: 4
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 58; height: 58; radius: 29
                color: control.isSelected ? (control.selectedFill !== "" ? control.selectedFill : (page.dark ? "#4B5563" : "#D1D5DB")) : control.restingFill
                Icon { anchors.centerIn: parent; name: control.icon; size: 24; color: control.fg; opacity: control.enabled ? 1 : 0.38 }
            }
            Text { width: 76; horizontalAlignment: Text.AlignHCenter; text: L10n.tr(control.label); textFormat: Text.PlainText; font.pixelSize: 11; color: Theme.colors.textSecondary; elide: Text.ElideRight; opacity: control.enabled ? 1 : 0.38 }
        }
    }

    component TextAction: AccessibleAction {
        id: button
        property bool filled: false
        property var fill: Theme.brand.brand
        property var action: null
        width: Math.max(88, caption.implicitWidth + 32); height: 40
        onTap: function() { if (button.action) button.action() }
        Rectangle { anchors.fill: parent; radius: 20; visible: button.filled; color: button.fill }
        Text { id: caption; anchors.centerIn: parent; text: L10n.tr(button.label); textFormat: Text.PlainText; font.pixelSize: 14; font.weight: Font.DemiBold; color: button.filled ? "white" : Theme.brand.accent }
    }
}
