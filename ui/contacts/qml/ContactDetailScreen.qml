import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// A local contact, read only: avatar, name, number, groups and its details.
Rectangle {
    id: page
    objectName: "ContactDetailScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    readonly property var contact: args && args.contact ? args.contact : ({})
    color: Theme.colors.background

    Item {
        id: bar
        width: parent.width; height: 56
        AccessibleAction {
            id: back
            x: 8; anchors.verticalCenter: parent.verticalCenter
            width: 40; height: 40
            visible: page.navigator !== null &&
                     (typeof desktopNavigation === "undefined" || !desktopNavigation || desktopNavigation.showBackButton)
            label: "Back"
            onTap: function() { page.navigator.pop(false) }
            Icon { anchors.centerIn: parent; name: "arrow_back"; color: Theme.colors.icon }
        }
        Text {
            anchors { left: back.visible ? back.right : parent.left; leftMargin: back.visible ? 8 : 16; verticalCenter: parent.verticalCenter }
            text: L10n.tr("Contact"); textFormat: Text.PlainText
            font.pixelSize: 20; font.weight: Font.DemiBold; color: Theme.colors.textTitle
        }
    }

    Flickable {
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentHeight: content.height + 24
        clip: true
        Column {
            id: content
            x: 24; y: 12
            width: parent.width - 48
            spacing: 8
            ContactAvatar {
                anchors.horizontalCenter: parent.horizontalCenter
                radius: 50
                initialsFontSize: 30
                name: page.contact.name || ""
                number: page.contact.number || ""
            }
            Text {
                objectName: "contactName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.contact.name || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
                font.pixelSize: 22; font.weight: Font.DemiBold; color: Theme.colors.textTitle
            }
            Text {
                objectName: "contactNumber"
                visible: text !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.contact.number || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight; maximumLineCount: 1
                font.pixelSize: 15; color: Theme.colors.textSecondary
            }
            Text {
                objectName: "contactGroups"
                visible: text !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.contact.groups || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13; color: Theme.colors.textSecondary
            }
            Item { width: 1; height: 8 }
            Repeater {
                model: page.contact.rows || []
                delegate: Column {
                    objectName: "contactDetailRow"
                    width: content.width
                    spacing: 2
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.caption + ": " + modelData.value
                    Text {
                        objectName: "contactDetailCaption"
                        text: modelData.caption; textFormat: Text.PlainText
                        font.pixelSize: 12; color: Theme.colors.textSecondary
                    }
                    Text {
                        width: parent.width
                        text: modelData.value; textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 15; color: Theme.brand.accent
                    }
                    Item { width: 1; height: 8 }
                }
            }
        }
    }
}
