import QtQuick
import Quillon.Controls
import Quillon.L10n

// Provider sign-in, until the onboarding issue builds it: its inputs and
// its completion, which tests call.
Rectangle {
    id: screen
    objectName: "ProviderSignInScreen"
    property var provisioning: null
    property string setupLink: ""
    property bool addAccountMode: false
    property bool pushed: false
    signal completed()
    function complete() { completed() }
    color: ControlColors.background
    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 12
        Icon { anchors.horizontalCenter: parent.horizontalCenter; name: "account_circle"; size: 64; color: ControlColors.brand }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: "Sign in"; textFormat: Text.PlainText; font.pixelSize: 22; font.weight: Font.DemiBold; color: ControlColors.textPrimary }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: "Provider sign-in is not part of this build yet."; textFormat: Text.PlainText; font.pixelSize: 14; color: ControlColors.textSecondary }
        Text { visible: screen.setupLink !== ""; width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.WrapAnywhere; text: screen.setupLink; textFormat: Text.PlainText; font.pixelSize: 12; color: ControlColors.textSecondary }
    }
}
