import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The main page once a user is signed in: the desktop workspace with the
// header, the selected tab's screen and the call bar.
Item {
    id: root
    objectName: "DialerShell"
    // The host makes it for the factory that named this page, so it is
    // there for the page's whole life.
    property DialerShellState shell: shellHost.create()
    readonly property int portalRevision: startup.portalRevision
    onPortalRevisionChanged: shell.setPortalRevision(portalRevision)
    Component.onDestruction: shellHost.release(shell)

    DesktopWorkspace {
        id: workspace
        anchors.fill: parent
        detailNavigator: root.shell.detailPages
        logoUrl: root.shell.themeLogoUrl
        teamEnabled: root.shell.teamEnabled
        messagingEnabled: root.shell.messagingEnabled
        unreadCount: root.shell.attention.unreadCount
        missedCount: root.shell.attention.missedCount
        selectedTab: root.shell.selectedTab
        onSelect: function (id) {
            root.shell.selectTab(id);
        }
        header: Component {
            InfoBar {
                shell: root.shell
            }
        }
        // Two panes: the dial pad's recents in the pane beside it.
        besideList: root.shell.listScreen === "DialerScreen" ? dialerRecents : null
        listScreen: Component {
            Loader {
                readonly property string screenName: root.shell.listScreen
                property string loadedName: ""
                // Each screen is made with its state. Asked again for the
                // screen it shows, the loader keeps it, and its state.
                function load() {
                    if (screenName === loadedName)
                        return;
                    loadedName = screenName;
                    const shell = root.shell;
                    if (screenName === "DialerScreen")
                        setSource("DialerScreen.qml", {
                                "dialer": shell.makeDialerState(),
                                "makeRecents": function () {
                                    return shell.makeRecentsState(true);
                                }
                            });
                    else if (screenName === "RecentsScreen")
                        setSource("RecentsScreen.qml", {
                                "recents": shell.makeRecentsState(false)
                            });
                    else if (screenName === "ContactsScreen")
                        setSource("ContactsScreen.qml", {
                                "contacts": shell.makeContactsState()
                            });
                    else if (screenName === "SettingsScreen")
                        setSource("SettingsScreen.qml", {
                                "settings": shell.makeSettingsState()
                            });
                    else if (screenName === "MessagesScreen")
                        setSource("MessagesScreen.qml", {
                                "messages": shell.makeMessagesState(),
                                "unifiedState": function () {
                                    return shell.makeByoMessagesState();
                                }
                            });
                    else if (screenName === "TeamScreen")
                        setSource("TeamScreen.qml", {
                                "team": shell.makeTeamState()
                            });
                    else
                        source = "PlaceholderScreen.qml";
                }
                onScreenNameChanged: load()
                Component.onCompleted: load()
                onLoaded: if (String(source).endsWith("PlaceholderScreen.qml"))
                    item.title = loadedName === "CustomTabScreen" ? root.shell.customTabTitle : loadedName
            }
        }
        footer: Component {
            Column {
                width: parent ? parent.width : 0
                // The update notice, above the call bar: an empty box unless an update is offered.
                WindowsUpdateNotice {
                    width: parent.width
                    height: implicitHeight
                    noticeState: root.shell.makeUpdateNoticeState()
                }
                CallDestinationBar {
                    width: parent.width
                    visible: root.shell.callBar === "destination"
                    forward: root.shell.destinationForward
                    onCancel: function () {
                        root.shell.cancelDestination();
                    }
                }
                BackToCallBar {
                    width: parent.width
                    visible: root.shell.callBar === "backToCall"
                    onTap: function () {
                        root.shell.backToCall();
                    }
                }
            }
        }
    }

    Component {
        id: dialerRecents
        RecentsScreen {
            recents: root.shell.makeRecentsState(true)
        }
    }

    VoicemailDialog {
        id: voicemailDialog
        onAnswered: function (call) {
            root.shell.voicemailAnswered(call);
        }
    }
    XmppInvitationDialog {
        id: invitationDialog
    }
    Connections {
        target: root.shell
        function onVoicemailDialogRequested(newCount, oldCount) {
            voicemailDialog.show(newCount, oldCount);
        }
        function onXmppInvitationDialogRequested(review) {
            invitationDialog.show(review);
        }
    }
    SnackBarHost {
        messenger: snackBarMessenger
        z: 2000
    }
}
