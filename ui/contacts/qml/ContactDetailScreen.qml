import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// A local contact: its calls, details, edit and delete buttons and, for a
// merged contact, a favorite per number. `detail` holds every rule.
Rectangle {
    id: page
    objectName: "ContactDetailScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property ContactDetailState detail
    // The linter knows no qlonglong: the badges' contact id is read untyped.
    readonly property var untypedDetail: detail
    readonly property int badgeContactId: untypedDetail.badgeContactId
    color: Theme.colors.background

    Connections {
        target: page.detail
        // Another page may stand above this one by now: then only its result is given.
        function onCloseRequested() {
            const holder = page.parent;
            const view = holder ? holder.StackView.view : null;
            if (view && view.currentItem !== holder)
                page.navigator.pageClosed(page.pageId, true);
            else
                page.navigator.pop(true);
        }
    }

    component BarButton: AccessibleAction {
        id: button
        property string icon: ""
        property color tint: Theme.colors.icon
        width: 40
        height: 40
        HoverHandler {
            id: hover
        }
        ToolTip.visible: hover.hovered
        ToolTip.text: L10n.tr(label)
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: hover.hovered ? Theme.colors.hoverOverlay : "transparent"
        }
        Icon {
            anchors.centerIn: parent
            name: button.icon
            color: button.enabled ? button.tint : Theme.colors.iconDisabled
        }
    }

    component ContactAction: AccessibleAction {
        id: action
        property string icon: ""
        width: 52
        height: 52
        HoverHandler {
            id: actionHover
        }
        ToolTip.visible: actionHover.hovered
        ToolTip.text: L10n.tr(label)
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: actionHover.hovered && action.enabled ? Theme.colors.hoverOverlay : Theme.colors.subtleFill
        }
        Icon {
            anchors.centerIn: parent
            size: 26
            name: action.icon
            color: action.enabled ? Theme.brand.accent : Theme.colors.iconDisabled
        }
    }

    component PageAvatar: ContactAvatar {
        radius: 50
        initialsFontSize: 30
        name: page.detail.name
        number: page.detail.number
        image: page.detail.photo
    }

    Item {
        id: bar
        width: parent.width
        height: 56
        BarButton {
            id: back
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: page.navigator !== null && (typeof desktopNavigation === "undefined" || !desktopNavigation || desktopNavigation.showBackButton)
            label: "Back"
            icon: "arrow_back"
            onTap: function () {
                page.navigator.pop(false);
            }
        }
        Text {
            anchors {
                left: back.visible ? back.right : parent.left
                leftMargin: back.visible ? 8 : 16
                verticalCenter: parent.verticalCenter
            }
            text: L10n.tr("Contact")
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.colors.textTitle
        }
        Row {
            anchors {
                right: parent.right
                rightMargin: 8
                verticalCenter: parent.verticalCenter
            }
            spacing: 4
            BarButton {
                objectName: "contactDeleteButton"
                visible: page.detail.canDelete
                enabled: !page.detail.deleting
                label: "Delete contact"
                icon: "delete"
                tint: Theme.status.danger
                onTap: function () {
                    page.detail.deleteContact();
                }
            }
            BarButton {
                objectName: "contactEditButton"
                visible: page.detail.canEdit
                label: "Edit contact"
                icon: "edit"
                onTap: function () {
                    page.detail.edit();
                }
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
            x: 24
            y: 12
            width: parent.width - 48
            spacing: 8
            // An own contact's avatar carries its presence and busy-lamp badges.
            Loader {
                objectName: "contactAvatar"
                anchors.horizontalCenter: parent.horizontalCenter
                sourceComponent: page.badgeContactId > 0 ? badgedAvatar : plainAvatar
            }
            Component {
                id: plainAvatar
                PageAvatar {
                }
            }
            Component {
                id: badgedAvatar
                SipContactAvatar {
                    contactId: page.badgeContactId
                    inset: 5
                    PageAvatar {
                    }
                }
            }
            Text {
                objectName: "contactName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.detail.name
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: Theme.colors.textTitle
            }
            Text {
                objectName: "contactNumber"
                visible: text !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.detail.number
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 15
                color: Theme.colors.textSecondary
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 8
                bottomPadding: 8
                spacing: 24
                readonly property bool hasNumber: page.detail.number !== ""
                ContactAction {
                    objectName: "contactVoiceCall"
                    visible: !page.detail.picking
                    enabled: parent.hasNumber
                    label: "Voice call"
                    icon: "call"
                    onTap: function () {
                        page.detail.voiceCall();
                    }
                }
                ContactAction {
                    objectName: "contactVideoCall"
                    visible: !page.detail.picking
                    enabled: parent.hasNumber
                    label: "Video call"
                    icon: "videocam"
                    onTap: function () {
                        page.detail.videoCall();
                    }
                }
                ContactAction {
                    objectName: "contactMessage"
                    visible: !page.detail.picking
                    enabled: false
                    label: "Message contact"
                    icon: "chat"
                }
                ContactAction {
                    objectName: "contactDestinationAction"
                    visible: page.detail.picking
                    enabled: parent.hasNumber
                    label: page.detail.destinationAction
                    icon: page.detail.destinationIcon
                    onTap: function () {
                        page.detail.voiceCall();
                    }
                }
            }
            Text {
                objectName: "contactGroups"
                visible: text !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.detail.groups
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.colors.textSecondary
            }
            SipContactOptions {
                width: parent.width
                visible: page.detail.showSipOptions
                // The contacts library cannot name the SIP messaging type
                // (that library builds on contacts).
                options: page.detail.sipOptions as SipContactOptionsState
            }
            Item {
                width: 1
                height: 8
            }
            Repeater {
                model: page.detail.rows
                delegate: Rectangle {
                    id: detailRow
                    objectName: "contactDetailRow"
                    required property string key
                    required property string caption
                    required property string value
                    required property bool phone
                    // "", "add" or "edit".
                    required property string star
                    width: content.width
                    height: Math.max(56, texts.implicitHeight + 16)
                    color: detailRow.phone && rowHover.hovered ? Theme.colors.hoverOverlay : "transparent"
                    radius: 8
                    Accessible.role: detailRow.phone ? Accessible.Button : Accessible.StaticText
                    Accessible.name: detailRow.caption + ": " + detailRow.value
                    Accessible.onPressAction: if (detailRow.phone)
                        page.detail.callDetail(detailRow.key)
                    HoverHandler {
                        id: rowHover
                        enabled: detailRow.phone
                    }
                    TapHandler {
                        enabled: detailRow.phone
                        onTapped: page.detail.callDetail(detailRow.key)
                    }
                    Column {
                        id: texts
                        anchors {
                            left: parent.left
                            leftMargin: 8
                            right: buttons.left
                            verticalCenter: parent.verticalCenter
                        }
                        spacing: 2
                        Text {
                            objectName: "contactDetailCaption"
                            text: detailRow.caption
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.colors.textSecondary
                        }
                        Text {
                            width: parent.width
                            text: detailRow.value
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            color: Theme.brand.accent
                        }
                    }
                    Row {
                        id: buttons
                        anchors {
                            right: parent.right
                            verticalCenter: parent.verticalCenter
                        }
                        visible: detailRow.phone
                        width: visible ? implicitWidth : 0
                        BarButton {
                            objectName: "contactDetailStar"
                            visible: detailRow.star !== ""
                            label: detailRow.star === "edit" ? "Edit favorite" : "Add to favorites"
                            icon: detailRow.star === "edit" ? "star" : "star_border"
                            tint: Theme.brand.accent
                            onTap: function () {
                                page.detail.favoriteNumber(detailRow.key);
                            }
                        }
                        BarButton {
                            objectName: "contactDetailCall"
                            label: page.detail.destinationAction
                            icon: page.detail.destinationIcon
                            tint: Theme.brand.accent
                            onTap: function () {
                                page.detail.callDetail(detailRow.key);
                            }
                        }
                    }
                }
            }
        }
    }
}
