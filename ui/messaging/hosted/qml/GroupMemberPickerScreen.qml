import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// Choosing team members: for a new group (members, then its name) or to
// add to a group. `screen` holds every rule.
Rectangle {
    id: page
    objectName: "GroupMemberPickerScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    // Its state (GroupMemberPickerState), given as the page is made; untyped, since
    // the pickers' tests hand in stand-ins through `args` instead.
    property var screen: args && args.screen ? args.screen : null
    readonly property bool naming: screen ? screen.naming : false
    readonly property bool busy: screen ? screen.busy : false
    color: Theme.colors.background
    onScreenChanged: if (screen)
        screen.start()
    Component.onCompleted: if (screen)
        screen.start()
    Connections {
        target: page.screen
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
        }
    }
    onNamingChanged: {
        // Qt.callLater through a local: the linter takes it for a property.
        const later = Qt.callLater;
        if (naming)
            later(function () {
                    nameField.forceActiveFocus();
                });
    }

    HostedPageBar {
        id: bar
        navigator: page.navigator
        title: page.screen ? L10n.tr(page.screen.title) : ""
        backEnabled: !page.busy
        onBack: function () {
            if (page.screen.mayClose())
                page.navigator.pop();
        }
    }

    // The member step.
    Item {
        id: members
        visible: !page.naming
        anchors {
            top: bar.bottom
            left: parent.left
            right: parent.right
            bottom: foot.top
        }
        SearchField {
            id: search
            objectName: "pickerSearch"
            x: 12
            y: 12
            width: parent.width - 24
            placeholderText: L10n.tr("Search team members")
            onSearch: function (text) {
                page.screen.setQuery(text);
            }
        }
        Item {
            anchors {
                top: search.bottom
                topMargin: 8
                left: parent.left
                right: parent.right
                bottom: parent.bottom
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: page.screen && page.screen.listState === "loading"
                running: visible
            }
            ErrorState {
                objectName: "pickerError"
                anchors.centerIn: parent
                visible: page.screen ? page.screen.listState === "error" : false
                message: "Unable to load team members"
                onRetry: function () {
                    page.screen.retry();
                }
            }
            EmptyState {
                anchors.centerIn: parent
                visible: page.screen ? page.screen.listState === "list" && page.screen.members.count === 0 : false
                icon: "group"
                message: "No team members"
            }
            ListView {
                id: list
                objectName: "pickerMembers"
                anchors.fill: parent
                clip: true
                model: page.screen && page.screen.listState === "list" ? page.screen.members : null
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    objectName: "pickerMember"
                    width: list.width
                    height: 64
                    color: tap.pressed ? Theme.colors.subtleFill : "transparent"
                    TapHandler {
                        id: tap
                        onTapped: page.screen.toggle(row.modelData.extensionId)
                    }
                    ChatMemberAvatar {
                        id: avatar
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        member: row.modelData
                    }
                    Column {
                        anchors {
                            left: avatar.right
                            leftMargin: 12
                            right: check.left
                            rightMargin: 8
                            verticalCenter: parent.verticalCenter
                        }
                        Text {
                            width: parent.width
                            text: row.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 16
                            color: Theme.colors.textPrimary
                        }
                        Text {
                            width: parent.width
                            text: L10n.tr("{arg0} · {arg1}", {
                                    "arg0": row.modelData.extension,
                                    "arg1": L10n.tr(row.modelData.availabilityText)
                                })
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: Theme.colors.textSecondary
                        }
                    }
                    AppCheckbox {
                        id: check
                        objectName: "pickerCheck"
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        value: row.modelData.selected === true
                        onChange: function () {
                            page.screen.toggle(row.modelData.extensionId);
                        }
                    }
                }
            }
        }
    }

    // The naming step.
    Column {
        visible: page.naming
        anchors {
            top: bar.bottom
            topMargin: 16
            left: parent.left
            leftMargin: 16
            right: parent.right
            rightMargin: 16
        }
        spacing: 12
        Button {
            objectName: "editMembers"
            visible: !bar.backShown
            flat: true
            enabled: !page.busy
            text: L10n.tr("Edit members")
            onClicked: page.screen.backToMembers()
        }
        Text {
            text: L10n.tr("Group name")
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.colors.textSecondary
        }
        TextField {
            id: nameField
            objectName: "groupNameField"
            width: parent.width
            enabled: !page.busy
            maximumLength: 200
            placeholderText: L10n.tr("Enter a group chat name")
            placeholderTextColor: Theme.colors.inputLabel
            color: Theme.colors.textPrimary
            background: Rectangle {
                implicitHeight: 40
                radius: 10
                color: Theme.colors.subtleFill
                border.color: nameField.activeFocus ? Theme.brand.accent : Theme.colors.outline
            }
            onTextEdited: page.screen.setName(text)
            // Submitting the name creates the group, as "Create group" does.
            onAccepted: if (page.screen && page.screen.naming)
                page.screen.main()
        }
        Text {
            anchors.right: parent.right
            text: nameField.length + "/200"
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.colors.textSecondary
        }
    }

    Rectangle {
        id: foot
        anchors.bottom: parent.bottom
        width: parent.width
        height: 72
        color: Theme.colors.background
        Button {
            id: mainButton
            objectName: "pickerMain"
            anchors.centerIn: parent
            width: parent.width - 32
            height: 48
            enabled: page.screen ? page.screen.mainEnabled : false
            onClicked: page.screen.main()
            background: Rectangle {
                radius: 10
                color: mainButton.enabled ? Theme.brand.brand : Theme.colors.subtleFill
            }
            contentItem: Item {
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    visible: page.busy
                    running: visible
                }
                Text {
                    anchors.centerIn: parent
                    visible: !page.busy
                    text: page.screen ? L10n.tr(page.screen.mainLabel) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: mainButton.enabled ? Theme.brand.onBrand : Theme.colors.textSecondary
                }
            }
        }
    }
}
