import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The Settings tab: one row per settings page, then Reset, which asks in a
// dialog, and Exit. The rows and what they open are the state's.
PageScaffold {
    id: screen
    objectName: "SettingsScreen"
    required property SettingsScreenState settings
    title: L10n.revision >= 0 ? L10n.tr("Settings") : ""
    Component.onDestruction: settings.dispose()

    ResetDialog {
        id: resetDialog
    }
    Connections {
        target: screen.settings
        function onResetRequested() {
            resetDialog.show();
        }
    }

    ListView {
        objectName: "settingsList"
        anchors.fill: parent
        clip: true
        model: screen.settings.rows
        delegate: NavigationRow {
            id: row
            required property string key
            required chevron
            // The row's own `label` is its accessible name: the field is read from the model.
            required property var model
            objectName: "settingsRow-" + key
            width: ListView.view.width
            title: L10n.revision >= 0 ? L10n.tr(model.label) : ""
            // Exit waits for the native side; meanwhile its row takes no second tap.
            enabled: key !== "exit" || !screen.settings.exiting
            onOpen: function () {
                screen.settings.open(row.key);
            }
        }
    }
}
