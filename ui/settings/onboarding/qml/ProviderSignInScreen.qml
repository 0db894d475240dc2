import QtQuick
import QtQuick.Controls
import Quillon.App
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// Connects the app to a provider: provider ID and password, or a setup link
// in add-account mode.
Rectangle {
    id: screen
    objectName: "ProviderSignInScreen"
    // Given by the page's maker. The accounts page's add-account route gives
    // the state's maker instead (args.provisioning), and the page makes it
    // from that as it completes: null until then.
    property ProviderSignInState signIn: null
    // Pushed as a routed page (adding an account): its inputs come in args,
    // and the page closes through its navigator.
    property var navigator: null
    property int pageId: 0
    property var args: null
    readonly property bool adding: signIn ? signIn.addAccountMode : false
    readonly property bool busy: signIn ? signIn.busy : false
    readonly property bool dialogOpen: signIn ? signIn.linkDialogOpen : false
    // Provisioned (first run and link cases): the holder leaves onboarding.
    signal completed
    // The page asks to be closed with this result.
    signal closeRequested(var result)
    function complete() {
        completed();
    }
    color: ControlColors.background

    Component.onCompleted: {
        const given = args;
        if (!signIn && given && given.provisioning && given.provisioning.makeSignInState)
            signIn = given.provisioning.makeSignInState(given.setupLink || "", given.pushed === true);
        // Starts after the first frame, while the page is still there.
        if (signIn)
            Qt.callLater(function () {
                    if (screen.signIn)
                        screen.signIn.start();
                });
    }
    Component.onDestruction: if (signIn)
        signIn.dispose()
    Connections {
        target: screen.signIn
        function onProvisioned() {
            screen.completed();
        }
        function onCloseRequested(result) {
            screen.closeRequested(result);
            if (screen.navigator)
                screen.navigator.pop(result);
        }
        function onChanged() {
            if (screen.signIn.linkDialogOpen && !linkDialog.opened) {
                linkField.text = "";
                linkDialog.open();
            }
        }
    }

    BusyIndicator {
        objectName: "startingIndicator"
        anchors.centerIn: parent
        visible: screen.signIn ? screen.signIn.starting : false
        running: visible
    }

    Item {
        id: formPage
        anchors.fill: parent
        visible: screen.signIn !== null && !screen.signIn.starting && !screen.signIn.needsSipLogin
        // A pushed page goes back where it came from.
        AccessibleAction {
            id: back
            objectName: "signInBack"
            visible: screen.signIn ? screen.signIn.pushed : false
            x: 8
            y: 8
            width: visible ? 40 : 0
            height: 40
            label: "Back"
            accessibleEnabled: !screen.busy
            onTap: function () {
                if (screen.signIn)
                    screen.signIn.cancel();
            }
            Icon {
                anchors.centerIn: parent
                name: "arrow_back"
                color: screen.busy ? Theme.colors.textSecondary : Theme.colors.icon
            }
        }
        Text {
            id: title
            objectName: "signInTitle"
            x: back.visible ? 56 : 16
            height: 56
            verticalAlignment: Text.AlignVCenter
            text: L10n.revision >= 0 && screen.signIn ? L10n.tr(screen.signIn.title) : ""
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: ControlColors.textPrimary
        }
        Flickable {
            id: scroller
            anchors {
                top: title.bottom
                left: parent.left
                right: parent.right
                bottom: parent.bottom
            }
            contentHeight: form.y + form.height + 24
            clip: true
            Column {
                id: form
                objectName: "signInForm"
                y: screen.signIn ? screen.signIn.formTopOffset(scroller.height, 0) : 16
                x: (parent.width - width) / 2
                width: Math.min(scroller.width - 48, 420)
                spacing: 14

                // Add-account mode: only the setup link.
                Text {
                    visible: screen.adding
                    width: form.width
                    wrapMode: Text.Wrap
                    text: L10n.revision >= 0 ? L10n.tr("Use the setup link from your service provider.") : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    color: ControlColors.textPrimary
                }
                OnboardingButton {
                    objectName: "useSetupLinkButton"
                    visible: screen.adding
                    width: form.width
                    enabled: !screen.busy && !screen.dialogOpen
                    running: screen.busy
                    text: L10n.revision >= 0 ? L10n.tr("Use setup link") : ""
                    onClicked: screen.signIn.openLinkDialog()
                }

                Text {
                    visible: !screen.adding
                    text: L10n.revision >= 0 ? L10n.tr("Provider ID or email") : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: ControlColors.textPrimary
                }
                Text {
                    visible: !screen.adding
                    width: form.width
                    wrapMode: Text.Wrap
                    text: L10n.revision >= 0 ? L10n.tr("Enter the sign-in details supplied by your service provider.") : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: ControlColors.textSecondary
                }
                OnboardingField {
                    id: providerId
                    objectName: "providerId"
                    visible: !screen.adding
                    width: form.width
                    label: L10n.revision >= 0 ? L10n.tr("Provider ID or email") : ""
                    onSubmitted: password.input.forceActiveFocus()
                }
                OnboardingField {
                    id: password
                    objectName: "providerPassword"
                    visible: !screen.adding
                    width: form.width
                    masked: true
                    label: L10n.revision >= 0 ? L10n.tr("Password") : ""
                    onSubmitted: screen.signIn.continueSignIn(providerId.text, password.text)
                }
                OnboardingButton {
                    objectName: "continueButton"
                    visible: !screen.adding
                    width: form.width
                    enabled: !screen.busy && !screen.dialogOpen
                    running: screen.busy
                    text: L10n.revision >= 0 ? L10n.tr("Continue") : ""
                    onClicked: screen.signIn.continueSignIn(providerId.text, password.text)
                }
            }
        }
    }

    Loader {
        id: sipLoginLoader
        objectName: "sipLoginLoader"
        anchors.fill: parent
        readonly property ProviderSipLoginState login: screen.signIn ? screen.signIn.sipLogin : null
        // Made with the login it shows, not bound to it: the login goes
        // before its page does.
        function show() {
            setSource(login ? "ProviderSipLoginScreen.qml" : "", {
                    "login": login,
                    "signIn": screen.signIn
                });
        }
        onLoginChanged: show()
        Component.onCompleted: if (login)
            show()
    }

    Dialog {
        id: linkDialog
        objectName: "setupLinkDialog"
        anchors.centerIn: parent
        width: Math.min(420, screen.width - 32)
        modal: true
        title: L10n.revision >= 0 ? L10n.tr("Use setup link") : ""
        closePolicy: Popup.CloseOnEscape
        // The theme's colours: the style's own are light in the dark theme too.
        palette.window: ControlColors.background
        palette.windowText: ControlColors.textPrimary
        background: Rectangle {
            radius: 12
            color: ControlColors.background
            border.color: ControlColors.outline
        }
        property bool answered: false
        onAboutToShow: answered = false
        function answer(text) {
            if (!answered) {
                answered = true;
                close();
                screen.signIn.closeLinkDialog(text);
            }
        }
        onClosed: answer("")  // Escape is Cancel
        onOpened: linkField.input.forceActiveFocus()
        // The dialog's field, held here: an id inside the deferred content
        // item would make it immediate.
        readonly property OnboardingField field: OnboardingField {
            id: linkField
            objectName: "setupLinkField"
            label: L10n.revision >= 0 ? L10n.tr("Setup link or QR content") : ""
            onSubmitted: linkDialog.answer(linkField.text.trim())
        }
        contentItem: field
        footer: DialogButtonBox {
            Button {
                objectName: "setupLinkCancel"
                flat: true
                text: L10n.revision >= 0 ? L10n.tr("Cancel") : ""
                onClicked: linkDialog.answer("")
            }
            OnboardingButton {
                objectName: "setupLinkContinue"
                implicitHeight: 40
                text: L10n.revision >= 0 ? L10n.tr("Continue") : ""
                onClicked: linkDialog.answer(linkField.text.trim())
            }
        }
    }

    ProvisioningFailedScreen {
        anchors.fill: parent
        z: 100
        visible: screen.signIn ? screen.signIn.failureMessage !== "" : false
        message: screen.signIn ? screen.signIn.failureMessage : ""
        onTryAgain: screen.signIn.dismissFailure()
    }
}
