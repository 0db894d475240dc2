import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n

Rectangle {
    objectName: "LoadErrorPage"
    color: ControlColors.background
    Column {
        anchors.centerIn: parent
        spacing: 16
        width: parent.width - 48
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.revision >= 0 ? L10n.tr("Unable to load saved accounts") : ""
            textFormat: Text.PlainText
            font.pixelSize: 17
            color: ControlColors.textPrimary
        }
        Button {
            id: retry
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.revision >= 0 ? L10n.tr("Retry") : ""
            onClicked: startup.retry()
            contentItem: Text {
                text: retry.text
                color: ControlColors.onBrand
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            background: Rectangle {
                implicitWidth: 160
                implicitHeight: 44
                radius: 12
                color: ControlColors.brand
            }
        }
        Button {
            id: backToSignIn
            objectName: "backToSignInButton"
            anchors.horizontalCenter: parent.horizontalCenter
            flat: true
            text: L10n.revision >= 0 ? L10n.tr("Back to sign in") : ""
            onClicked: startup.backToSignIn()
            contentItem: Text {
                text: backToSignIn.text
                color: ControlColors.accent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 15
            }
        }
    }
}
