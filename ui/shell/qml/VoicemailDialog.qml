import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// Asks before calling voicemail; "Dismiss" and a dismissal place no call.
Dialog {
    id: dialog
    objectName: "voicemailDialog"
    property int newCount: 0
    property int oldCount: 0
    property bool answeredOnce: false
    signal answered(bool call)
    function show(n, o) { newCount = n; oldCount = o; answeredOnce = false; open() }
    function answer(call) { if (!answeredOnce) { answeredOnce = true; close(); answered(call) } }
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 320
    modal: true
    padding: 20
    topPadding: 0
    title: L10n.tr("Voicemail")
    onClosed: answer(false)
    background: Rectangle { color: Theme.colors.surface; radius: 12; border.color: Theme.colors.border }
    header: Text {
        text: dialog.title
        textFormat: Text.PlainText
        padding: 20
        font.pixelSize: 18; font.weight: Font.DemiBold
        color: Theme.colors.textTitle
    }
    contentItem: Column {
        spacing: 6
        Text { objectName: "newMessages"; text: L10n.tr("New messages: {arg0}", { arg0: String(dialog.newCount) }); textFormat: Text.PlainText; color: Theme.colors.textPrimary; font.pixelSize: 14 }
        Text { objectName: "savedMessages"; text: L10n.tr("Saved messages: {arg0}", { arg0: String(dialog.oldCount) }); textFormat: Text.PlainText; color: Theme.colors.textSecondary; font.pixelSize: 14 }
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        padding: 16
        spacing: 8
        Button {
            id: callButton
            objectName: "callVoicemail"
            text: L10n.tr("Call voicemail")
            onClicked: dialog.answer(true)
            contentItem: Text { text: callButton.text; textFormat: Text.PlainText; color: Theme.brand.onBrand; font.pixelSize: 14; font.weight: Font.DemiBold; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
            background: Rectangle { implicitWidth: 120; implicitHeight: 38; radius: Theme.buttonRadius; color: callButton.down ? Theme.brand.strong : Theme.brand.brand }
        }
        Button {
            id: dismissButton
            objectName: "dismissVoicemail"
            text: L10n.tr("Dismiss")
            flat: true
            onClicked: dialog.answer(false)
            contentItem: Text { text: dismissButton.text; textFormat: Text.PlainText; color: Theme.brand.accent; font.pixelSize: 14; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
            background: Rectangle { implicitWidth: 90; implicitHeight: 38; radius: Theme.buttonRadius; color: dismissButton.down ? Theme.colors.pressedOverlay : "transparent" }
        }
    }
}
