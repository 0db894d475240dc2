import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The hosted voicemail box: one voicemail plays inline at a time.
Rectangle {
    id: page
    objectName: "VoiceMessagesScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property VoiceMessagesScreenState voicemail
    color: Theme.colors.background
    Component.onDestruction: voicemail.dispose()

    Item {
        id: bar
        width: parent.width
        height: 64
        AccessibleAction {
            id: back
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            visible: page.navigator !== null && (typeof desktopNavigation === "undefined" || !desktopNavigation || desktopNavigation.showBackButton)
            label: "Back"
            onTap: function () {
                page.navigator.pop(true);
            }
            Icon {
                anchors.centerIn: parent
                name: "arrow_back"
                color: Theme.colors.icon
            }
        }
        Column {
            anchors {
                left: back.visible ? back.right : parent.left
                leftMargin: back.visible ? 8 : 16
                right: refresh.left
                verticalCenter: parent.verticalCenter
            }
            Text {
                text: L10n.tr("Voicemail")
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: Theme.colors.textTitle
            }
            Text {
                objectName: "voicemailSubtitle"
                visible: text.length > 0
                text: page.voicemail.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.colors.textSecondary
            }
        }
        AccessibleAction {
            id: refresh
            objectName: "voicemailRefresh"
            anchors {
                right: parent.right
                rightMargin: 8
                verticalCenter: parent.verticalCenter
            }
            width: 40
            height: 40
            label: "Refresh"
            onTap: function () {
                page.voicemail.reload();
            }
            Icon {
                anchors.centerIn: parent
                name: "refresh"
                color: Theme.colors.icon
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: running
        running: page.voicemail.loading
    }

    Column {
        objectName: "voicemailEmpty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 320)
        spacing: 12
        visible: !page.voicemail.loading && page.voicemail.rows.count === 0
        Icon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "voicemail"
            size: 48
            color: Theme.colors.textSecondary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: L10n.tr("No voicemail. New messages left for you appear here.")
            textFormat: Text.PlainText
            color: Theme.colors.textSecondary
            font.pixelSize: 15
        }
    }

    ListView {
        id: list
        objectName: "voicemailList"
        anchors {
            top: bar.bottom
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        clip: true
        visible: !page.voicemail.loading && page.voicemail.rows.count > 0
        boundsBehavior: Flickable.DragOverBounds
        model: page.voicemail.rows
        // Pulled down past the top: reload.
        onDragEnded: if (contentY < -64)
            page.voicemail.pull()
        header: Item {
            width: ListView.view.width
            height: page.voicemail.pulling ? 48 : 0
            BusyIndicator {
                objectName: "voicemailPullIndicator"
                anchors.centerIn: parent
                visible: parent.height > 0
                running: visible
            }
        }
        delegate: Item {
            id: row
            // The voicemail's fields, one role each; its id is read from
            // the row's model, since no item may declare an `id`.
            required property var model
            required property string name
            required property string avatarName
            required property string number
            required property string caller
            required property string detail
            required property bool unread
            required property bool expanded
            readonly property string voicemailId: model.id
            objectName: "voicemail-" + voicemailId
            width: ListView.view.width
            height: 72 + (expanded ? 64 : 0)
            Rectangle {
                anchors {
                    left: parent.left
                    right: parent.right
                    top: parent.top
                }
                height: 72
                color: tap.pressed ? Theme.colors.pressedOverlay : hover.hovered ? Theme.colors.hoverOverlay : "transparent"
                HoverHandler {
                    id: hover
                }
                TapHandler {
                    id: tap
                    enabled: !row.expanded
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    onTapped: page.voicemail.expand(row.voicemailId)
                }
                ContactAvatar {
                    id: avatar
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    radius: 25
                    name: row.avatarName
                    number: row.caller
                    Rectangle {
                        objectName: "voicemail-unread-" + row.voicemailId
                        visible: row.unread
                        width: 12
                        height: 12
                        radius: 6
                        anchors {
                            top: parent.top
                            right: parent.right
                        }
                        color: Theme.status.danger
                        border.color: Theme.colors.background
                        border.width: 2
                    }
                }
                Column {
                    anchors {
                        left: avatar.right
                        leftMargin: 12
                        right: trailing.left
                        rightMargin: 8
                        verticalCenter: parent.verticalCenter
                    }
                    spacing: 3
                    Row {
                        width: parent.width
                        spacing: 8
                        Text {
                            width: Math.min(implicitWidth, parent.width - (callerNumber.visible ? callerNumber.width + 8 : 0))
                            text: row.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 16
                            font.weight: row.unread ? Font.Bold : Font.Medium
                            color: Theme.colors.textPrimary
                        }
                        Text {
                            id: callerNumber
                            visible: text.length > 0
                            anchors.baseline: parent.children[0].baseline
                            text: row.number
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.colors.textSecondary
                        }
                    }
                    Text {
                        text: row.detail
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                }
                Item {
                    id: trailing
                    anchors {
                        right: parent.right
                        rightMargin: 16
                        verticalCenter: parent.verticalCenter
                    }
                    width: 24
                    height: 24
                    Icon {
                        anchors.centerIn: parent
                        visible: !row.expanded
                        name: "play_circle"
                        color: Theme.brand.strong
                    }
                    BusyIndicator {
                        anchors.fill: parent
                        visible: running
                        running: row.expanded && page.voicemail.loadingAudio
                    }
                }
            }
            Row {
                visible: row.expanded && page.voicemail.hasPlayer
                anchors {
                    left: parent.left
                    leftMargin: 78
                    right: parent.right
                    rightMargin: 8
                    bottom: parent.bottom
                    bottomMargin: 12
                }
                height: 40
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.voicemail.elapsedText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
                Slider {
                    objectName: "voicemail-position-" + row.voicemailId
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 200
                    enabled: false  // display only
                    from: 0
                    to: page.voicemail.positionMax
                    value: page.voicemail.positionValue
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.voicemail.totalText
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
                AccessibleAction {
                    objectName: "voicemailPlayPause"
                    width: 40
                    height: 40
                    label: page.voicemail.playing ? "Pause voicemail" : "Play voicemail"
                    onTap: function () {
                        page.voicemail.togglePlay();
                    }
                    Icon {
                        anchors.centerIn: parent
                        name: page.voicemail.playing ? "pause" : "play_arrow"
                        color: Theme.colors.icon
                    }
                }
                AccessibleAction {
                    objectName: "voicemailClose"
                    width: 40
                    height: 40
                    label: "Close player"
                    onTap: function () {
                        page.voicemail.closePlayer();
                    }
                    Icon {
                        anchors.centerIn: parent
                        name: "close"
                        color: Theme.colors.icon
                    }
                }
            }
        }
    }
}
