import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The provider's help links and support address, loaded fresh each time.
PageScaffold {
    id: page
    objectName: "HelpScreen"
    property int pageId: 0
    property var args: ({})
    required property HelpScreenState help
    title: tr("Help")
    Component.onCompleted: help.start()
    Component.onDestruction: help.dispose()

    function tr(text) {
        return L10n.revision >= 0 ? L10n.tr(text) : "";
    }

    BusyIndicator {
        objectName: "helpLoading"
        anchors.centerIn: parent
        visible: page.help.loading
        running: visible
    }
    ErrorState {
        objectName: "helpError"
        anchors.centerIn: parent
        visible: !page.help.loading && page.help.error !== ""
        message: visible ? page.tr(page.help.error) : ""
        onRetry: function () {
            page.help.retry();
        }
    }
    Text {
        objectName: "helpEmpty"
        anchors.centerIn: parent
        visible: page.help.empty
        text: page.tr("No help information is configured.")
        textFormat: Text.PlainText
        font.pixelSize: 15
        color: Theme.colors.textSecondary
    }
    Flickable {
        id: list
        objectName: "helpList"
        anchors.fill: parent
        visible: !page.help.loading && page.help.error === "" && !page.help.empty
        clip: true
        contentHeight: column.height + 16
        Column {
            id: column
            width: list.width
            Repeater {
                model: page.help.links
                delegate: AccessibleAction {
                    id: linkRow
                    required property string key
                    required property string title
                    required property int index
                    objectName: "helpLink-" + index
                    width: column.width
                    height: 56
                    label: title
                    onTap: function () {
                        page.help.openLink(linkRow.key);
                    }
                    Rectangle {
                        anchors.fill: parent
                        color: linkInk.containsMouse ? Theme.colors.hoverOverlay : "transparent"
                    }
                    Icon {
                        id: helpIcon
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        name: "help_outline"
                        color: Theme.colors.icon
                    }
                    Text {
                        anchors {
                            left: helpIcon.right
                            leftMargin: 16
                            right: openIcon.left
                            rightMargin: 8
                            verticalCenter: parent.verticalCenter
                        }
                        text: linkRow.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 16
                        color: Theme.colors.textPrimary
                    }
                    Icon {
                        id: openIcon
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        name: "open_in_new"
                        color: Theme.colors.textTertiary
                    }
                    MouseArea {
                        id: linkInk
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.NoButton
                    }
                }
            }
            AccessibleAction {
                id: support
                objectName: "helpSupport"
                visible: page.help.supportEmail !== ""
                width: column.width
                height: visible ? Math.max(64, supportTexts.implicitHeight + 20) : 0
                label: page.tr("Contact support")
                onTap: function () {
                    page.help.contactSupport();
                }
                Rectangle {
                    anchors.fill: parent
                    color: supportInk.containsMouse ? Theme.colors.hoverOverlay : "transparent"
                }
                Icon {
                    id: mailIcon
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    name: "mail_outline"
                    color: Theme.colors.icon
                }
                Column {
                    id: supportTexts
                    anchors {
                        left: mailIcon.right
                        leftMargin: 16
                        right: parent.right
                        rightMargin: 16
                        verticalCenter: parent.verticalCenter
                    }
                    spacing: 2
                    Text {
                        text: support.label
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        color: Theme.colors.textPrimary
                    }
                    TextEdit {
                        objectName: "helpSupportAddress"
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        text: page.help.supportEmail
                        textFormat: TextEdit.PlainText
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                }
                MouseArea {
                    id: supportInk
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.NoButton
                }
            }
        }
    }
}
