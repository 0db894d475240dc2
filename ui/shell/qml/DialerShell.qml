import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The main page once a user is signed in: the desktop workspace with the
// header, the selected tab's screen and the call bar.
Item {
    id: root
    objectName: "DialerShell"
    property QtObject shell: shellHost.create()
    readonly property int portalRevision: startup.portalRevision
    onPortalRevisionChanged: if (shell) shell.setPortalRevision(portalRevision)
    Component.onDestruction: shellHost.release(shell)

    DesktopWorkspace {
        id: workspace
        anchors.fill: parent
        detailNavigator: root.shell ? root.shell.detailPages : null
        logoUrl: root.shell ? root.shell.themeLogoUrl : ""
        teamEnabled: root.shell ? root.shell.teamEnabled : false
        messagingEnabled: root.shell ? root.shell.messagingEnabled : false
        unreadCount: root.shell ? root.shell.attention.unreadCount : 0
        missedCount: root.shell ? root.shell.attention.missedCount : 0
        selectedTab: root.shell ? root.shell.selectedTab : 0
        onSelect: function(id) { root.shell.selectTab(id) }
        header: Component { InfoBar { shell: root.shell } }
        // Two panes: the dial pad's recents in the pane beside it.
        besideList: root.shell && root.shell.listScreen === "DialerScreen" ? dialerRecents : null
        listScreen: Component {
            Loader {
                readonly property string screenName: root.shell ? root.shell.listScreen : ""
                // A screen that requires its state is given it as it is made.
                function load() {
                    if (screenName === "DialerScreen") setSource("DialerScreen.qml", { dialer: root.shell.makeDialerState() })
                    else if (screenName === "RecentsScreen") setSource("RecentsScreen.qml", { recents: root.shell.makeRecentsState(false) })
                    else source = !root.shell ? ""
                                  : screenName === "SettingsScreen" ? "SettingsScreen.qml"
                                  : screenName === "ContactsScreen" ? "ContactsScreen.qml"
                                  : screenName === "MessagesScreen" ? "MessagesScreen.qml"
                                  : screenName === "TeamScreen" ? "TeamScreen.qml"
                                  : "PlaceholderScreen.qml"
                }
                onScreenNameChanged: load()
                Component.onCompleted: load()
                onLoaded: {
                    if (root.shell.listScreen === "DialerScreen")
                        item.makeRecents = function() { return root.shell.makeRecentsState(true) }
                    else if (root.shell.listScreen === "ContactsScreen") item.contacts = root.shell.makeContactsState()
                    else if (root.shell.listScreen === "SettingsScreen") item.settings = root.shell.makeSettingsState()
                    else if (root.shell.listScreen === "MessagesScreen") {
                        item.unifiedState = function() { return root.shell.makeByoMessagesState() }
                        item.messages = root.shell.makeMessagesState()
                    }
                    else if (root.shell.listScreen === "TeamScreen") item.team = root.shell.makeTeamState()
                    else if (root.shell.listScreen !== "RecentsScreen") item.title = root.shell.listScreen === "CustomTabScreen" ? root.shell.customTabTitle : root.shell.listScreen
                }
            }
        }
        footer: Component {
            Column {
                width: parent ? parent.width : 0
                // The update notice, above the call bar: an empty box unless an update is offered.
                WindowsUpdateNotice {
                    width: parent.width
                    height: implicitHeight
                    noticeState: root.shell ? root.shell.makeUpdateNoticeState() : null
                }
                CallDestinationBar {
                    width: parent.width
                    visible: root.shell && root.shell.callBar === "destination"
                    forward: root.shell ? root.shell.destinationForward : false
                    onCancel: function() { root.shell.cancelDestination() }
                }
                BackToCallBar {
                    width: parent.width
                    visible: root.shell && root.shell.callBar === "backToCall"
                    onTap: function() { root.shell.backToCall() }
                }
            }
        }
    }

    Component {
        id: dialerRecents
        RecentsScreen { recents: root.shell.makeRecentsState(true) }
    }

    VoicemailDialog {
        id: voicemailDialog
        onAnswered: function(call) { root.shell.voicemailAnswered(call) }
    }
    XmppInvitationDialog { id: invitationDialog }
    Connections {
        target: root.shell
        function onVoicemailDialogRequested(newCount, oldCount) { voicemailDialog.show(newCount, oldCount) }
        function onXmppInvitationDialogRequested(review) { invitationDialog.show(review) }
    }
    SnackBarHost { messenger: snackBarMessenger; z: 2000 }
}
