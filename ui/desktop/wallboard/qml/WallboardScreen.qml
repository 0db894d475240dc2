import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Wallboard

// The supervisor wallboard: header, totals and the panels of the state's
// snapshot; the menus and dialogs the state asks for lie over it.
Rectangle {
    id: page
    objectName: "WallboardScreen"
    required property WallboardScreenState screen
    color: ControlColors.background

    readonly property color borderColor: Qt.rgba(ControlColors.outline.r, ControlColors.outline.g, ControlColors.outline.b, 0.35)

    Item {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 16
        anchors.bottomMargin: 16

        Item {
            id: header
            width: parent.width
            height: 48
            Text {
                anchors.left: parent.left
                anchors.right: tools.left
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.revision >= 0 ? L10n.tr("Supervisor wallboard") : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: ControlColors.textPrimary
            }
            Row {
                id: tools
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                LoadErrorStatus {
                    objectName: "refreshProblem"
                    anchors.verticalCenter: parent.verticalCenter
                    error: page.screen.errorText
                    show: page.screen.hasSnapshot
                    onRetry: function () {
                        page.screen.refresh();
                    }
                }
                ToolButton {
                    id: refreshButton
                    objectName: "refreshButton"
                    ToolTip.visible: hovered
                    ToolTip.text: L10n.tr("Refresh wallboard")
                    Accessible.name: L10n.tr("Refresh wallboard")
                    contentItem: Icon {
                        name: "refresh"
                        size: 24
                        color: ControlColors.brand
                    }
                    background: Rectangle {
                        implicitWidth: 40
                        implicitHeight: 40
                        radius: 20
                        color: refreshButton.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent"
                    }
                    onClicked: page.screen.refresh()
                }
                ToolButton {
                    id: closeButton
                    objectName: "closeButton"
                    ToolTip.visible: hovered
                    ToolTip.text: L10n.tr("Close wallboard")
                    Accessible.name: L10n.tr("Close wallboard")
                    contentItem: Icon {
                        name: "close"
                        size: 24
                        color: ControlColors.textPrimary
                    }
                    background: Rectangle {
                        implicitWidth: 40
                        implicitHeight: 40
                        radius: 20
                        color: closeButton.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent"
                    }
                    onClicked: page.screen.close()
                }
            }
        }
        Text {
            id: summary
            objectName: "summaryLine"
            anchors.top: header.bottom
            width: parent.width
            text: page.screen.summary
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: ControlColors.textSecondary
        }
        Item {
            id: body
            anchors.top: summary.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            readonly property string kind: page.screen.body
            BusyIndicator {
                objectName: "wallboardProgress"
                anchors.centerIn: parent
                running: body.kind === "loading"
                visible: running
            }
            ErrorState {
                objectName: "wallboardError"
                visible: body.kind === "error"
                anchors.centerIn: parent
                width: Math.min(parent.width, 420)
                message: page.screen.errorText
                onRetry: function () {
                    page.screen.refresh();
                }
            }
            Flickable {
                id: panels
                objectName: "wallboardPanels"
                visible: body.kind === "panels"
                anchors.fill: parent
                clip: true
                contentWidth: width
                contentHeight: column.implicitHeight
                ScrollBar.vertical: ScrollBar {
                }
                Column {
                    id: column
                    width: panels.width
                    spacing: 0
                    Item {
                        width: 1
                        height: 16
                    }
                    Flow {
                        width: parent.width
                        spacing: 10
                        Repeater {
                            model: page.screen.queues
                            delegate: Rectangle {
                                id: queue
                                required property string name
                                required property string waiting
                                required property string longest
                                required property string agents
                                required property string totals
                                width: 240
                                height: queueColumn.implicitHeight + 28
                                radius: 8
                                color: ControlColors.surface
                                border.width: 1
                                border.color: page.borderColor
                                Column {
                                    id: queueColumn
                                    x: 14
                                    y: 14
                                    width: parent.width - 28
                                    Text {
                                        width: parent.width
                                        elide: Text.ElideRight
                                        text: queue.name
                                        textFormat: Text.PlainText
                                        font.pixelSize: 14
                                        font.weight: Font.DemiBold
                                        color: ControlColors.textPrimary
                                    }
                                    Text {
                                        width: parent.width
                                        elide: Text.ElideRight
                                        text: queue.waiting
                                        textFormat: Text.PlainText
                                        font.pixelSize: 24
                                        font.weight: Font.Bold
                                        color: ControlColors.textPrimary
                                    }
                                    Item {
                                        width: 1
                                        height: 2
                                    }
                                    Text {
                                        width: parent.width
                                        elide: Text.ElideRight
                                        text: queue.longest
                                        textFormat: Text.PlainText
                                        font.pixelSize: 13
                                        color: ControlColors.textSecondary
                                    }
                                    Text {
                                        width: parent.width
                                        elide: Text.ElideRight
                                        text: queue.agents
                                        textFormat: Text.PlainText
                                        font.pixelSize: 13
                                        color: ControlColors.textSecondary
                                    }
                                    Text {
                                        width: parent.width
                                        elide: Text.ElideRight
                                        text: queue.totals
                                        textFormat: Text.PlainText
                                        font.pixelSize: 13
                                        color: ControlColors.textSecondary
                                    }
                                }
                            }
                        }
                    }
                    Item {
                        width: 1
                        height: 16
                    }
                    SectionHeading {
                        title: L10n.revision >= 0 ? L10n.tr("Active calls") : ""
                    }
                    Item {
                        width: 1
                        height: 8
                    }
                    Text {
                        visible: page.screen.calls.count === 0
                        text: L10n.tr("No active calls")
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: ControlColors.textSecondary
                        bottomPadding: 8
                    }
                    Repeater {
                        model: page.screen.calls
                        delegate: Item {
                            id: call
                            required property int index
                            required property string key
                            required property bool conference
                            required property string title
                            required property string subtitle
                            // Its state is a role Item has a property of.
                            required property var model
                            required property string stateColor
                            required property string monitor
                            required property string monitorColor
                            width: column.width
                            height: callCard.height + 8
                            WallboardCard {
                                id: callCard
                                objectName: "wallboardCall" + call.index
                                icon: call.conference ? "groups" : "call"
                                title: call.title
                                subtitle: call.subtitle
                                tip: L10n.tr("Right-click for call actions")
                                onSecondaryClicked: function (x, y) {
                                    const p = callCard.mapToItem(page, x, y);
                                    page.screen.showCallMenu(call.key, p.x, p.y);
                                }
                                WallboardPill {
                                    anchors.right: parent.right
                                    label: call.model.state
                                    tone: call.stateColor
                                }
                                WallboardPill {
                                    anchors.right: parent.right
                                    visible: call.monitor !== ""
                                    label: call.monitor
                                    tone: call.monitor !== "" ? call.monitorColor : "transparent"
                                }
                            }
                        }
                    }
                    Item {
                        width: 1
                        height: 8
                    }
                    SectionHeading {
                        title: L10n.revision >= 0 ? L10n.tr("Agents") : ""
                    }
                    Item {
                        width: 1
                        height: 8
                    }
                    Grid {
                        id: grid
                        readonly property var layout: page.screen.revision >= 0 ? page.screen.gridLayout(column.width) : ({
                                "columns": 1,
                                "cardWidth": column.width,
                                "nameHeight": 18,
                                "statusHeight": 16
                            })
                        columns: layout.columns
                        spacing: 12
                        Repeater {
                            model: page.screen.agents
                            delegate: Rectangle {
                                id: agent
                                required property string extension
                                required property string nameLine
                                required property string statusLine
                                required property string avatarName
                                required property string icon
                                required property string dotColor
                                objectName: "wallboard-agent-" + agent.extension
                                width: grid.layout.cardWidth
                                height: Math.max(44, grid.layout.nameHeight + 4 + grid.layout.statusHeight) + 32
                                radius: 8
                                color: ControlColors.surface
                                border.width: 1
                                border.color: page.borderColor
                                ContactAvatar {
                                    id: avatar
                                    x: 16
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: agent.avatarName
                                    number: agent.extension
                                    radius: 22
                                    initialsFontSize: 19
                                    Rectangle {
                                        x: parent.width - 12
                                        y: -4
                                        width: 16
                                        height: 16
                                        radius: 8
                                        color: agent.dotColor
                                        border.width: 1.5
                                        border.color: "white"
                                        Icon {
                                            anchors.centerIn: parent
                                            name: agent.icon
                                            size: 8
                                            color: "white"
                                        }
                                    }
                                }
                                Column {
                                    x: 72
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - 88
                                    spacing: 4
                                    Text {
                                        width: parent.width
                                        height: grid.layout.nameHeight
                                        wrapMode: Text.Wrap
                                        text: agent.nameLine
                                        textFormat: Text.PlainText
                                        font.pixelSize: 14
                                        font.weight: Font.DemiBold
                                        color: ControlColors.textPrimary
                                    }
                                    Text {
                                        width: parent.width
                                        height: grid.layout.statusHeight
                                        wrapMode: Text.Wrap
                                        text: agent.statusLine
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: ControlColors.textSecondary
                                    }
                                }
                            }
                        }
                    }
                    Item {
                        width: 1
                        height: 16
                    }
                    SectionHeading {
                        title: L10n.revision >= 0 ? L10n.tr("Parked calls") : ""
                    }
                    Item {
                        width: 1
                        height: 8
                    }
                    Text {
                        visible: page.screen.parked.count === 0
                        text: L10n.tr("No parked calls")
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: ControlColors.textSecondary
                    }
                    Repeater {
                        model: page.screen.parked
                        delegate: Item {
                            id: parkedCall
                            required property int index
                            required property string key
                            required property string title
                            required property string subtitle
                            width: column.width
                            height: parkedCard.height + 8
                            WallboardCard {
                                id: parkedCard
                                objectName: "wallboardParked" + parkedCall.index
                                icon: "local_parking"
                                title: parkedCall.title
                                subtitle: parkedCall.subtitle
                                tip: L10n.tr("Right-click to retrieve parked call")
                                onSecondaryClicked: function (x, y) {
                                    const p = parkedCard.mapToItem(page, x, y);
                                    page.screen.showParkedMenu(parkedCall.key, p.x, p.y);
                                }
                            }
                        }
                    }
                    Item {
                        width: 1
                        height: 24
                    }
                }
            }
        }
    }

    // A modal layer: a scrim and one card in its middle.
    component Modal: Rectangle {
        id: modal
        property string title: ""
        property real cardWidth: 360
        property var onDismiss: null
        default property alias body: cardBody.data
        property alias buttons: buttonRow.data
        anchors.fill: parent
        visible: false
        z: 50
        color: Qt.rgba(0, 0, 0, 0.4)
        // Hover stops here too: the cards under the scrim show no tips.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onClicked: {
                const dismiss = modal.onDismiss;
                if (typeof dismiss === "function")
                    dismiss();
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(modal.cardWidth + 48, parent.width - 32)
            height: Math.min(cardColumn.implicitHeight + 48, parent.height - 32)
            radius: 12
            color: ControlColors.surface
            MouseArea {
                anchors.fill: parent
            }
            Column {
                id: cardColumn
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 16
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: modal.title
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: ControlColors.textPrimary
                }
                Item {
                    id: cardBody
                    width: parent.width
                    implicitHeight: childrenRect.height
                    height: implicitHeight
                }
                Row {
                    id: buttonRow
                    anchors.right: parent.right
                    spacing: 8
                }
            }
        }
    }
    component DialogButton: Button {
        id: dialogButton
        property bool brand: false
        property bool destructive: false
        implicitHeight: 48
        // The label's width (contentItem): an id inside the deferred content
        // item would make it immediate.
        implicitWidth: Math.max(88, contentItem.implicitWidth + 32)
        contentItem: Text {
            text: dialogButton.text
            textFormat: Text.PlainText
            font.pixelSize: 15
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: dialogButton.brand || dialogButton.destructive ? "white" : ControlColors.accent
        }
        background: Rectangle {
            radius: 10
            color: dialogButton.destructive ? ControlColors.danger : dialogButton.brand ? ControlColors.brand : "transparent"
        }
    }

    // The context menu at the pointer.
    Item {
        id: menuLayer
        objectName: "wallboardMenu"
        property var items: []
        property string chosen: ""
        anchors.fill: parent
        visible: false
        z: 40
        function openAt(items, x, y) {
            menuLayer.items = items;
            chosen = "";
            visible = true;
            let h = 8;
            for (let i = 0; i < items.length; ++i)
                h += items[i].note !== "" ? 60 : 48;
            menuCard.height = Math.min(h, page.height);
            menuCard.x = Math.max(0, Math.min(x, page.width - menuCard.width));
            menuCard.y = Math.max(0, Math.min(y, page.height - h));
        }
        function finish(value) {
            visible = false;
            page.screen.menuClosed(value);
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onClicked: menuLayer.finish("")
        }
        Rectangle {
            id: menuCard
            width: 280
            radius: 8
            clip: true
            color: ControlColors.surface
            border.width: 1
            border.color: page.borderColor
            Column {
                id: menuColumn
                y: 4
                width: parent.width
                Repeater {
                    model: menuLayer.items
                    delegate: Rectangle {
                        id: menuItem
                        // A plain list of the menu's items, made as it opens.
                        required property var modelData
                        objectName: "menuItem_" + menuItem.modelData.value
                        width: menuColumn.width
                        height: menuItem.modelData.note !== "" ? 60 : 48
                        color: itemArea.containsMouse && menuItem.modelData.enabled ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent"
                        Column {
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 32
                            Text {
                                width: parent.width
                                elide: Text.ElideRight
                                text: menuItem.modelData.label
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                color: menuItem.modelData.enabled ? ControlColors.textPrimary : ControlColors.iconDisabled
                            }
                            Text {
                                visible: menuItem.modelData.note !== ""
                                width: parent.width
                                wrapMode: Text.Wrap
                                text: menuItem.modelData.note
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: ControlColors.textSecondary
                            }
                        }
                        MouseArea {
                            id: itemArea
                            anchors.fill: parent
                            hoverEnabled: true
                            enabled: menuItem.modelData.enabled
                            onClicked: menuLayer.finish(menuItem.modelData.value)
                        }
                    }
                }
            }
        }
    }

    Modal {
        id: confirmDialog
        objectName: "confirmDialog"
        property string message: ""
        onDismiss: function () {
            confirmDialog.answer(false);
        }
        function answer(yes) {
            visible = false;
            page.screen.confirmAnswered(yes);
        }
        Text {
            width: 360
            wrapMode: Text.Wrap
            text: confirmDialog.message
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: ControlColors.textPrimary
        }
        buttons: [
            DialogButton {
                text: L10n.tr("Cancel")
                onClicked: confirmDialog.answer(false)
            },
            DialogButton {
                objectName: "confirmButton"
                destructive: true
                text: confirmDialog.title
                onClicked: confirmDialog.answer(true)
            }
        ]
    }

    Modal {
        id: targetDialog
        objectName: "targetDialog"
        property var agents: []
        property string error: ""
        cardWidth: 340
        title: L10n.tr("Select destination")
        onDismiss: function () {
            targetDialog.cancel();
        }
        function cancel() {
            visible = false;
            page.screen.targetCancelled();
        }
        function select(text) {
            error = page.screen.targetSelect(text);
        }
        Column {
            width: 340
            spacing: 12
            TextField {
                id: targetField
                objectName: "targetField"
                width: parent.width
                placeholderText: L10n.tr("Extension or number")
                onTextEdited: targetDialog.error = ""
                onAccepted: targetDialog.select(text)
            }
            Text {
                objectName: "targetError"
                visible: targetDialog.error !== ""
                width: parent.width
                wrapMode: Text.Wrap
                maximumLineCount: 3
                text: targetDialog.error
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: ControlColors.danger
            }
            ListView {
                width: parent.width
                height: 280 - targetField.height - 12
                clip: true
                model: targetDialog.agents
                delegate: ItemDelegate {
                    id: targetAgent
                    // A plain list of the agents, given as the dialog opens.
                    required property var modelData
                    width: ListView.view.width
                    height: 40
                    contentItem: Text {
                        text: targetAgent.modelData.name
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: ControlColors.textPrimary
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                    onClicked: targetDialog.select(targetAgent.modelData.extension)
                }
            }
        }
        buttons: [
            DialogButton {
                text: L10n.tr("Cancel")
                onClicked: targetDialog.cancel()
            },
            DialogButton {
                objectName: "selectButton"
                brand: true
                text: L10n.tr("Select")
                onClicked: targetDialog.select(targetField.text)
            }
        ]
    }

    Modal {
        id: participantsDialog
        objectName: "participantsDialog"
        // The key of the participant whose actions are shown, "" for none.
        property string openEntry: ""
        cardWidth: 520
        title: L10n.tr("Conference participants")
        onDismiss: function () {
            visible = false;
        }
        ListView {
            width: 520
            height: Math.min(contentHeight, page.height - 240)
            clip: true
            model: page.screen.participants
            delegate: Item {
                id: participantEntry
                required property string key
                required property string name
                required property string detail
                required property var items
                // Its id is a role no Item may declare.
                required property var model
                readonly property bool open: participantsDialog.openEntry === participantEntry.key
                objectName: "participant-" + participantEntry.key
                width: 520
                height: entryColumn.implicitHeight + 16 + (open ? entryMenu.height : 0)
                Column {
                    id: entryColumn
                    y: 8
                    width: parent.width - 56
                    Text {
                        width: parent.width
                        elide: Text.ElideRight
                        text: participantEntry.name
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: ControlColors.textPrimary
                    }
                    Text {
                        width: parent.width
                        elide: Text.ElideRight
                        text: participantEntry.detail
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: ControlColors.textSecondary
                    }
                }
                ToolButton {
                    id: participantMore
                    objectName: "participantMore"
                    anchors.right: parent.right
                    y: 4
                    contentItem: Icon {
                        name: "more_vert"
                        size: 22
                        color: ControlColors.textPrimary
                    }
                    background: Rectangle {
                        implicitWidth: 40
                        implicitHeight: 40
                        radius: 20
                        color: participantMore.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent"
                    }
                    onClicked: participantsDialog.openEntry = participantEntry.open ? "" : participantEntry.key
                }
                Column {
                    id: entryMenu
                    visible: participantEntry.open
                    anchors.top: entryColumn.bottom
                    anchors.topMargin: 8
                    anchors.right: parent.right
                    width: 220
                    Repeater {
                        model: participantEntry.items
                        delegate: ItemDelegate {
                            id: participantItem
                            required property var modelData
                            objectName: "participantItem_" + participantItem.modelData.value
                            width: 220
                            height: 48
                            contentItem: Text {
                                text: participantItem.modelData.label
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                color: ControlColors.textPrimary
                                verticalAlignment: Text.AlignVCenter
                            }
                            onClicked: {
                                const id = participantEntry.model.id;
                                participantsDialog.visible = false;
                                participantsDialog.openEntry = "";
                                page.screen.participantChosen(participantItem.modelData.value, id);
                            }
                        }
                    }
                }
            }
        }
        buttons: [
            DialogButton {
                text: L10n.tr("Close")
                onClicked: participantsDialog.visible = false
            }
        ]
    }

    Modal {
        id: qualityDialog
        objectName: "qualityDialog"
        property CallQualityDialogState dialog: null
        cardWidth: 500
        title: L10n.tr("Call quality")
        onDismiss: function () {
            qualityDialog.finish();
        }
        function finish() {
            visible = false;
            dialog = null;
            page.screen.qualityClosed();
        }
        ScrollView {
            width: 500
            height: Math.min(qualityContent.implicitHeight, page.height - 220)
            clip: true
            CallQualityDialog {
                id: qualityContent
                dialog: qualityDialog.dialog
            }
        }
        buttons: [
            DialogButton {
                text: L10n.tr("Close")
                onClicked: qualityDialog.finish()
            }
        ]
    }

    SnackBarHost {
        messenger: typeof snackBarMessenger !== "undefined" ? snackBarMessenger : null
        z: 60
    }

    Connections {
        target: page.screen
        function onMenuRequested(items, x, y) {
            menuLayer.openAt(items, x, y);
        }
        function onMenuOpenChanged() {
            if (!page.screen.menuOpen)
                menuLayer.visible = false;
        }
        function onConfirmRequested(title, message) {
            confirmDialog.title = title;
            confirmDialog.message = message;
            confirmDialog.visible = true;
        }
        function onTargetRequested(agents) {
            targetDialog.agents = agents;
            targetDialog.error = "";
            targetField.text = "";
            targetDialog.visible = true;
            targetField.forceActiveFocus();
        }
        function onTargetClosed() {
            targetDialog.visible = false;
        }
        function onTargetRejected(error) {
            targetDialog.error = error;
        }
        function onParticipantsRequested() {
            participantsDialog.openEntry = "";
            participantsDialog.visible = true;
        }
        function onQualityRequested(dialog) {
            qualityDialog.dialog = dialog;
            qualityDialog.visible = true;
        }
    }
}
