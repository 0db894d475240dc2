import QtQuick
import QtQuick.Controls
import Quillon.Files
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// Import contacts from a CSV file: pick it, look over the first rows, maybe
// replace the local contacts, then save them; or switch to the Outlook
// import, shown in this page's place. `screen` holds every rule.
Item {
    id: page
    objectName: "ContactImportScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property ContactImportScreenState screen
    readonly property bool busy: screen.busy
    readonly property bool choosing: screen.choosing

    Connections {
        target: page.screen
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
        }
        function onOpenFileRequested(title, filters) {
            fileDialog.title = title;
            fileDialog.nameFilters = filters;
            fileDialog.open();
        }
    }

    FileChooser {
        id: fileDialog
        objectName: "csvFileDialog"
        fileMode: FileChooser.OpenFile
        onAccepted: page.screen.fileChosen(String(selectedFile))
        onRejected: page.screen.fileChosen("")
    }

    Loader {
        objectName: "outlookImportLoader"
        anchors.fill: parent
        active: page.screen.outlook && page.screen.outlookImport !== null
        visible: active
        sourceComponent: OutlookContactImportScreen {
            screen: page.screen.outlookImport
            navigator: page.navigator
        }
    }

    ImportPageFrame {
        anchors.fill: parent
        visible: !page.screen.outlook
        title: L10n.revision >= 0 ? L10n.tr("Import contacts") : ""
        navigator: page.navigator
        busy: page.busy
        // Leaving after a failed import keeps what it saved, as Cancel does.
        backAction: function () {
            page.screen.cancel();
        }

        ImportPageButton {
            objectName: "importFromOutlook"
            look: "brandText"
            text: "Import from classic Outlook"
            enabled: page.choosing
            onClicked: page.screen.setOutlook(true)
        }
        Text {
            width: parent.width
            text: L10n.revision >= 0 ? L10n.tr("Choose a CSV contact file. The first row must contain column names, such as First Name, Last Name, Phone and Email.") : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.colors.textSecondary
        }
        ImportPageButton {
            objectName: "browse"
            look: "neutral"
            text: L10n.revision >= 0 ? L10n.tr("Browse") : ""
            enabled: page.choosing
            onClicked: page.screen.browse()
        }

        Column {
            objectName: "filePreview"
            width: parent.width
            spacing: 12
            visible: page.screen.fileName !== ""
            Row {
                width: parent.width
                spacing: 8
                Icon {
                    id: fileIcon
                    name: "description"
                    size: 20
                    color: Theme.colors.icon
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "fileName"
                    width: parent.width - fileIcon.width - 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.screen.fileName
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    font.pixelSize: 14
                    color: Theme.colors.textPrimary
                }
            }
            Text {
                objectName: "readyText"
                width: parent.width
                text: page.screen.readyText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.colors.textTitle
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Rectangle {
                objectName: "previewList"
                width: parent.width
                height: rows.height
                radius: 10
                color: "transparent"
                border.width: 1
                border.color: Theme.colors.outline
                clip: true
                Column {
                    id: rows
                    width: parent.width
                    Repeater {
                        model: page.screen.preview
                        delegate: Item {
                            id: previewRow
                            required property string name
                            required property string subtitle
                            required property string group
                            required property int index
                            objectName: "previewRow-" + previewRow.index
                            width: rows.width
                            height: 60
                            Accessible.role: Accessible.ListItem
                            Accessible.name: previewRow.name
                            Accessible.description: previewRow.subtitle
                            Rectangle {
                                visible: previewRow.index > 0
                                anchors {
                                    left: parent.left
                                    right: parent.right
                                    top: parent.top
                                }
                                height: 1
                                color: Theme.colors.outline
                            }
                            ContactAvatar {
                                id: avatar
                                anchors {
                                    left: parent.left
                                    leftMargin: 12
                                    verticalCenter: parent.verticalCenter
                                }
                                name: previewRow.name
                                radius: 18
                            }
                            Column {
                                anchors {
                                    left: avatar.right
                                    leftMargin: 12
                                    right: groupLabel.left
                                    rightMargin: 12
                                    verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    width: parent.width
                                    text: previewRow.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.pixelSize: 15
                                    color: Theme.colors.textPrimary
                                }
                                Text {
                                    width: parent.width
                                    visible: text !== ""
                                    text: previewRow.subtitle
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.pixelSize: 13
                                    color: Theme.colors.textSecondary
                                }
                            }
                            Text {
                                id: groupLabel
                                anchors {
                                    right: parent.right
                                    rightMargin: 12
                                    verticalCenter: parent.verticalCenter
                                }
                                width: Math.min(implicitWidth, 120)
                                text: previewRow.group
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                horizontalAlignment: Text.AlignRight
                                font.pixelSize: 13
                                color: Theme.colors.textSecondary
                            }
                        }
                    }
                }
            }
            Text {
                objectName: "moreText"
                visible: text !== ""
                text: page.screen.moreText
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.colors.textSecondary
            }
            EdgeToEdgeSwitchTile {
                objectName: "replaceSwitch"
                width: parent.width
                title: L10n.revision >= 0 ? L10n.tr("Replace existing local contacts") : ""
                subtitle: L10n.revision >= 0 ? L10n.tr("Leave off to add to your existing contacts.") : ""
                value: page.screen.replace
                onChange: page.choosing ? function (on) {
                    page.screen.setReplace(on);
                } : null
                Accessible.role: Accessible.CheckBox
                Accessible.name: title
                Accessible.checkable: true
                Accessible.checked: value
            }
        }

        Text {
            objectName: "importError"
            width: parent.width
            visible: text !== ""
            text: page.screen.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.scheme.error
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        ImportProgressBar {
            objectName: "importProgress"
            width: parent.width
            visible: page.busy
            // Picking a file has no measure; saving has its count.
            progress: page.screen.progress
        }
        Text {
            objectName: "progressText"
            width: parent.width
            visible: text !== ""
            text: page.screen.progressText
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Theme.colors.textPrimary
        }
        Row {
            spacing: 12
            ImportPageButton {
                objectName: "cancelImport"
                look: "neutral"
                text: L10n.revision >= 0 ? L10n.tr("Cancel") : ""
                enabled: !page.busy
                onClicked: page.screen.cancel()
            }
            ImportPageButton {
                objectName: "startImport"
                look: "brand"
                text: page.screen.importLabel
                enabled: page.screen.canImport
                onClicked: page.screen.startImport()
            }
        }
    }
}
