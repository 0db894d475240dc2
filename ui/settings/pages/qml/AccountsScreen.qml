import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The SIP accounts with their registration state and the dial-out choice,
// the XMPP accounts, and adding an account. `screen` holds every rule.
Rectangle {
    id: page
    objectName: "AccountsScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property AccountsScreenState screen
    readonly property bool loaded: screen.loaded
    readonly property KeyedListModel accountRows: screen.accountRows
    readonly property KeyedListModel xmppRows: screen.xmppRows
    color: Theme.colors.background

    // A page closed at once has lost its state by the time this runs.
    // (Qt.callLater through a local: the linter takes it for no function.)
    Component.onCompleted: {
        const later = Qt.callLater;
        later(function () {
                if (page.screen)
                    page.screen.start();
            });
    }
    Component.onDestruction: screen.dispose()
    Connections {
        target: page.screen
        function onFlagsChanged() {
            if (page.screen.addSheetOpen && !addSheet.opened)
                addSheet.open();
            else if (!page.screen.addSheetOpen && addSheet.opened)
                addSheet.close();
        }
    }
    // A page on top hides this one: its XMPP poll rests meanwhile. As the
    // app closes, the shell and the states it made go before its pages.
    onVisibleChanged: if (screen)
        screen.covered = !visible

    PageScaffold {
        anchors.fill: parent
        title: L10n.revision >= 0 ? L10n.tr("Accounts") : ""
        navigator: page.navigator
        action: Component {
            Button {
                id: addButton
                objectName: "addAccount"
                flat: true
                enabled: !page.screen.adding
                text: L10n.revision >= 0 ? L10n.tr("Add account") : ""
                palette.windowText: Theme.brand.accent
                Accessible.name: text
                ToolTip.visible: hovered
                ToolTip.text: L10n.revision >= 0 ? L10n.tr("Add") : ""
                contentItem: Row {
                    spacing: 6
                    Icon {
                        name: "add"
                        size: 20
                        color: addButton.enabled ? Theme.brand.accent : Theme.colors.iconDisabled
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        text: addButton.text
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: addButton.enabled ? Theme.brand.accent : Theme.colors.iconDisabled
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                onClicked: page.screen.add()
            }
        }

        Flickable {
            id: flick
            anchors.fill: parent
            contentHeight: body.height + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: body
                x: 16
                width: flick.width - 32
                spacing: 8
                BusyIndicator {
                    objectName: "accountsLoading"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !page.loaded
                    running: visible
                }
                EmptySettingsState {
                    objectName: "noSipAccounts"
                    visible: page.loaded && page.accountRows.count === 0
                    icon: "person_off"
                    text: L10n.revision >= 0 ? L10n.tr("No SIP accounts") : ""
                    topPadding: 24
                }
                Column {
                    id: sipSection
                    visible: page.loaded && page.accountRows.count > 0
                    width: parent.width
                    spacing: 4
                    Text {
                        text: L10n.revision >= 0 ? L10n.tr("Dial-out account") : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                    SettingsDropDown {
                        id: dialOut
                        objectName: page.screen.dialOutKey
                        width: parent.width
                        model: page.screen.dialOutItems
                        textRole: "text"
                        valueRole: "id"
                        enabled: !page.screen.changingAccount
                        currentIndex: page.screen.dialOutIndex
                        displayText: currentIndex < 0 ? (L10n.revision >= 0 ? L10n.tr("Select account") : "") : currentText
                        Accessible.name: L10n.revision >= 0 ? L10n.tr("Dial-out account") : ""
                        delegate: ItemDelegate {
                            id: dialOutItem
                            // Its fields (id, text, enabled) are names the item has itself.
                            required property var model
                            required property int index
                            objectName: "dial-out-item-" + model.id
                            width: dialOut.width
                            enabled: model.enabled
                            highlighted: dialOut.highlightedIndex === index
                            contentItem: Text {
                                text: dialOutItem.model.text
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 15
                                color: enabled ? Theme.colors.textPrimary : Theme.colors.textSecondary
                            }
                        }
                        onActivated: function (index) {
                            const item = model.get(index);
                            // The shown value follows the state, whatever the choice did.
                            currentIndex = Qt.binding(function () {
                                    return page.screen.dialOutIndex;
                                });
                            if (item.id !== undefined)
                                page.screen.chooseDialOut(item.id);
                        }
                    }
                    Text {
                        objectName: "dialOutHelper"
                        visible: text !== ""
                        text: page.screen.dialOutHelper
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.colors.textSecondary
                    }
                    Item {
                        width: 1
                        height: 4
                    }
                    Repeater {
                        model: page.accountRows
                        AccessibleAction {
                            id: accountRow
                            required property string key
                            required property string title
                            required property string subtitle
                            required property string statusLabel
                            required property int statusCode
                            // For the account's `id`, which cannot name a property.
                            required property var model
                            objectName: key
                            width: sipSection.width
                            height: Math.max(Theme.sizes.listRowHeight || 72, texts.implicitHeight + 16)
                            label: title
                            enabled: !page.screen.changingAccount
                            onTap: function () {
                                page.screen.openAccount(accountRow.model.id);
                            }
                            HoverHandler {
                                id: rowHover
                            }
                            Rectangle {
                                x: -16
                                width: parent.width + 32
                                height: parent.height
                                color: rowHover.hovered && accountRow.enabled ? Theme.colors.hoverOverlay : "transparent"
                            }
                            ContactAvatar {
                                id: avatar
                                radius: 25
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Column {
                                id: texts
                                anchors.left: avatar.right
                                anchors.leftMargin: 12
                                anchors.right: chevron.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                Text {
                                    width: parent.width
                                    text: accountRow.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                    color: Theme.colors.textPrimary
                                }
                                Text {
                                    width: parent.width
                                    text: accountRow.subtitle
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 13
                                    color: Theme.colors.textSecondary
                                }
                                SipRegistrationStatus {
                                    objectName: accountRow.key + "-status"
                                    stateLabel: accountRow.statusLabel
                                    code: accountRow.statusCode
                                }
                            }
                            Icon {
                                id: chevron
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                name: "chevron_right"
                                color: Theme.colors.textSecondary
                            }
                        }
                    }
                }
                Column {
                    id: xmppSection
                    visible: page.xmppRows.count > 0
                    width: parent.width
                    spacing: 4
                    topPadding: 12
                    // Shown as written: the name of the protocol.
                    Text {
                        text: "XMPP"
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.brand.accent
                    }
                    Repeater {
                        model: page.xmppRows
                        AccessibleAction {
                            id: xmppRow
                            required property string key
                            required property string title
                            required property string subtitle
                            // For the account's id, state and enabled, which are the item's own names.
                            required property var model
                            objectName: key
                            width: xmppSection.width
                            height: Math.max(56, xmppTexts.implicitHeight + 16)
                            label: title
                            onTap: function () {
                                page.screen.openXmppAccount(xmppRow.model.id);
                            }
                            Icon {
                                id: xmppIcon
                                objectName: xmppRow.key + "-icon"
                                anchors.verticalCenter: parent.verticalCenter
                                name: "chat"
                                color: Theme.xmppConnectionColor(xmppRow.model.state || "", xmppRow.model.enabled)
                            }
                            Column {
                                id: xmppTexts
                                anchors.left: xmppIcon.right
                                anchors.leftMargin: 16
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 2
                                Text {
                                    width: parent.width
                                    text: xmppRow.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 15
                                    color: Theme.colors.textPrimary
                                }
                                Text {
                                    width: parent.width
                                    text: xmppRow.subtitle
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 13
                                    color: Theme.colors.textSecondary
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The add sheet: a setup link, or an XMPP account where XMPP is on.
    Popup {
        id: addSheet
        objectName: "addSheet"
        parent: page
        width: page.width
        // From the content's height: the placed height is squeezed while
        // the sheet would reach past the window, so it cannot place itself.
        height: implicitHeight
        x: 0
        y: page.height - implicitHeight
        modal: true
        padding: 8
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: if (page.screen.addSheetOpen)
            page.screen.answerAddSheet("")
        background: Rectangle {
            color: Theme.colors.surface
            radius: 16
        }
        // In the sheet's content, not as its contentItem: the ids within
        // would make that deferred property immediate.
        Column {
            width: parent.width
            spacing: 4
            AccessibleAction {
                objectName: "addSetupLink"
                width: parent.width
                height: 64
                label: "Use setup link"
                onTap: function () {
                    page.screen.answerAddSheet("QR");
                }
                Icon {
                    id: linkIcon
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "qr_code"
                    color: Theme.brand.brand
                }
                Column {
                    anchors.left: linkIcon.right
                    anchors.leftMargin: 16
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        text: L10n.revision >= 0 ? L10n.tr("Use setup link") : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        color: Theme.colors.textPrimary
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: L10n.revision >= 0 ? L10n.tr("Use the setup link from your service provider.") : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                }
            }
            AccessibleAction {
                objectName: "addXmpp"
                visible: page.screen.addSheetXmpp
                width: parent.width
                height: visible ? 56 : 0
                label: "XMPP"
                onTap: function () {
                    page.screen.answerAddSheet("XMPP");
                }
                Icon {
                    id: xmppAddIcon
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chat"
                    color: Theme.colors.icon
                }
                Text {
                    anchors.left: xmppAddIcon.right
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: "XMPP"
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    color: Theme.colors.textPrimary
                }
            }
        }
    }
}
