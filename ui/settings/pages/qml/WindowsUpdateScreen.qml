import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The update page: the product and installed version with the phase's pill,
// its message, what an offered update brings, progress, the last error and
// the phase's action.
PageScaffold {
    id: page
    objectName: "WindowsUpdateScreen"
    property int pageId: 0
    property var args: ({})
    required property WindowsUpdateScreenState update
    readonly property WindowsUpdater updater: update.updater
    title: L10n.revision >= 0 ? L10n.tr("Check for Updates") : ""
    Component.onCompleted: update.open()

    Flickable {
        id: scroller
        anchors.fill: parent
        clip: true
        contentHeight: column.height + 32
        Column {
            id: column
            x: 16
            y: 16
            width: scroller.width - 32
            spacing: 12
            Item {
                width: parent.width
                height: Math.max(names.height, pill.height)
                Column {
                    id: names
                    anchors {
                        left: parent.left
                        right: pill.left
                        rightMargin: 8
                    }
                    spacing: 2
                    Text {
                        objectName: "updateProductName"
                        text: "Brevant"
                        textFormat: Text.PlainText
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                        color: Theme.colors.textTitle
                    }
                    Text {
                        objectName: "updateInstalledVersion"
                        visible: page.updater.installedVersion !== ""
                        text: L10n.revision >= 0 && visible ? L10n.tr("Installed version {arg0}", {
                                "arg0": page.updater.installedVersion
                            }) : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.colors.textSecondary
                    }
                }
                StatusPill {
                    id: pill
                    objectName: "updateStatus"
                    anchors {
                        right: parent.right
                        verticalCenter: parent.verticalCenter
                    }
                    label: L10n.revision >= 0 ? L10n.tr(page.update.statusLabel) : ""
                    tone: page.update.statusTone === "success" ? StatusPill.Tone.Success : page.update.statusTone === "danger" ? StatusPill.Tone.Danger : page.update.statusTone === "pending" ? StatusPill.Tone.Pending : StatusPill.Tone.Neutral
                }
            }
            Text {
                objectName: "updateMessage"
                width: parent.width
                wrapMode: Text.Wrap
                text: L10n.revision >= 0 ? L10n.tr(page.update.statusMessage) : ""
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.colors.textSecondary
            }
            SectionHeading {
                visible: page.updater.offered
                width: parent.width
                title: L10n.revision >= 0 && visible ? L10n.tr("What's new in {arg0}", {
                        "arg0": page.updater.offeredVersion
                    }) : ""
            }
            TextEdit {
                visible: page.updater.offered && page.updater.releaseNotes !== ""
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: page.updater.releaseNotes
                font.pixelSize: 13
                color: Theme.colors.textSecondary
            }
            ImportProgressBar {
                objectName: "updateProgress"
                visible: page.update.showProgress
                width: parent.width
                // Indeterminate (below 0) unless a download of known size runs.
                progress: page.updater.phase === "downloading" ? page.updater.progress : -1
            }
            Text {
                objectName: "updateError"
                width: parent.width
                wrapMode: Text.Wrap
                visible: text !== ""
                text: L10n.revision >= 0 && page.updater.message !== "" ? L10n.tr(page.updater.message) : ""
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.scheme.error
            }
            BrandButton {
                objectName: "updateDownload"
                visible: page.update.action === "download"
                text: L10n.revision >= 0 ? L10n.tr("Download update") : ""
                onClicked: page.updater.download()
            }
            Button {
                id: skipButton
                objectName: "updateSkip"
                visible: page.update.action === "download"
                flat: true
                text: L10n.revision >= 0 ? L10n.tr("Skip this version") : ""
                Accessible.name: text
                contentItem: Text {
                    text: skipButton.text
                    textFormat: Text.PlainText
                    color: Theme.brand.accent
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 38
                    radius: Theme.buttonRadius
                    color: skipButton.down ? Theme.colors.pressedOverlay : skipButton.hovered ? Theme.colors.hoverOverlay : "transparent"
                }
                onClicked: page.updater.skip()
            }
            Text {
                objectName: "updateInstallNote"
                visible: page.update.action === "install"
                width: parent.width
                wrapMode: Text.Wrap
                text: L10n.revision >= 0 ? L10n.tr("Finish any calls before installing. Pellidor will close and Windows will install the update.") : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.textSecondary
            }
            BrandButton {
                objectName: "updateInstall"
                visible: page.update.action === "install"
                text: L10n.revision >= 0 ? L10n.tr("Install update") : ""
                onClicked: page.updater.install()
            }
            BrandButton {
                objectName: "updateCheck"
                visible: page.update.action === "check"
                text: L10n.revision >= 0 ? L10n.tr("Check for Updates") : ""
                onClicked: page.update.check()
            }
        }
    }
}
