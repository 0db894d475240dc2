import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// A server contact or phone book entry: its numbers to call, and the
// favorite star where it can be favorited. `detail` holds every rule.
Rectangle {
    id: page
    objectName: "ServerContactDetailScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property ServerContactDetailState detail
    color: Theme.colors.background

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
            text: L10n.tr("Contact")
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.colors.textTitle
        }
        AccessibleAction {
            id: star
            objectName: "serverContactStar"
            visible: page.detail.hasStar
            anchors {
                right: parent.right
                rightMargin: 8
                verticalCenter: parent.verticalCenter
            }
            width: 40
            height: 40
            label: page.detail.favorite ? "Remove from favorites" : "Add to favorites"
            onTap: function () {
                page.detail.toggleFavorite();
            }
            HoverHandler {
                id: starHover
            }
            ToolTip.visible: starHover.hovered
            ToolTip.text: L10n.tr(label)
            Icon {
                anchors.centerIn: parent
                name: page.detail.favorite ? "star" : "star_border"
                color: Theme.brand.accent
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
            ContactAvatar {
                anchors.horizontalCenter: parent.horizontalCenter
                radius: 50
                initialsFontSize: 30
                name: page.detail.name
                number: page.detail.number
                imageUrl: page.detail.avatarUrl
            }
            Text {
                objectName: "serverContactName"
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
                objectName: "serverContactSubline"
                visible: text !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.detail.subline
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14
                color: Theme.colors.textSecondary
            }
            Row {
                objectName: "serverContactInContacts"
                visible: page.detail.inContacts
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4
                Icon {
                    name: "person"
                    size: 16
                    color: Theme.colors.textSecondary
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: L10n.tr("In your contacts")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
            }
            Column {
                visible: page.detail.groupName !== ""
                width: parent.width
                topPadding: 8
                Text {
                    text: L10n.tr("Groups")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
                Text {
                    objectName: "serverContactGroup"
                    text: page.detail.groupName
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    color: Theme.colors.textPrimary
                }
            }
            Text {
                objectName: "serverContactNoNumbers"
                visible: page.detail.numbers.count === 0
                topPadding: 8
                text: L10n.tr("No phone numbers")
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.colors.textSecondary
            }
            Repeater {
                model: page.detail.numbers
                delegate: Rectangle {
                    id: numberRow
                    objectName: "serverContactNumber"
                    required property string caption
                    required property string number
                    width: content.width
                    height: 60
                    color: numberHover.hovered ? Theme.colors.hoverOverlay : "transparent"
                    Accessible.role: Accessible.Button
                    Accessible.name: numberRow.caption + ", " + numberRow.number
                    Accessible.onPressAction: page.detail.callNumber(numberRow.number)
                    HoverHandler {
                        id: numberHover
                    }
                    TapHandler {
                        onTapped: page.detail.callNumber(numberRow.number)
                    }
                    Column {
                        anchors {
                            left: parent.left
                            right: call.left
                            verticalCenter: parent.verticalCenter
                        }
                        Text {
                            objectName: "serverContactCaption"
                            text: numberRow.caption
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.colors.textSecondary
                        }
                        Text {
                            width: parent.width
                            text: numberRow.number
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            color: Theme.brand.accent
                        }
                    }
                    AccessibleAction {
                        id: call
                        objectName: "serverContactCall"
                        anchors {
                            right: parent.right
                            verticalCenter: parent.verticalCenter
                        }
                        width: 40
                        height: 40
                        label: page.detail.callTooltip
                        onTap: function () {
                            page.detail.callNumber(numberRow.number);
                        }
                        HoverHandler {
                            id: callHover
                        }
                        ToolTip.visible: callHover.hovered
                        ToolTip.text: label
                        Icon {
                            anchors.centerIn: parent
                            name: page.detail.callIcon
                            color: Theme.brand.accent
                        }
                    }
                }
            }
        }
    }
}
