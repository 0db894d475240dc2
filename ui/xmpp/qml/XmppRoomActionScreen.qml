import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// "New Room": pick a usable XMPP account, then create a room or join one.
// It takes no args; the shell makes its state as the route is pushed.
Rectangle {
    id: page
    objectName: "XmppRoomActionScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property XmppRoomActionState entry
    readonly property bool loaded: entry.loaded
    readonly property string error: entry.error
    color: Theme.colors.background
    Component.onCompleted: entry.load()

    // A row with an icon, a title and an optional subtitle.
    component ActionRow: Rectangle {
        id: row
        property string icon: ""
        property string title: ""
        property string subtitle: ""
        property var onTap: null
        width: parent ? parent.width : 0
        height: subtitle !== "" ? 64 : 52
        color: tap.pressed && enabled ? Theme.colors.pressedOverlay : "transparent"
        opacity: enabled ? 1 : 0.45
        Accessible.role: Accessible.Button
        Accessible.name: title
        Icon {
            id: lead
            anchors {
                left: parent.left
                leftMargin: 16
                verticalCenter: parent.verticalCenter
            }
            name: row.icon
            color: Theme.colors.icon
        }
        Column {
            anchors {
                left: lead.right
                leftMargin: 16
                right: parent.right
                rightMargin: 16
                verticalCenter: parent.verticalCenter
            }
            Text {
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 15
                color: Theme.colors.textPrimary
            }
            Text {
                width: parent.width
                visible: row.subtitle !== ""
                text: row.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                color: Theme.colors.textSecondary
            }
        }
        // The press is the row's own: a passive grab lets it go on to the
        // keypad of the tab below the page.
        TapHandler {
            id: tap
            enabled: row.enabled
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: {
                // The callback through a local: the linter takes it for a value.
                const tapped = row.onTap;
                if (typeof tapped === "function")
                    tapped();
            }
        }
    }

    Item {
        id: bar
        width: parent.width
        height: 56
        AccessibleAction {
            id: back
            x: 4
            width: 40
            height: 40
            anchors.verticalCenter: parent.verticalCenter
            visible: page.navigator !== null && (typeof desktopNavigation === "undefined" || !desktopNavigation || desktopNavigation.showBackButton)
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
            objectName: "newRoomTitle"
            anchors {
                left: back.visible ? back.right : parent.left
                leftMargin: back.visible ? 8 : 16
                verticalCenter: parent.verticalCenter
            }
            text: L10n.tr("New Room")
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Theme.colors.textTitle
        }
        LoadErrorStatus {
            anchors {
                right: parent.right
                rightMargin: 8
                verticalCenter: parent.verticalCenter
            }
            error: page.error
            show: page.loaded
            onRetry: function () {
                page.entry.load();
            }
        }
    }
    ProgressBar {
        objectName: "newRoomProgress"
        anchors.top: bar.bottom
        width: parent.width
        visible: !page.loaded && page.error === ""
        indeterminate: true
    }
    ErrorState {
        objectName: "newRoomError"
        anchors.centerIn: parent
        visible: !page.loaded && page.error !== ""
        message: L10n.revision >= 0 ? L10n.tr(page.error) : ""
        onRetry: function () {
            page.entry.load();
        }
    }
    Column {
        anchors {
            top: bar.bottom
            topMargin: 8
            left: parent.left
            right: parent.right
        }
        visible: page.loaded
        ActionRow {
            objectName: "addXmppAccount"
            visible: page.entry.noAccount
            icon: "person_add"
            title: L10n.tr("Add an XMPP account to use rooms")
            onTap: function () {
                page.entry.addAccount();
            }
        }
        ComboBox {
            id: accountPicker
            objectName: "roomAccountPicker"
            x: 16
            width: parent.width - 32
            visible: page.entry.accountPicker
            model: page.entry.accounts
            Accessible.name: "XMPP"
            currentIndex: page.entry.selectedIndex
            displayText: page.entry.selectedName
            delegate: ItemDelegate {
                required property string name
                required property int index
                width: ListView.view ? ListView.view.width : implicitWidth
                text: name
                font.weight: accountPicker.currentIndex === index ? Font.DemiBold : Font.Normal
                highlighted: accountPicker.highlightedIndex === index
                hoverEnabled: accountPicker.hoverEnabled
            }
            onActivated: function (index) {
                page.entry.select(page.entry.accounts.get(index).id);
            }
            implicitHeight: 52
            indicator: Icon {
                x: accountPicker.width - width - 8
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow_drop_down"
                color: Theme.colors.icon
            }
            contentItem: Column {
                leftPadding: 12
                rightPadding: 40
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                // The protocol's name, as it is.
                Text {
                    text: "XMPP"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.colors.textSecondary
                }
                Text {
                    width: accountPicker.width - 52
                    text: accountPicker.displayText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    color: Theme.colors.textPrimary
                }
            }
            background: Rectangle {
                radius: 10
                color: Theme.colors.subtleFill
                border.color: accountPicker.visualFocus ? Theme.brand.accent : Theme.colors.outline
                border.width: accountPicker.visualFocus ? 2 : 1
            }
        }
        Item {
            width: 1
            height: 8
            visible: accountPicker.visible
        }
        ActionRow {
            objectName: "createRoom"
            enabled: page.entry.canAct
            icon: "add_circle_outline"
            title: L10n.tr("Create room")
            onTap: function () {
                page.entry.createRoom();
            }
        }
        ActionRow {
            objectName: "browseRooms"
            enabled: page.entry.canAct
            icon: "groups"
            title: L10n.tr("Join room")
            subtitle: L10n.tr("Browse rooms and invitations")
            onTap: function () {
                page.entry.joinRoom();
            }
        }
    }
}
