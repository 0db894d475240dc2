import QtQuick
import QtQuick.Controls
import QtQml.Models
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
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
    required property ActiveCallScreenState screen
    readonly property bool dark: Theme.dark
    // How much larger than their own sizes texts are drawn; this program
    // draws them at their own sizes.
    property real textScale: 1
    Component.onDestruction: screen.dispose()
    Connections {
        target: page.screen
        // Whatever stands above the call page (the roster, a page the shell opened) goes with it.
        function onCloseRequested() {
            page.navigator.closeFrom(page.pageId);
        }
        function onKeypadRequested() {
            keypadSheet.open();
        }
        function onWaitingChanged() {
            waitingView.follow();
        }
        function onMergeSheetRequested() {
            mergeSheet.open();
        }
        function onSplitSheetRequested() {
            splitSheet.open();
        }
        function onVideoPromptRequested(name, cameraMissing) {
            videoPrompt.name = name;
            videoPrompt.cameraMissing = cameraMissing;
            videoPrompt.visible = true;
        }
    }
    color: Theme.colors.background
    // The header's party, through the caller lookup.
    CallParty {
        id: party
        number: page.screen.partyNumber
        displayName: page.screen.partyName
    }

    // A card's "More call options", for the call it was opened for. Its
    // entries are those of the moment it opened.
    Menu {
        id: moreMenu
        objectName: "moreCallOptions"
        property string callId: ""
        property var entries: []
        function openFor(id, menu, at) {
            callId = id;
            entries = menu || [];
            popup(at, 0, at.height);
        }
        onClosed: entries = []
        palette.window: Theme.colors.background
        palette.dark: Theme.colors.outline
        palette.light: Qt.rgba(Theme.colors.textPrimary.r, Theme.colors.textPrimary.g, Theme.colors.textPrimary.b, 0.08)
        palette.midlight: Qt.rgba(Theme.colors.textPrimary.r, Theme.colors.textPrimary.g, Theme.colors.textPrimary.b, 0.14)
        // Menus take their entries through insertItem, not a Repeater.
        Instantiator {
            model: moreMenu.entries
            delegate: MenuItem {
                id: entry
                objectName: "moreCallOption-" + modelData.key
                text: L10n.tr(modelData.label)
                enabled: modelData.enabled
                Accessible.name: text
                contentItem: Text {
                    text: entry.text
                    textFormat: Text.PlainText
                    font: entry.font
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    color: entry.enabled ? Theme.colors.textPrimary : Theme.colors.textSecondary
                    opacity: entry.enabled ? 1 : 0.6
                }
                onTriggered: page.screen.cardAction(moreMenu.callId, modelData.key)
            }
            onObjectAdded: function (i, object) {
                moreMenu.insertItem(i, object);
            }
            onObjectRemoved: function (i, object) {
                moreMenu.removeItem(object);
            }
        }
    }

    // A waiting second call: its incoming call screen in place of everything
    // else until it stops ringing.
    readonly property bool waiting: page.screen.waitingScreen !== null
    onScreenChanged: waitingView.follow()
    Component.onCompleted: waitingView.follow()
    Loader {
        id: waitingView
        objectName: page.waiting ? "waiting-" + page.screen.waitingCallId : ""
        anchors.fill: parent
        z: 5
        function follow() {
            const s = page.screen.waitingScreen;
            const shown = item as IncomingCallScreen;
            if (s && shown && shown.screen === s)
                return;
            if (s)
                setSource("qrc:/qt/qml/Quillon/Shell/IncomingCallScreen.qml", {
                        "navigator": page.navigator,
                        "pageId": page.pageId,
                        "embedded": true,
                        "screen": s
                    });
            else
                source = "";
        }
    }

    readonly property real cornerY: multi.visible ? multi.y + multiHeader.y : 4
    AccessibleAction {
        objectName: "callBackButton"
        visible: !page.waiting
        // Over the scrolling layout, which would take the press for a flick.
        z: 3
        // In the multi-call view it sits in the header, under the post-dial
        // prompt and the merge line.
        x: 8
        y: page.cornerY
        width: 40
        height: 40
        label: "Back"
        onTap: function () {
            page.screen.dismiss();
        }
        Icon {
            anchors.centerIn: parent
            name: "arrow_back"
            color: Theme.colors.icon
        }
    }

    // The in-call devices, top right of either layout.
    AccessibleAction {
        id: devicesButton
        objectName: "desktop-call-devices"
        visible: !page.waiting
        z: 3
        x: page.width - width - 8
        y: page.cornerY
        width: 40
        height: 40
        label: "Audio and video devices"
        onTap: function () {
            devicesDialog.open();
        }
        HoverHandler {
            id: devicesHover
        }
        ToolTip.visible: devicesHover.hovered
        ToolTip.text: L10n.tr("Audio and video devices")
        Icon {
            anchors.centerIn: parent
            name: "headset_mic"
            color: Theme.brand.accent
        }
    }

    // The merge of calls under way, over either view.
    component MergeProgress: Text {
        objectName: "mergeProgress"
        visible: text !== ""
        text: page.screen.mergeProgressText
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.brand.accent
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // Post-dial: the saved tones stopped at a wait, or failed. The texts are
    // the system's own, not translated.
    component PostDialPrompt: Column {
        visible: page.screen.postDialText !== "" || page.screen.postDialWaiting
        spacing: 4
        Text {
            id: failedLine
            objectName: "postDialFailed"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: text !== ""
            text: page.screen.postDialText
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.status.danger
        }
        Row {
            id: tonesRow
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            visible: page.screen.postDialWaiting
            TextAction {
                objectName: "sendTonesButton"
                label: "Send tones"
                translated: false
                filled: true
                icon: "dialpad"
                enabled: page.screen.postDialSendEnabled
                action: function () {
                    page.screen.continuePostDial();
                }
            }
            TextAction {
                objectName: "skipTonesButton"
                label: "Skip tones"
                translated: false
                action: function () {
                    page.screen.skipPostDial();
                }
            }
        }
    }

    // ---- one call ----
    Flickable {
        id: single
        objectName: "singleCallLayout"
        visible: !page.screen.multiCall && !page.waiting
        anchors.fill: parent
        anchors.topMargin: 4
        contentHeight: body.height + 8
        clip: true
        // The header shrinks on short pages so that every control stays in view.
        readonly property int density: height >= 640 ? 2 : height >= 560 ? 1 : 0
        readonly property real controlHeight: 58 + 4 + 28
        // Row spacing grows with the height, shrinks as text grows (s: the
        // size a 20-point text is drawn at) and stays within 8 to 38; it gives
        // way where the page is too short for all of it.
        readonly property real formulaGap: Math.max(8, Math.min(38, (page.height - 511) * 0.14 + 18 - (20 * page.textScale - 20) * 2))
        readonly property real fixedHeight: (merge.visible ? merge.height + body.spacing : 0) + header.height + (postDial.visible ? postDial.height + body.spacing : 0) + 3 * controlHeight + 18 + endRow.height + 3 * body.spacing + 8
        readonly property real rowGap: Math.max(8, Math.min(formulaGap, (height - fixedHeight) / 3))
        Column {
            id: body
            width: Math.min(parent.width - 32, 360)
            x: (single.width - width) / 2
            spacing: 4
            MergeProgress {
                id: merge
                width: parent.width
            }
            Column {
                id: header
                width: parent.width
                spacing: [2, 4, 8][single.density]
                // Clear of the back arrow in the page's corner.
                topPadding: callLine.visible ? 0 : [0, 4, 12][single.density]
                Text {
                    id: callLine
                    objectName: "callLine"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    leftPadding: 48
                    rightPadding: 48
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
                    objectName: "callAvatar"
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: party.avatarName
                    image: party.image
                    radius: [20, 28, 36][single.density]
                    group: page.screen.conference
                }
                Text {
                    objectName: "remoteName"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: party.shownName
                    textFormat: Text.PlainText
                    font.pixelSize: [18, 20, 24][single.density]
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
                    objectName: "callStatusRow"
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    // How the media are protected, first in the row.
                    CallEncryptionIndicator {
                        anchors.verticalCenter: parent.verticalCenter
                        look: page.screen.encryptionIndicator
                        verifying: page.screen.zrtp ? page.screen.zrtp.verifying : false
                        onVerify: function () {
                            page.screen.verifyZrtp(page.screen.callId);
                        }
                    }
                    Text {
                        objectName: "callPhase"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !(page.screen.remoteHoldBadge && page.screen.statusText === "Connected")
                        text: L10n.tr(page.screen.statusText)
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: Theme.colors.textSecondary
                        onTextChanged: () => {
                            if (text !== "")
                                console.debug("QV_CALL_UI status text=" + text);
                        }
                        Accessible.role: Accessible.StaticText
                        Accessible.name: L10n.tr("{arg0}, {arg1}", {
                                "arg0": party.shownName,
                                "arg1": L10n.tr(page.screen.statusText)
                            })
                    }
                    RemoteHoldBadge {
                        anchors.verticalCenter: parent.verticalCenter
                        callId: page.screen.callId
                        visible: page.screen.remoteHoldBadge
                    }
                    TabularText {
                        objectName: "callElapsed"
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.screen.elapsedText
                        pixelSize: 15
                    }
                    AccessibleAction {
                        id: statisticsButton
                        objectName: "callStatisticsButton"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        height: 24
                        label: "Call statistics"
                        enabled: page.screen.hasSession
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
            }
            PostDialPrompt {
                id: postDial
                width: parent.width
            }
            // Three rows of three, 264 wide: the first control at the left
            // edge, the last at the right.
            Grid {
                objectName: "callControls"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 264
                columns: 3
                topPadding: single.rowGap
                rowSpacing: single.rowGap
                columnSpacing: (264 - 3 * 58) / 2
                Repeater {
                    model: page.screen.controls
                    // A control greyed out for a reason shows it on hover:
                    // the control itself, disabled, takes no hover. The
                    // row's "enabled", a name every item has, is read
                    // through the model.
                    Item {
                        id: controlCell
                        required property var model
                        required property string key
                        required property string label
                        required property bool selected
                        required property string reason
                        width: cellControl.width
                        height: cellControl.height
                        HoverHandler {
                            id: reasonHover
                            enabled: controlCell.reason !== ""
                        }
                        ToolTip.visible: reasonHover.hovered && !cellControl.enabled
                        ToolTip.text: L10n.tr(controlCell.reason)
                        CallControl {
                            id: cellControl
                            Accessible.description: controlCell.reason !== "" ? L10n.tr(controlCell.reason) : ""
                            objectName: "call-control-" + controlCell.key
                            label: controlCell.label
                            icon: ({
                                    "hold": controlCell.selected ? "play_arrow" : "pause",
                                    "mute": controlCell.selected ? "mic_off" : "mic",
                                    "speaker": "volume_up",
                                    "record": "fiber_manual_record",
                                    "blind-transfer": "phone_forwarded",
                                    "attended-transfer": "swap_calls",
                                    "keypad": "dialpad",
                                    "video": controlCell.selected ? "videocam_off" : "videocam",
                                    "add-call": "add_call"
                                })[controlCell.key] || "call"
                            selected: controlCell.selected
                            enabled: controlCell.model.enabled
                            selectedFill: controlCell.key === "hold" ? Theme.brand.brand : controlCell.key === "record" ? Theme.status.danger : ""
                            selectedInk: controlCell.key === "hold" ? Theme.brand.onBrand : controlCell.key === "record" ? "white" : ""
                            ink: controlCell.key === "mute" && controlCell.selected ? Theme.status.danger : ""
                            action: function () {
                                page.screen.activate(controlCell.key);
                            }
                        }
                    }
                }
            }
            Item {
                width: 1
                height: 18
            }
            Row {
                id: endRow
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 24
                CallControl {
                    objectName: "endButton"
                    labelLines: 1
                    label: "End call"
                    icon: "call_end"
                    restingFill: Theme.status.danger
                    ink: "white"
                    enabled: page.screen.endEnabled
                    action: function () {
                        page.screen.endCall();
                    }
                }
                CallControl {
                    objectName: "showConferenceButton"
                    visible: page.screen.showConferenceVisible
                    labelLines: 1
                    label: "Show conference"
                    icon: "groups"
                    action: function () {
                        page.screen.showConference();
                    }
                }
            }
        }
    }

    // ---- two calls or more ----
    Column {
        id: multi
        objectName: "desktopMultiCallScreen"
        visible: page.screen.multiCall && !page.waiting
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: 8
        spacing: 8
        PostDialPrompt {
            id: multiPostDial
            x: 16
            width: parent.width - 32
        }
        MergeProgress {
            id: multiMerge
            x: 16
            width: parent.width - 32
        }
        Row {
            id: multiHeader
            x: 56
            height: 40
            spacing: 8
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "call"
                color: Theme.brand.accent
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.tr("Calls")
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.colors.textTitle
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: count.implicitWidth + 16
                height: 24
                radius: 12
                color: Theme.colors.subtleFill
                Text {
                    id: count
                    objectName: "callCount"
                    anchors.centerIn: parent
                    text: page.screen.countText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
            }
        }
        ListView {
            objectName: "desktop-multi-call-list"
            width: Math.min(parent.width - 32, 820)
            x: 16
            // What the header, the merge line and the end row leave.
            height: parent.height - multiHeader.height - (multiMerge.visible ? multiMerge.height + parent.spacing : 0) - (multiPostDial.visible ? multiPostDial.height + parent.spacing : 0) - multiEnd.height - 2 * parent.spacing
            spacing: 8
            clip: true
            // Keyed by call id: a card (and a press or hover on it) stays with
            // its call when a poll brings a new list.
            model: page.screen.multiCall ? page.screen.calls : null
            delegate: Rectangle {
                id: card
                // The card's fields, one role each.
                required property string key
                required property string callId
                required property string name
                required property string subtitle
                required property string status
                required property string phase
                required property bool held
                required property bool remoteHeld
                required property bool shown
                required property bool recording
                required property bool conference
                required property string participantsText
                required property var actions
                required property var encryption
                required property var menu
                required property int legCount
                // The whole row, for whoever reads a card as one map (the
                // view tests); the card's own bindings read the roles.
                required property var modelData
                readonly property var entry: modelData
                objectName: card.key
                // Narrow cards put the status under the name.
                readonly property bool narrow: width < 430
                width: ListView.view.width
                height: summary.height + 1 + actionRow.height + 20 + (people.visible ? people.height + 4 : 0) + (legList.visible ? legList.height + 4 : 0)
                radius: 12
                color: card.shown ? Theme.brand.tintedSurface : Theme.colors.background
                border.color: card.shown ? Theme.brand.brand : cardHover.hovered ? Theme.colors.outline : Theme.colors.divider
                border.width: card.shown ? 2 : 1
                HoverHandler {
                    id: cardHover
                }
                // Only a held call's card takes a tap: it selects that call.
                AccessibleAction {
                    anchors.fill: parent
                    label: card.name
                    enabled: card.held
                    onTap: function () {
                        page.screen.selectCall(card.callId);
                    }
                }
                Item {
                    id: summary
                    width: parent.width
                    height: card.narrow ? 88 : 64
                    ContactAvatar {
                        x: 12
                        y: card.narrow ? 12 : (parent.height - height) / 2
                        name: card.name
                        group: card.conference
                        radius: 20
                    }
                    Column {
                        x: 64
                        y: card.narrow ? 10 : (parent.height - height) / 2
                        width: card.narrow ? parent.width - 76 : parent.width - 64 - statusGroup.width - 24
                        Row {
                            id: nameRow
                            spacing: 6
                            // The name gives way to the dot and the indicator beside it.
                            readonly property real besideName: (recordingDot.visible ? recordingDot.width + spacing : 0) + (nameIndicator.visible ? nameIndicator.width + spacing : 0)
                            Text {
                                objectName: "desktop-call-name"
                                text: card.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                width: Math.max(0, Math.min(implicitWidth, nameRow.parent.width - nameRow.besideName))
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: Theme.colors.textTitle
                            }
                            Rectangle {
                                id: recordingDot
                                objectName: "desktop-call-recording-" + card.callId
                                visible: card.recording
                                width: 8
                                height: 8
                                radius: 4
                                color: Theme.status.danger
                                anchors.verticalCenter: parent.verticalCenter
                                Accessible.role: Accessible.StaticText
                                Accessible.name: L10n.tr("Recording")
                                HoverHandler {
                                    id: recordingHover
                                }
                                ToolTip.visible: recordingHover.hovered
                                ToolTip.text: L10n.tr("Recording")
                            }
                            // How the media are protected, beside the name.
                            CallEncryptionIndicator {
                                id: nameIndicator
                                anchors.verticalCenter: parent.verticalCenter
                                look: card.encryption || ({})
                                verifying: page.screen.zrtp ? page.screen.zrtp.verifying : false
                                onVerify: function () {
                                    page.screen.verifyZrtp(card.callId);
                                }
                            }
                        }
                        Text {
                            text: card.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            width: parent.width
                            font.pixelSize: 13
                            color: Theme.colors.textSecondary
                        }
                    }
                    Row {
                        id: statusGroup
                        x: card.narrow ? 64 : parent.width - width - 12
                        y: card.narrow ? parent.height - height - 8 : (parent.height - height) / 2
                        spacing: 8
                        // A connected call the far end holds shows only the badge.
                        Rectangle {
                            id: statusPill
                            objectName: "desktop-call-status-" + card.callId
                            visible: !(card.remoteHeld && card.phase === "connected")
                            anchors.verticalCenter: parent.verticalCenter
                            width: statusContent.implicitWidth + 20
                            height: 24
                            radius: 12
                            color: Qt.rgba(phaseColor.r, phaseColor.g, phaseColor.b, 0.14)
                            readonly property color phaseColor: page.phaseColor(card.phase)
                            Row {
                                id: statusContent
                                anchors.centerIn: parent
                                spacing: 6
                                Rectangle {
                                    objectName: "desktop-call-status-dot"
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 6
                                    height: 6
                                    radius: 3
                                    color: statusPill.phaseColor
                                }
                                Text {
                                    id: status
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: L10n.tr(card.status)
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: statusPill.phaseColor
                                }
                            }
                        }
                        RemoteHoldBadge {
                            anchors.verticalCenter: parent.verticalCenter
                            callId: card.callId
                            visible: card.remoteHeld
                        }
                        // The time on the call, after a clock.
                        Row {
                            objectName: "desktop-call-elapsed-" + card.callId
                            readonly property string elapsed: page.screen.cardElapsed[card.callId] || ""
                            visible: elapsed !== ""
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            Icon {
                                objectName: "desktop-call-clock"
                                anchors.verticalCenter: parent.verticalCenter
                                name: "schedule"
                                size: 14
                                color: Theme.colors.textSecondary
                            }
                            TabularText {
                                anchors.verticalCenter: parent.verticalCenter
                                text: parent.elapsed
                                pixelSize: 13
                            }
                        }
                    }
                }
                Rectangle {
                    x: 12
                    y: summary.height
                    width: parent.width - 24
                    height: 1
                    color: Theme.colors.divider
                }
                // The card's own actions, along its end.
                Row {
                    id: actionRow
                    objectName: "desktop-call-actions-" + card.callId
                    x: Math.max(12, parent.width - width - 12)
                    y: summary.height + 9
                    // Closer together where a conference's extra actions would pass the edge.
                    readonly property int count: card.actions ? card.actions.length : 0
                    spacing: count > 1 ? Math.max(0, Math.min(8, (card.width - 24 - 40 * count) / (count - 1))) : 8
                    Repeater {
                        model: card.actions ? card.actions.length : 0
                        CardIcon {
                            id: cardAction
                            item: card.actions && index < card.actions.length ? card.actions[index] : ({})
                            objectName: "card-" + item.key + "-" + card.callId
                            onChosen: function (key) {
                                if (key === "more")
                                    moreMenu.openFor(card.callId, card.menu, cardAction);
                                else
                                    page.screen.cardAction(card.callId, key);
                            }
                        }
                    }
                }
                // Who else is on a call of several participants.
                Column {
                    id: people
                    objectName: "desktop-call-participants-" + card.callId
                    visible: card.participantsText !== ""
                    x: 64
                    y: actionRow.y + actionRow.height + 10
                    width: parent.width - 76
                    spacing: 6
                    Text {
                        text: card.participantsText
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.colors.textSecondary
                    }
                    Repeater {
                        // Keyed: a change of one participant keeps the other rows.
                        model: page.screen.cardParticipants(card.callId)
                        Row {
                            id: person
                            required property string name
                            required property string number
                            spacing: 8
                            ContactAvatar {
                                name: person.name
                                number: person.number
                                radius: 14
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                Text {
                                    text: person.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    width: Math.min(implicitWidth, people.width - 40)
                                    font.pixelSize: 14
                                    color: Theme.colors.textPrimary
                                }
                                Text {
                                    visible: person.number !== ""
                                    text: person.number
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: Theme.colors.textSecondary
                                }
                            }
                        }
                    }
                }
                // A local conference's legs, each with split and end.
                Column {
                    id: legList
                    objectName: "conference-legs-" + card.callId
                    visible: card.legCount > 0
                    x: 12
                    y: actionRow.y + actionRow.height + 10
                    width: parent.width - 24
                    Rectangle {
                        width: parent.width
                        height: 1
                        color: Theme.colors.divider
                    }
                    Repeater {
                        // Keyed by leg: a change of one leg keeps the other rows.
                        model: page.screen.cardLegs(card.callId)
                        Item {
                            id: leg
                            required property string key
                            required property string callId
                            required property string name
                            required property string displayName
                            required property string number
                            required property bool busy
                            objectName: leg.key
                            width: legList.width
                            height: 52
                            ContactAvatar {
                                x: 4
                                anchors.verticalCenter: parent.verticalCenter
                                name: leg.displayName
                                number: leg.number
                                radius: 16
                            }
                            Text {
                                x: 48
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 48 - 96
                                text: leg.name
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.pixelSize: 14
                                color: Theme.colors.textPrimary
                            }
                            Row {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                LegIcon {
                                    objectName: "conference-split-" + leg.callId
                                    label: "Split call"
                                    icon: "call_split"
                                    ink: Theme.brand.accent
                                    enabled: !leg.busy
                                    onTap: function () {
                                        page.screen.conferenceLeg("split", leg.callId);
                                    }
                                }
                                LegIcon {
                                    objectName: "conference-end-" + leg.callId
                                    label: "End call"
                                    icon: "call_end"
                                    ink: Theme.status.danger
                                    enabled: !leg.busy
                                    onTap: function () {
                                        page.screen.conferenceLeg("end", leg.callId);
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        Row {
            id: multiEnd
            anchors.horizontalCenter: parent.horizontalCenter
            CallControl {
                objectName: "multiEndButton"
                label: "End call"
                icon: "call_end"
                restingFill: Theme.status.danger
                ink: "white"
                labelLines: 1
                enabled: page.screen.endEnabled
                action: function () {
                    page.screen.endCall();
                }
            }
        }
    }

    // ---- in-call keypad: a modal sheet along the foot ----
    Item {
        id: keypadSheet
        objectName: "keypadSheet"
        anchors.fill: parent
        visible: false
        z: 8
        function open() {
            keypad.sent = "";
            visible = true;
            forceActiveFocus();
        }
        function close() {
            visible = false;
        }
        Keys.onEscapePressed: close()
        // Outside the sheet: a press closes it and reaches nothing below.
        Rectangle {
            objectName: "keypadScrim"
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.32)
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                onClicked: keypadSheet.close()
                onWheel: function (wheel) {
                    wheel.accepted = true;
                }
            }
        }
        Rectangle {
            id: keypad
            objectName: "inCallKeypad"
            property string sent: ""
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: keys.y + keys.height + 16
            radius: 16
            color: Theme.colors.background
            border.color: Theme.colors.divider
            PointerShield {
            }
            // Digits keep their order under right-to-left languages.
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true
            Text {
                objectName: "keypadSent"
                x: 56
                y: 12
                width: parent.width - 112
                height: 32
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: keypad.sent
                textFormat: Text.PlainText
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                font.pixelSize: 22
                color: Theme.colors.textTitle
                Accessible.role: Accessible.StaticText
                Accessible.name: L10n.tr("Sent: {arg0}", {
                        "arg0": keypad.sent
                    })
            }
            AccessibleAction {
                objectName: "closeKeypadButton"
                anchors.right: parent.right
                anchors.rightMargin: 8
                y: 8
                width: 40
                height: 40
                label: "Close keypad"
                onTap: function () {
                    keypadSheet.close();
                }
                Icon {
                    anchors.centerIn: parent
                    name: "close"
                    color: Theme.colors.icon
                }
            }
            Grid {
                id: keys
                objectName: "keypadKeys"
                y: 56
                anchors.horizontalCenter: parent.horizontalCenter
                columns: 3
                spacing: 8
                Repeater {
                    model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"]
                    AccessibleAction {
                        objectName: "keypad-key-" + modelData
                        width: 72
                        height: 48
                        label: modelData === "*" ? "Star" : modelData === "#" ? "Hash" : modelData
                        onTap: function () {
                            keypad.sent += modelData;
                            page.screen.sendDigit(modelData);
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 24
                            color: Theme.colors.subtleFill
                        }
                        Text {
                            anchors.centerIn: parent
                            text: modelData
                            textFormat: Text.PlainText
                            font.pixelSize: 22
                            color: Theme.colors.textTitle
                        }
                    }
                }
            }
        }
    }

    // ---- merging and splitting ----
    MergeCallSheet {
        id: mergeSheet
        screen: page.screen
    }
    SplitCallsSheet {
        id: splitSheet
        screen: page.screen
    }
    component LegIcon: AccessibleAction {
        id: legIcon
        property string icon: ""
        property color ink: Theme.colors.textPrimary
        width: 36
        height: 36
        Icon {
            anchors.centerIn: parent
            name: legIcon.icon
            size: 20
            color: legIcon.ink
            opacity: legIcon.enabled ? 1 : 0.38
        }
        HoverHandler {
            id: legHover
        }
        ToolTip.visible: legHover.hovered
        ToolTip.text: L10n.tr(legIcon.label)
    }

    // ---- incoming video ----
    Rectangle {
        id: videoPrompt
        objectName: "videoPrompt"
        property string name: ""
        property bool cameraMissing: false
        visible: false
        anchors.fill: parent
        z: 9
        color: Qt.rgba(0, 0, 0, 0.4)
        MouseArea {
            anchors.fill: parent
        }
        function answer(yes) {
            visible = false;
            page.screen.answerVideoPrompt(yes);
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(340, parent.width - 32)
            height: prompt.implicitHeight + 40
            radius: 12
            color: Theme.colors.surface
            Column {
                id: prompt
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 12
                Icon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "videocam"
                    size: 32
                    color: Theme.brand.accent
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: videoPrompt.name
                    textFormat: Text.PlainText
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: Theme.colors.textTitle
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: L10n.tr("Video Call")
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.colors.textSecondary
                }
                Text {
                    width: parent.width
                    visible: videoPrompt.cameraMissing
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: L10n.tr("No camera was found. Connect a camera to send your video. You can still watch the other person’s video without a camera.")
                    font.pixelSize: 13
                    color: Theme.colors.textPrimary
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 12
                    TextAction {
                        objectName: "declineVideoButton"
                        label: "Decline"
                        filled: true
                        fill: Theme.status.danger
                        ink: "white"
                        action: function () {
                            videoPrompt.answer(false);
                        }
                    }
                    TextAction {
                        objectName: "allowVideoButton"
                        label: "Allow"
                        filled: true
                        fill: Theme.status.success
                        ink: "white"
                        action: function () {
                            videoPrompt.answer(true);
                        }
                    }
                }
            }
        }
    }

    // ---- transfers, ZRTP check, devices and statistics ----
    CallTransferDialogs {
        transfers: page.screen.transfers
    }
    ZrtpVerificationDialog {
        zrtp: page.screen.zrtp
    }
    CallDevicesDialog {
        id: devicesDialog
        callScreen: page.screen
    }

    // The status colour of a call's phase.
    function phaseColor(phase) {
        switch (phase) {
        case "connected":
            return page.dark ? "#6EE7B7" : "#2E7D32";
        case "held":
            return page.dark ? "#FBBF24" : "#D97706";
        case "ringing":
            return page.dark ? "#F9A8D4" : "#BE185D";
        case "ended":
            return page.dark ? "#9CA3AF" : "#64748B";
        default:
            return page.dark ? "#93C5FD" : "#2563EB";
        }
    }

    // A running time in tabular figures: each digit in a cell as wide as the
    // widest digit, so the text keeps its width from second to second.
    component TabularText: Row {
        id: tabular
        property string text: ""
        property int pixelSize: 15
        property color color: Theme.colors.textSecondary
        visible: text !== ""
        FontMetrics {
            id: digitMetrics
            font.pixelSize: tabular.pixelSize
        }
        readonly property real cell: {
            let widest = 0;
            for (const d of "0123456789")
                widest = Math.max(widest, digitMetrics.advanceWidth(d));
            return Math.ceil(widest);
        }
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Repeater {
            model: tabular.text.length
            Text {
                required property int index
                readonly property string glyph: tabular.text.charAt(index)
                readonly property bool digit: glyph >= "0" && glyph <= "9"
                width: digit ? tabular.cell : implicitWidth
                horizontalAlignment: Text.AlignHCenter
                text: glyph
                textFormat: Text.PlainText
                font.pixelSize: tabular.pixelSize
                color: tabular.color
                Accessible.ignored: true
            }
        }
    }

    // The far end holds the call: a small hold circle, "Remote Hold" on hover.
    component RemoteHoldBadge: Rectangle {
        id: badge
        property string callId: ""
        objectName: "remote-hold-" + callId
        width: 22
        height: 22
        radius: 11
        color: Theme.status.hold
        Icon {
            anchors.centerIn: parent
            name: "pause"
            size: 14
            color: Theme.status.onHold
        }
        Accessible.role: Accessible.StaticText
        Accessible.name: L10n.tr("Remote Hold")
        HoverHandler {
            id: badgeHover
        }
        ToolTip.visible: badgeHover.hovered
        ToolTip.text: L10n.tr("Remote Hold")
    }

    // A card's round action: its label is its tooltip and accessible name.
    component CardIcon: AccessibleAction {
        id: cardIcon
        property var item: ({})
        signal chosen(string key)
        width: 40
        height: 40
        label: item.label || ""
        enabled: item.enabled === true
        onTap: function () {
            cardIcon.chosen(cardIcon.item.key);
        }
        readonly property color fill: item.tone === "end" ? Theme.status.danger : item.tone === "call" ? Theme.status.success : item.tone === "brand" ? Theme.brand.brand : (page.dark ? "#374151" : "#E5E7EB")
        readonly property color fg: item.tone === "end" || item.tone === "call" ? "white" : item.tone === "brand" ? Theme.brand.onBrand : item.tone === "danger" ? Theme.status.danger : Theme.colors.textPrimary
        Rectangle {
            width: 40
            height: 40
            radius: 20
            color: cardIcon.fill
            opacity: cardIcon.enabled ? 1 : 0.5
            Icon {
                anchors.centerIn: parent
                name: cardIcon.item.icon || ""
                size: 20
                color: cardIcon.fg
                opacity: cardIcon.enabled ? 1 : 0.6
            }
        }
        HoverHandler {
            id: iconHover
        }
        ToolTip.visible: iconHover.hovered
        ToolTip.text: L10n.tr(cardIcon.label)
    }

    // A round call control: its label is its tooltip and accessible name.
    // The label, up to two lines, spans the space between neighbours.
    component CallControl: AccessibleAction {
        id: control
        property string icon: ""
        property var action: null
        property var restingFill: ""
        property var selectedFill: ""
        property var selectedInk: ""
        property var ink: ""
        property int labelLines: 2
        readonly property bool isSelected: control.selected === true
        readonly property color selectedDefault: page.dark ? "#4B5563" : "#D1D5DB"
        width: 58
        height: 58 + 4 + 14 * labelLines
        onTap: function () {
            if (control.action)
                control.action();
        }
        readonly property color fg: (isSelected && selectedInk !== "") ? selectedInk : (ink !== "" ? ink : Theme.colors.textPrimary)
        readonly property bool pressed: controlPress.active
        readonly property bool hovered: controlHover.hovered
        // Hovered, focused or pressed: the selected grey over the default
        // colours, else a layer of the foreground over the given ones.
        readonly property color overlay: !enabled || !(pressed || hovered || activeFocus) ? "transparent" : restingFill === "" && selectedFill === "" ? selectedDefault : Qt.rgba(fg.r, fg.g, fg.b, pressed || activeFocus ? 0.1 : 0.08)
        Rectangle {
            width: 58
            height: 58
            radius: 29
            color: control.isSelected ? (control.selectedFill !== "" ? control.selectedFill : control.selectedDefault) : (control.restingFill !== "" ? control.restingFill : (page.dark ? "#374151" : "#E5E7EB"))
            Rectangle {
                objectName: "callControlOverlay"
                anchors.fill: parent
                radius: 29
                color: control.overlay
            }
            Icon {
                anchors.centerIn: parent
                name: control.icon
                size: 24
                color: control.fg
                opacity: control.enabled ? 1 : 0.38
            }
        }
        HoverHandler {
            id: controlHover
        }
        PointHandler {
            id: controlPress
        }
        ToolTip.visible: controlHover.hovered
        ToolTip.text: L10n.tr(control.label)
        Text {
            objectName: "controlLabel"
            x: (58 - width) / 2
            y: 62
            width: 100
            height: 14 * control.labelLines
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignTop
            text: L10n.tr(control.label)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: control.labelLines
            elide: Text.ElideRight
            fontSizeMode: Text.Fit
            minimumPixelSize: 9
            font.pixelSize: 11
            color: Theme.colors.textSecondary
            opacity: control.enabled ? 1 : 0.38
        }
    }

    component TextAction: AccessibleAction {
        id: button
        property bool filled: false
        property var fill: Theme.brand.brand
        // On the brand fill, the brand's own foreground.
        property color ink: Theme.brand.onBrand
        property var action: null
        property string icon: ""
        property bool translated: true
        width: Math.max(88, captionRow.implicitWidth + 32)
        height: 40
        onTap: function () {
            if (button.action)
                button.action();
        }
        Rectangle {
            anchors.fill: parent
            radius: 20
            visible: button.filled
            color: button.fill
            opacity: button.enabled ? 1 : 0.38
        }
        Row {
            id: captionRow
            anchors.centerIn: parent
            spacing: 6
            opacity: button.enabled ? 1 : 0.6
            Icon {
                objectName: "actionIcon"
                visible: button.icon !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: button.icon
                size: 18
                color: caption.color
            }
            Text {
                id: caption
                anchors.verticalCenter: parent.verticalCenter
                text: button.translated ? L10n.tr(button.label) : button.label
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: button.filled ? button.ink : Theme.brand.accent
            }
        }
    }
}
