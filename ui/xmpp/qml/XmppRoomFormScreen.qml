import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// Creating a room, or a room's settings. The shell makes its state as the
// route is pushed, from the route's args: profileId, and room (the room's
// row as JSON text) for the settings.
Rectangle {
    id: page
    objectName: "XmppRoomFormScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property XmppRoomFormState form
    readonly property bool busy: form.busy
    color: Theme.colors.background
    Component.onCompleted: form.start()
    Component.onDestruction: form.dispose()

    Connections {
        target: page.form
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
        }
    }

    component Field: TextField {
        id: f
        width: parent ? parent.width : 0
        color: Theme.colors.textPrimary
        placeholderTextColor: Theme.colors.textSecondary
        background: Rectangle {
            radius: 6
            color: Theme.colors.surface
            border.color: f.activeFocus ? Theme.brand.accent : Theme.colors.outline
        }
    }

    Item {
        id: bar
        width: parent.width
        height: 56
        AccessibleAction {
            id: back
            x: 4
            width: 40
            height: 40
            anchors.verticalCenter: parent.verticalCenter
            visible: page.navigator !== null && (typeof desktopNavigation === "undefined" || !desktopNavigation || desktopNavigation.showBackButton)
            label: "Back"
            onTap: function () {
                page.navigator.pop();
            }
            Icon {
                anchors.centerIn: parent
                name: "arrow_back"
                color: Theme.colors.icon
            }
        }
        Text {
            objectName: "roomFormTitle"
            anchors {
                left: back.visible ? back.right : parent.left
                leftMargin: back.visible ? 8 : 16
                verticalCenter: parent.verticalCenter
            }
            text: !page.form.creating ? L10n.tr("Room settings") : L10n.tr("Create room")
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Theme.colors.textTitle
        }
        AccessibleAction {
            objectName: "saveRoom"
            anchors {
                right: parent.right
                rightMargin: 8
                verticalCenter: parent.verticalCenter
            }
            width: 40
            height: 40
            enabled: !page.busy
            label: !page.form.creating ? "Save" : "Create"
            ToolTip.visible: saveHover.hovered
            ToolTip.text: L10n.tr(label)
            HoverHandler {
                id: saveHover
            }
            onTap: function () {
                page.form.save();
            }
            Icon {
                anchors.centerIn: parent
                name: "check"
                color: parent.enabled ? Theme.brand.accent : Theme.colors.iconDisabled
            }
        }
    }
    ProgressBar {
        objectName: "roomFormProgress"
        anchors.top: bar.bottom
        width: parent.width
        visible: page.busy
        indeterminate: true
    }
    Flickable {
        anchors {
            top: bar.bottom
            topMargin: 4
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        contentHeight: body.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        enabled: !page.busy
        Column {
            id: body
            x: 16
            width: page.width - 32
            spacing: 12
            Text {
                objectName: "roomFormError"
                width: parent.width
                visible: text !== ""
                topPadding: 12
                bottomPadding: 12
                text: page.form.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.scheme.error
                font.pixelSize: 13
            }
            Column {
                width: parent.width
                spacing: 4
                Text {
                    text: L10n.tr("Name")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
                Field {
                    objectName: "roomName"
                    text: page.form.name
                    onTextEdited: page.form.name = text
                }
            }
            Column {
                width: parent.width
                spacing: 4
                Text {
                    text: L10n.tr("Description")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
                Field {
                    objectName: "roomDescription"
                    text: page.form.description
                    onTextEdited: page.form.description = text
                }
            }
            Column {
                width: parent.width
                spacing: 4
                Text {
                    text: L10n.tr("Topic")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
                Field {
                    objectName: "roomTopic"
                    text: page.form.topic
                    onTextEdited: page.form.topic = text
                }
            }
            EdgeToEdgeSwitchTile {
                objectName: "roomPublic"
                width: parent.width
                horizontalPadding: 0
                title: L10n.tr("Public room")
                subtitle: page.form.isPublic ? L10n.tr("Visible in the room directory") : L10n.tr("Only invited members can join")
                value: page.form.isPublic
                onChange: function (v) {
                    page.form.isPublic = v;
                }
            }
            Column {
                objectName: "roomInvites"
                width: parent.width
                visible: page.form.invitesShown
                spacing: 6
                SectionHeading {
                    title: L10n.tr("Invite members")
                }
                Flow {
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: page.form.invites
                        Rectangle {
                            id: chip
                            required property string jid
                            objectName: "inviteChip"
                            height: 32
                            radius: 16
                            width: chipText.implicitWidth + 44
                            color: Theme.colors.subtleFill
                            border.color: Theme.colors.outline
                            Text {
                                id: chipText
                                x: 12
                                anchors.verticalCenter: parent.verticalCenter
                                text: chip.jid
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Theme.colors.textPrimary
                            }
                            AccessibleAction {
                                anchors {
                                    right: parent.right
                                    rightMargin: 4
                                    verticalCenter: parent.verticalCenter
                                }
                                width: 24
                                height: 24
                                label: "Remove"
                                onTap: function () {
                                    page.form.setInvited(chip.jid, false);
                                }
                                Icon {
                                    anchors.centerIn: parent
                                    name: "close"
                                    size: 16
                                    color: Theme.colors.icon
                                }
                            }
                        }
                    }
                }
                Repeater {
                    model: page.form.roster
                    Rectangle {
                        id: buddy
                        required property string jid
                        required property string title
                        required property bool chosen
                        objectName: "inviteBuddy"
                        width: parent.width
                        height: 56
                        color: buddyTap.pressed ? Theme.colors.pressedOverlay : "transparent"
                        Column {
                            anchors {
                                left: parent.left
                                right: box.left
                                rightMargin: 8
                                verticalCenter: parent.verticalCenter
                            }
                            Text {
                                width: parent.width
                                text: buddy.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 15
                                color: Theme.colors.textPrimary
                            }
                            Text {
                                width: parent.width
                                text: buddy.jid
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                color: Theme.colors.textSecondary
                            }
                        }
                        // Beside the box only: a tap on the box is the box's alone.
                        Item {
                            anchors {
                                left: parent.left
                                top: parent.top
                                bottom: parent.bottom
                                right: box.left
                            }
                            TapHandler {
                                id: buddyTap
                                gesturePolicy: TapHandler.ReleaseWithinBounds
                                onTapped: page.form.toggleInvite(buddy.jid)
                            }
                        }
                        AppCheckbox {
                            id: box
                            objectName: "inviteCheck"
                            anchors {
                                right: parent.right
                                verticalCenter: parent.verticalCenter
                            }
                            value: buddy.chosen
                            onChange: function (v) {
                                page.form.setInvited(buddy.jid, v);
                            }
                        }
                    }
                }
            }
        }
    }
}
