import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.Shell
import Quillon.Theme

// "Call wrap-up" for one queued draft ("/call-outcome"). A tap outside does
// not close it and the back action is refused: only its own actions end it.
// Its texts are the provider flow's and are shown as written.
Rectangle {
    id: page
    objectName: "callOutcomeDialog"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property CallOutcomeDialogState dialog
    Component.onDestruction: dialog.dispose()
    color: Qt.rgba(0, 0, 0, 0.4)
    PointerShield {
    }
    Keys.onBackPressed: function (event) {
        event.accepted = true;
    }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 32)
        height: Math.min(parent.height - 32, header.height + scroller.contentHeight + actions.height + 24)
        radius: 12
        color: Theme.colors.surface
        border.color: Theme.colors.border
        Text {
            id: header
            x: 20
            y: 20
            width: parent.width - 40
            text: "Call wrap-up"
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Theme.colors.textTitle
            height: implicitHeight + 12
        }
        Flickable {
            id: scroller
            x: 20
            y: header.y + header.height
            width: parent.width - 40
            height: card.height - y - actions.height - 4
            contentHeight: form.height
            clip: true
            Column {
                id: form
                width: scroller.width
                spacing: 12
                Text {
                    objectName: "callOutcomeHeading"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: page.dialog.heading
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.colors.textPrimary
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Choose a disposition or add a short note for this call. Both are optional."
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.colors.textSecondary
                }
                ImportProgressBar {
                    objectName: "callOutcomeProgress"
                    width: parent.width
                    visible: page.dialog.loading
                }
                Column {
                    width: parent.width
                    spacing: 4
                    visible: page.dialog.loaded
                    Text {
                        text: "Disposition (optional)"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                    SettingsDropDown {
                        id: disposition
                        objectName: "callOutcomeDisposition"
                        width: parent.width
                        enabled: page.dialog.editable
                        Accessible.name: "Disposition (optional)"
                        // Keyed rows: the key is the option's id, the label in its row.
                        valueRole: "rowKey"
                        model: page.dialog.options
                        displayText: {
                            const row = currentIndex >= 0 && currentIndex < count ? page.dialog.options.get(currentIndex) : null;
                            return row ? row.label : "";
                        }
                        // Again once the options arrive (count), the chosen one may be among them.
                        currentIndex: count > 0 ? Math.max(0, indexOfValue(page.dialog.outcomeId)) : -1
                        onActivated: function (index) {
                            page.dialog.selectOutcome(valueAt(index));
                        }
                        delegate: ItemDelegate {
                            id: option
                            required property string label
                            required property int index
                            width: disposition.width
                            contentItem: Text {
                                text: option.label
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 15
                                color: Theme.colors.textPrimary
                            }
                            highlighted: disposition.highlightedIndex === index
                        }
                    }
                }
                Column {
                    width: parent.width
                    spacing: 4
                    Text {
                        text: "Notes (optional)"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                    TextArea {
                        id: noteField
                        objectName: "callOutcomeNote"
                        width: parent.width
                        enabled: page.dialog.editable
                        text: page.dialog.note
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        color: enabled ? Theme.colors.textPrimary : Theme.colors.textSecondary
                        font.pixelSize: 15
                        readonly property real lineHeight: font.pixelSize * 1.4
                        height: Math.min(Math.max(implicitHeight, lineHeight + topPadding + bottomPadding), 3 * lineHeight + topPadding + bottomPadding)
                        Accessible.name: "Notes (optional)"
                        onTextChanged: {
                            if (length > 2000)
                                remove(2000, length);
                            else if (text !== page.dialog.note)
                                page.dialog.setNote(text);
                        }
                        background: Rectangle {
                            radius: 10
                            color: Theme.colors.subtleFill
                            border.color: noteField.activeFocus ? Theme.brand.accent : Theme.colors.outline
                        }
                    }
                    Text {
                        objectName: "callOutcomeNoteCounter"
                        anchors.right: parent.right
                        text: noteField.length + "/2000"
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.colors.textSecondary
                    }
                }
                Row {
                    width: parent.width
                    spacing: 8
                    visible: page.dialog.error !== ""
                    Text {
                        objectName: "callOutcomeError"
                        width: parent.width - (retryButton.visible ? retryButton.width + 8 : 0)
                        anchors.verticalCenter: parent.verticalCenter
                        wrapMode: Text.Wrap
                        text: page.dialog.error
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: Theme.scheme.error
                    }
                    Button {
                        id: retryButton
                        objectName: "callOutcomeRetry"
                        visible: page.dialog.canRetry
                        text: "Retry"
                        flat: true
                        Accessible.name: text
                        onClicked: page.dialog.load()
                        contentItem: Text {
                            text: retryButton.text
                            textFormat: Text.PlainText
                            color: Theme.brand.accent
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            implicitWidth: 72
                            implicitHeight: 36
                            radius: Theme.buttonRadius
                            color: retryButton.down ? Theme.colors.pressedOverlay : "transparent"
                        }
                    }
                }
            }
        }
        Row {
            id: actions
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            layoutDirection: Qt.RightToLeft
            padding: 16
            spacing: 8
            Button {
                id: saveButton
                objectName: "callOutcomeSave"
                text: page.dialog.saving ? "Saving\u2026" : "Save"
                enabled: page.dialog.canSave
                Accessible.name: text
                readonly property var look: Theme.buttonStyle("brand", enabled, pressed, hovered, visualFocus)
                onClicked: page.dialog.save()
                contentItem: Text {
                    text: saveButton.text
                    textFormat: Text.PlainText
                    color: saveButton.look.foreground
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 90
                    implicitHeight: 38
                    radius: Theme.buttonRadius
                    color: saveButton.look.background
                }
            }
            Button {
                id: skipButton
                objectName: "callOutcomeSkip"
                text: "Skip for now"
                enabled: !page.dialog.saving
                flat: true
                Accessible.name: text
                onClicked: page.dialog.skip()
                contentItem: Text {
                    text: skipButton.text
                    textFormat: Text.PlainText
                    color: skipButton.enabled ? Theme.brand.accent : Theme.colors.textTertiary
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitWidth: 110
                    implicitHeight: 38
                    radius: Theme.buttonRadius
                    color: skipButton.down ? Theme.colors.pressedOverlay : "transparent"
                }
            }
        }
    }
}
