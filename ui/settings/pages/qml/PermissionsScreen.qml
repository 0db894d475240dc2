import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The permissions page: a panel per permission the system reports, an error
// with Retry under them, and a pull that reads the statuses again.
PageScaffold {
    id: page
    objectName: "PermissionsScreen"
    property int pageId: 0
    property var args: ({})
    required property PermissionsScreenState permissions
    readonly property bool loading: permissions.loading
    title: L10n.revision >= 0 ? L10n.tr("Permissions") : ""
    Component.onCompleted: permissions.start()
    Component.onDestruction: permissions.dispose()

    BusyIndicator {
        objectName: "permissionsLoading"
        anchors.centerIn: parent
        visible: page.loading
        running: visible
    }
    Flickable {
        id: list
        objectName: "permissionsList"
        anchors.fill: parent
        visible: !page.loading
        clip: true
        // Always scrollable, so that a pull reads the statuses again.
        contentHeight: Math.max(height + 1, column.height + 32)
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: if (contentY < -64)
            page.permissions.refresh()
        Column {
            id: column
            x: 16
            y: 16
            width: list.width - 32
            spacing: 24
            Repeater {
                model: page.permissions.panels
                delegate: PermissionPanel {
                    width: column.width
                    onRequest: function (name) {
                        page.permissions.request(name);
                    }
                }
            }
            Column {
                objectName: "permissionsError"
                width: column.width
                spacing: 4
                visible: page.permissions.errorKey !== ""
                Text {
                    objectName: "permissionsErrorText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: L10n.revision >= 0 && page.permissions.errorKey !== "" ? L10n.tr(page.permissions.errorKey, {
                            "arg0": L10n.tr(page.permissions.errorArg)
                        }) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.scheme.error
                }
                Button {
                    objectName: "permissionsRetry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    flat: true
                    text: L10n.revision >= 0 ? L10n.tr("Retry") : ""
                    palette.buttonText: Theme.brand.accent
                    palette.windowText: Theme.brand.accent
                    onClicked: page.permissions.refresh()
                }
            }
        }
    }
}
