import QtQuick
import QtQuick.Controls
import Quillon.App
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The SIP credentials a provider still asks for after the portal sign-in.
Rectangle {
    id: screen
    objectName: "ProviderSipLoginScreen"
    required property ProviderSipLoginState login
    // The sign-in state, for the form's top offset.
    required property ProviderSignInState signIn
    readonly property bool saving: login.saving
    readonly property bool showsLogo: login.logoUrl !== ""
    color: ControlColors.background
    function save() {
        login.save(username.text, password.text, authUsername.text, domain.text);
    }

    Row {
        id: bar
        x: 8
        width: parent.width - 16
        height: 56
        spacing: 8
        AccessibleAction {
            objectName: "sipLoginBack"
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            label: "Back"
            accessibleEnabled: !screen.saving
            onTap: function () {
                if (!screen.saving)
                    screen.login.back();
            }
            Icon {
                anchors.centerIn: parent
                name: "arrow_back"
                color: screen.saving ? Theme.colors.textSecondary : Theme.colors.icon
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.revision >= 0 ? L10n.tr("SIP login") : ""
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: ControlColors.textPrimary
        }
    }

    Flickable {
        id: scroller
        anchors {
            top: bar.bottom
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        contentHeight: form.y + form.height + 24
        clip: true
        Column {
            id: form
            objectName: "sipLoginForm"
            y: screen.signIn.formTopOffset(scroller.height, screen.showsLogo ? 80 : 0)
            x: (parent.width - width) / 2
            width: Math.min(scroller.width - 48, 420)
            spacing: 14
            PersistentNetworkImage {
                objectName: "providerLogo"
                visible: screen.showsLogo
                url: screen.showsLogo ? screen.login.logoUrl : ""
                boxWidth: form.width
                boxHeight: 64
            }
            Text {
                text: L10n.revision >= 0 ? L10n.tr("SIP account") : ""
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: ControlColors.textPrimary
            }
            Text {
                width: form.width
                wrapMode: Text.Wrap
                text: L10n.revision >= 0 ? L10n.tr("Enter your SIP account credentials.") : ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: ControlColors.textSecondary
            }
            OnboardingField {
                id: username
                objectName: "sipUsername"
                width: form.width
                label: L10n.revision >= 0 ? L10n.tr("Username") : ""
                onSubmitted: password.input.forceActiveFocus()
            }
            OnboardingField {
                id: password
                objectName: "sipPassword"
                width: form.width
                masked: true
                label: L10n.revision >= 0 ? L10n.tr("Password") : ""
                readonly property bool last: !authUsername.visible && !domain.visible
                onSubmitted: last ? screen.save() : (authUsername.visible ? authUsername : domain).input.forceActiveFocus()
            }
            OnboardingField {
                id: authUsername
                objectName: "sipAuthUsername"
                width: form.width
                visible: screen.login.needsAuthUsername
                label: L10n.revision >= 0 ? L10n.tr("Authorization Username") : ""
                onSubmitted: domain.visible ? domain.input.forceActiveFocus() : screen.save()
            }
            OnboardingField {
                id: domain
                objectName: "sipDomain"
                width: form.width
                visible: screen.login.needsDomain
                label: L10n.revision >= 0 ? L10n.tr("Domain") : ""
                onSubmitted: screen.save()
            }
            Text {
                objectName: "sipLoginError"
                width: form.width
                wrapMode: Text.Wrap
                visible: text !== ""
                text: screen.login.error
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.status.danger
            }
            OnboardingButton {
                objectName: "sipSignInButton"
                width: form.width
                enabled: !screen.saving
                running: screen.saving
                text: L10n.revision >= 0 ? L10n.tr("Sign in") : ""
                onClicked: screen.save()
            }
        }
    }
}
