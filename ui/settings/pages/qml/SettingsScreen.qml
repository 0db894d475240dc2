import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The Settings tab: one row per settings page, then Reset, which asks in a
// dialog, and Exit. The rows and what they open are the state's.
PageScaffold {
    id: screen
    objectName: "SettingsScreen"
    property QtObject settings: null
    title: L10n.revision >= 0 ? L10n.tr("Settings") : ""
    Component.onDestruction: if (settings) settings.dispose()

    ResetDialog { id: resetDialog }
    Connections {
        target: screen.settings
        function onResetRequested() { resetDialog.show() }
    }

    ListView {
        objectName: "settingsList"
        anchors.fill: parent
        clip: true
        model: screen.settings ? screen.settings.rows : null
        delegate: NavigationRow {
            required property var modelData
            objectName: "settingsRow-" + modelData.key
            width: ListView.view.width
            title: L10n.revision >= 0 ? L10n.tr(modelData.label) : ""
            chevron: modelData.chevron
            // Exit waits for the native side; meanwhile its row takes no second tap.
            enabled: modelData.key !== "exit" || !screen.settings.exiting
            onOpen: function() { screen.settings.open(modelData.key) }
        }
    }
}
