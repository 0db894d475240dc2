import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// Picks the other party of a new SMS or IM conversation; pops with the
// recipient (address, name, profileId, xmpp, lineLabel). The shell makes
// its state as the route is pushed, from the route's args: kind.
Rectangle {
    id: page
    objectName: "MessageRecipientScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property MessageRecipientScreenState picker
    readonly property bool sms: picker.tab === "SMS"
    color: Theme.colors.background
    Connections {
        target: page.picker
        function onChosen(recipient) {
            if (page.navigator)
                page.navigator.pop(recipient);
        }
    }
    Column {
        id: head
        width: parent.width
        spacing: 8
        Row {
            height: 56
            spacing: 8
            x: 4
            AccessibleAction {
                width: 40
                height: 40
                anchors.verticalCenter: parent.verticalCenter
                visible: page.navigator !== null
                label: "Back"
                onTap: function () {
                    page.navigator.pop();
                }
                Icon {
                    anchors.centerIn: parent
                    name: "arrow_back"
                    color: Theme.colors.icon
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.tr("Select recipient")
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.colors.textTitle
            }
        }
        Column {
            visible: page.sms
            x: 12
            width: page.width - 24
            spacing: 4
            Text {
                text: L10n.tr("From")
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.textSecondary
            }
            ComboBox {
                id: lineBox
                objectName: "smsLine"
                width: parent.width
                enabled: !page.picker.busy
                model: page.picker.lines
                displayText: currentIndex < 0 ? L10n.tr("Choose a line") : page.picker.selectedLineLabel
                delegate: ItemDelegate {
                    required property string label
                    required property int index
                    width: lineBox.width
                    text: label
                    highlighted: lineBox.highlightedIndex === index
                }
                background: Rectangle {
                    radius: 6
                    color: Theme.colors.surface
                    border.color: Theme.colors.outline
                }
                contentItem: Text {
                    leftPadding: 12
                    text: lineBox.displayText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    color: Theme.colors.textPrimary
                }
                currentIndex: page.picker.selectedLineIndex
                onActivated: function (i) {
                    page.picker.selectLine(page.picker.lines.get(i).profileId);
                }
            }
            Text {
                text: L10n.tr("To")
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.textSecondary
            }
            Row {
                width: parent.width
                TextField {
                    id: number
                    objectName: "sms-recipient-number"
                    width: parent.width - 44
                    placeholderText: L10n.tr("Phone number")
                    placeholderTextColor: Theme.colors.textTertiary
                    color: Theme.colors.textPrimary
                    inputMethodHints: Qt.ImhDialableCharactersOnly
                    background: Rectangle {
                        radius: 6
                        color: Theme.colors.surface
                        border.color: Theme.colors.outline
                    }
                    onTextEdited: page.picker.numberEdited()
                    onAccepted: page.picker.submitNumber(text)
                }
                AccessibleAction {
                    width: 40
                    height: 40
                    enabled: !page.picker.loading && !page.picker.busy && page.picker.selectedLine !== undefined
                    label: "Next"
                    onTap: function () {
                        page.picker.submitNumber(number.text);
                    }
                    Icon {
                        anchors.centerIn: parent
                        name: "arrow_forward"
                        color: parent.enabled ? Theme.colors.icon : Theme.colors.iconDisabled
                    }
                }
            }
            Text {
                visible: text !== ""
                text: L10n.tr(page.picker.numberError)
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.status.danger
            }
        }
        TextField {
            x: 12
            width: page.width - 24
            placeholderText: L10n.tr("Search")
            placeholderTextColor: Theme.colors.textTertiary
            color: Theme.colors.textPrimary
            background: Rectangle {
                radius: 6
                color: Theme.colors.surface
                border.color: Theme.colors.outline
            }
            onTextEdited: page.picker.setQuery(text)
        }
        Row {
            x: 12
            spacing: 8
            Repeater {
                model: page.picker.tabs
                AppFilterTab {
                    required property string rowKey
                    text: rowKey
                    isSelected: page.picker.tab === rowKey
                    onSelect: function () {
                        page.picker.selectTab(rowKey);
                    }
                }
            }
        }
        ProgressBar {
            width: page.width
            visible: page.picker.loading
            indeterminate: true
        }
        Text {
            x: 12
            width: page.width - 24
            visible: text !== ""
            text: L10n.tr(page.picker.error)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.status.danger
        }
        Button {
            x: 12
            visible: page.picker.askContacts
            flat: true
            text: L10n.tr("Allow phone contacts")
            onClicked: page.picker.allowContacts()
        }
    }
    ListView {
        id: list
        objectName: "recipientRows"
        anchors.top: head.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        model: page.picker.rows
        header: Text {
            x: 16
            visible: !page.picker.loading && list.count === 0
            height: visible ? 40 : 0
            text: L10n.tr(page.sms ? "No contacts" : "No buddies")
            textFormat: Text.PlainText
            color: Theme.colors.textSecondary
        }
        delegate: AccessibleAction {
            id: recipient
            required property string rowKey
            required property string name
            // A contact's number on the SMS tab, a buddy's address,
            // photo and title on the IM tab.
            required property string number
            required property string address
            required property string photo
            required property string title
            objectName: "recipientRow"
            width: list.width
            height: 60
            enabled: !page.sms || (!page.picker.busy && page.picker.selectedLine !== undefined)
            label: title || name
            onTap: function () {
                if (page.sms)
                    page.picker.chooseSms(recipient.rowKey);
                else
                    page.picker.chooseBuddy(recipient.rowKey);
            }
            Row {
                x: 16
                spacing: 12
                anchors.verticalCenter: parent.verticalCenter
                ContactAvatar {
                    objectName: "recipientAvatar"
                    name: recipient.name
                    number: recipient.number || recipient.address
                    radius: 20
                    image: recipient.photo
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        text: recipient.title || recipient.name
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: Theme.colors.textPrimary
                    }
                    Text {
                        text: recipient.number || recipient.address

                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                }
            }
        }
    }
}
