import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// Why a sign-in or setup link failed; "Try again" only closes the page.
Rectangle {
    id: page
    objectName: "ProvisioningFailedScreen"
    property string message: ""
    signal tryAgain()
    color: ControlColors.background
    // Nothing below the page takes a tap.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true; onWheel: function(wheel) { wheel.accepted = true } }
    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 16
        Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "error"; size: 56; color: Theme.status.danger }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: L10n.revision >= 0 ? L10n.tr("Configuration failed") : ""
            textFormat: Text.PlainText
            font.pixelSize: 22; font.weight: Font.DemiBold
            color: ControlColors.textPrimary
        }
        Text {
            // The provider's or the service's words, never markup.
            objectName: "failureMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.message
            textFormat: Text.PlainText
            font.pixelSize: 15
            color: ControlColors.textSecondary
        }
        OnboardingButton {
            objectName: "tryAgainButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.revision >= 0 ? L10n.tr("Try again") : ""
            onClicked: page.tryAgain()
        }
    }
}
