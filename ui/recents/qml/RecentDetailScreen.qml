import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// One recents row: the contact, call-back actions and every call of it.
Rectangle {
    id: page
    objectName: "RecentDetailScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property RecentDetailState detail
    color: Theme.colors.background
    Component.onDestruction: detail.dispose()

    Connections {
        target: page.detail
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
        }
    }

    // App bar: back, "Call", Delete.
    Item {
        id: bar
        width: parent.width
        height: 56
        AccessibleAction {
            id: back
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            visible: page.navigator !== null && (typeof desktopNavigation === "undefined" || !desktopNavigation || desktopNavigation.showBackButton)
            label: "Back"
            onTap: function () {
                page.navigator.pop(false);
            }
            Icon {
                anchors.centerIn: parent
                name: "arrow_back"
                color: Theme.colors.icon
            }
        }
        Text {
            anchors {
                left: back.visible ? back.right : parent.left
                leftMargin: back.visible ? 8 : 16
                verticalCenter: parent.verticalCenter
            }
            text: L10n.tr("Call")
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.colors.textTitle
        }
        AccessibleAction {
            id: deleteButton
            objectName: "deleteCallHistory"
            anchors {
                right: parent.right
                rightMargin: 8
                verticalCenter: parent.verticalCenter
            }
            width: 40
            height: 40
            label: "Delete call history"
            enabled: !page.detail.deleting
            onTap: function () {
                page.detail.deleteRow();
            }
            HoverHandler {
                id: deleteHover
            }
            ToolTip.visible: deleteHover.hovered
            ToolTip.text: L10n.tr("Delete call history")
            Icon {
                anchors.centerIn: parent
                name: "delete"
                color: Theme.status.danger
            }
        }
    }

    Flickable {
        anchors {
            top: bar.bottom
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        contentHeight: content.height + 24
        clip: true
        Column {
            id: content
            width: parent.width
            spacing: 8
            ContactAvatar {
                anchors.horizontalCenter: parent.horizontalCenter
                radius: 40
                name: page.detail.name
                number: page.detail.number
                imageUrl: page.detail.avatarUrl
            }
            Text {
                objectName: "detailName"
                width: parent.width - 32
                x: 16
                horizontalAlignment: Text.AlignHCenter
                text: page.detail.displayName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: Theme.colors.textTitle
            }
            Text {
                visible: text !== ""
                width: parent.width - 32
                x: 16
                horizontalAlignment: Text.AlignHCenter
                text: page.detail.numberLabel
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.colors.textSecondary
            }
            Text {
                visible: text !== ""
                width: parent.width - 32
                x: 16
                horizontalAlignment: Text.AlignHCenter
                text: page.detail.lineText
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.colors.textSecondary
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 16
                topPadding: 8
                bottomPadding: 8
                DetailAction {
                    objectName: "detailCall"
                    label: page.detail.callActionLabel
                    icon: page.detail.callActionIcon
                    onTap: function () {
                        page.detail.callBack(false);
                    }
                }
                DetailAction {
                    objectName: "detailVideo"
                    visible: !page.detail.selecting
                    label: "Video call"
                    icon: "videocam"
                    onTap: function () {
                        page.detail.callBack(true);
                    }
                }
                DetailAction {
                    objectName: "detailMessage"
                    visible: !page.detail.selecting
                    label: "Message contact"
                    icon: "message"
                    enabled: false
                }
            }
            Text {
                objectName: "historyTitle"
                x: 16
                text: page.detail.historyTitle
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.colors.textSecondary
            }
            Repeater {
                model: page.detail.legs
                delegate: Column {
                    id: legRow
                    objectName: "callLeg"
                    // The leg's fields, one role each.
                    required property int type
                    required property string icon
                    required property string title
                    required property string date
                    required property string duration
                    required property bool hasRecording
                    required property string disposition
                    required property string notes
                    required property var recordings
                    property bool expanded: false
                    readonly property bool expandable: recordings.length > 0
                    width: content.width
                    Item {
                        width: parent.width
                        height: summary.height + 16
                        TapHandler {
                            enabled: legRow.expandable
                            onTapped: legRow.expanded = !legRow.expanded
                        }
                        Column {
                            id: summary
                            x: 16
                            y: 8
                            width: parent.width - 32
                            spacing: 2
                            Item {
                                width: parent.width
                                height: 40
                                Icon {
                                    id: legIcon
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: legRow.icon
                                    size: 22
                                    color: legRow.type === 1 ? Theme.status.connecting : legRow.type === 2 ? Theme.status.danger : Theme.status.success
                                }
                                Column {
                                    anchors {
                                        left: legIcon.right
                                        leftMargin: 12
                                        verticalCenter: parent.verticalCenter
                                    }
                                    Text {
                                        objectName: "legTitle"
                                        text: legRow.title
                                        textFormat: Text.PlainText
                                        font.pixelSize: 15
                                        color: Theme.colors.textPrimary
                                    }
                                    Text {
                                        text: legRow.date
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: Theme.colors.textSecondary
                                        visible: text !== ""
                                    }
                                }
                                Row {
                                    anchors {
                                        right: parent.right
                                        verticalCenter: parent.verticalCenter
                                    }
                                    spacing: 8
                                    Text {
                                        objectName: "legDuration"
                                        anchors.verticalCenter: parent.verticalCenter
                                        visible: text !== ""
                                        text: legRow.duration
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: Theme.colors.textSecondary
                                    }
                                    Rectangle {
                                        objectName: "recordedMarker"
                                        anchors.verticalCenter: parent.verticalCenter
                                        visible: legRow.hasRecording
                                        width: 8
                                        height: 8
                                        radius: 4
                                        color: Theme.status.danger
                                        Accessible.role: Accessible.Graphic
                                        Accessible.name: L10n.tr("Call recording")
                                    }
                                    Icon {
                                        visible: legRow.expandable
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: legRow.expanded ? "expand_less" : "expand_more"
                                        size: 20
                                        color: Theme.colors.icon
                                    }
                                }
                            }
                            Text {
                                x: 34
                                visible: text !== ""
                                text: legRow.disposition
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Theme.colors.textSecondary
                            }
                            Text {
                                x: 34
                                visible: text !== ""
                                width: parent.width - 34
                                wrapMode: Text.Wrap
                                text: legRow.notes
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Theme.colors.textSecondary
                            }
                        }
                    }
                    Repeater {
                        model: legRow.expanded ? legRow.recordings : []
                        delegate: RecordingPlayer {
                            required property var modelData
                            x: 16
                            width: legRow.width - 32
                            player: page.detail.makePlayer(modelData.path, modelData.label)
                        }
                    }
                }
            }
        }
    }

    component DetailAction: AccessibleAction {
        id: action
        property string icon: ""
        width: 52
        height: 52
        opacity: enabled ? 1 : 0.4
        HoverHandler {
            id: actionHover
        }
        ToolTip.visible: actionHover.hovered
        ToolTip.text: L10n.tr(action.label)
        Rectangle {
            width: 52
            height: 52
            radius: 26
            color: Theme.brand.tintedSurface
            Icon {
                anchors.centerIn: parent
                name: action.icon
                size: 26
                color: Theme.brand.accent
            }
        }
    }
}
