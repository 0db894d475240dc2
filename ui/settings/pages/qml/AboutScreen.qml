import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The about page: the logo, the product name, the maker's notice and a way
// to the update page over the version line, which stays at the bottom.
PageScaffold {
    id: page
    objectName: "AboutScreen"
    property int pageId: 0
    property var args: ({})
    required property AboutScreenState about
    title: L10n.revision >= 0 ? L10n.tr("About") : ""

    Flickable {
        id: scroller
        anchors {
            left: parent.left
            right: parent.right
            top: parent.top
            bottom: footer.top
        }
        clip: true
        contentHeight: Math.max(height, column.height + 48)
        Column {
            id: column
            width: scroller.width - 48
            x: 24
            y: Math.max(24, (scroller.height - height) / 2)
            spacing: 12
            Item {
                width: parent.width
                height: 96
                PersistentNetworkImage {
                    objectName: "aboutBrandLogo"
                    visible: !page.about.assetLogo
                    anchors.centerIn: parent
                    url: page.about.assetLogo ? "" : page.about.logoUrl
                    boxHeight: 96
                    boxWidth: Math.min(parent.width, 280)
                }
                WorkspaceLogo {
                    objectName: "aboutAssetLogo"
                    visible: page.about.assetLogo
                    anchors.centerIn: parent
                    width: 96
                    height: 96
                    ink: Theme.brand.brand
                }
            }
            Text {
                objectName: "aboutProductName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Pellidor"
                textFormat: Text.PlainText
                font.pixelSize: 28
                font.weight: Font.DemiBold
                color: Theme.colors.textTitle
            }
            Text {
                objectName: "aboutNotice"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.about.notice
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.textSecondary
            }
            Text {
                objectName: "aboutDomain"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: page.about.domain
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.textSecondary
            }
            Button {
                id: updates
                objectName: "aboutCheckForUpdates"
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                text: L10n.revision >= 0 ? L10n.tr("Check for Updates") : ""
                Accessible.name: text
                contentItem: Text {
                    text: updates.text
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
                    color: updates.down ? Theme.colors.pressedOverlay : updates.hovered ? Theme.colors.hoverOverlay : "transparent"
                }
                onClicked: if (typeof desktopNavigation !== "undefined" && desktopNavigation)
                    desktopNavigation.push("/windows-update", {
                            "qml": "qrc:/qt/qml/Quillon/Shell/WindowsUpdateScreen.qml"
                        })
            }
        }
    }
    Text {
        id: footer
        objectName: "aboutVersion"
        anchors {
            left: parent.left
            right: parent.right
            bottom: parent.bottom
            bottomMargin: 16
        }
        horizontalAlignment: Text.AlignHCenter
        text: page.about.versionLine
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.colors.textSecondary
    }
}
