import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// A pending room invitation or buddy request: "Later" puts it off and sends
// nothing; "Decline" and "Accept" answer it. While an answer runs the dialog
// stays put.
Dialog {
    id: dialog
    objectName: "xmppInvitationDialog"
    // None until the shell asks for the dialog; then the review shown.
    property XmppInvitationReviewState review: null
    readonly property bool answering: review ? review.answering : false
    function show(r) {
        review = r;
        open();
    }
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 360
    modal: true
    padding: 20
    topPadding: 0
    closePolicy: answering ? Popup.NoAutoClose : Popup.CloseOnEscape
    title: review && review.room ? L10n.tr("Room invitation") : L10n.tr("Buddy request")
    // Escape, like "Later", leaves the invitation pending.
    onClosed: if (review)
        review.later()
    Connections {
        target: dialog.review
        function onCloseDialog(result) {
            dialog.close();
        }
    }
    background: Rectangle {
        color: Theme.colors.surface
        radius: 12
        border.color: Theme.colors.border
    }
    header: Text {
        objectName: "invitationTitle"
        text: dialog.title
        textFormat: Text.PlainText
        padding: 20
        font.pixelSize: 18
        font.weight: Font.DemiBold
        color: Theme.colors.textTitle
    }
    contentItem: Body {
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        padding: 16
        spacing: 8
        Button {
            id: acceptButton
            objectName: "acceptInvitation"
            text: L10n.tr("Accept")
            enabled: !dialog.answering
            onClicked: dialog.review.respond(true)
            contentItem: Text {
                text: acceptButton.text
                textFormat: Text.PlainText
                color: Theme.brand.onBrand
                opacity: acceptButton.enabled ? 1 : 0.5
                font.pixelSize: 14
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 96
                implicitHeight: 38
                radius: Theme.buttonRadius
                opacity: acceptButton.enabled ? 1 : 0.5
                color: acceptButton.down ? Theme.brand.strong : Theme.brand.brand
            }
        }
        FlatAction {
            objectName: "declineInvitation"
            text: L10n.tr("Decline")
            onClicked: dialog.review.respond(false)
        }
        FlatAction {
            objectName: "laterInvitation"
            text: L10n.tr("Later")
            onClicked: dialog.close()
        }
    }

    // The texts: their own component, so the ids inside it are not set
    // while the dialog's deferred content is.
    component Body: Flickable {
        implicitHeight: Math.min(body.implicitHeight, 320)
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: body
            width: parent.width
            Text {
                objectName: "invitationMessage"
                width: parent.width
                text: !dialog.review ? "" : dialog.review.room ? L10n.tr("{arg0} invited you to join {arg1}", {
                        "arg0": dialog.review.from,
                        "arg1": dialog.review.jid
                    }) : L10n.tr("{arg0} wants to add you as a buddy", {
                        "arg0": dialog.review.from
                    })
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.textPrimary
                font.pixelSize: 14
            }
            Item {
                width: 1
                height: 8
                visible: account.visible
            }
            Text {
                id: account
                objectName: "invitationAccount"
                width: parent.width
                visible: text !== ""
                text: dialog.review ? dialog.review.account : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.textSecondary
                font.pixelSize: 13
            }
            Item {
                width: 1
                height: 8
                visible: reason.visible
            }
            Text {
                id: reason
                objectName: "invitationReason"
                width: parent.width
                visible: text !== ""
                text: dialog.review ? dialog.review.reason : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.textSecondary
                font.pixelSize: 13
            }
            Item {
                width: 1
                height: 12
                visible: error.visible
            }
            Text {
                id: error
                objectName: "invitationError"
                width: parent.width
                visible: text !== ""
                text: dialog.review ? dialog.review.error : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.scheme.error
                font.pixelSize: 13
            }
            Item {
                width: 1
                height: 12
                visible: dialog.answering
            }
            ProgressBar {
                objectName: "invitationProgress"
                width: parent.width
                visible: dialog.answering
                indeterminate: true
            }
        }
    }

    component FlatAction: Button {
        id: flat
        flat: true
        enabled: !dialog.answering
        contentItem: Text {
            text: flat.text
            textFormat: Text.PlainText
            color: flat.enabled ? Theme.brand.accent : Theme.colors.textSecondary
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitWidth: 80
            implicitHeight: 38
            radius: Theme.buttonRadius
            color: flat.down ? Theme.colors.pressedOverlay : "transparent"
        }
    }
}
