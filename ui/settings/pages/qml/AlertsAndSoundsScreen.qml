import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The alerts-and-sounds page: three sound switches, written by Save.
PageScaffold {
    id: page
    objectName: "AlertsAndSoundsScreen"
    property int pageId: 0
    property var args: ({})
    required property AlertsAndSoundsScreenState alerts
    readonly property bool loading: alerts.loading
    title: L10n.revision >= 0 ? L10n.tr("Alerts and sounds") : ""
    Component.onCompleted: alerts.start()
    Component.onDestruction: alerts.dispose()
    Connections {
        target: page.alerts
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
        }
    }
    action: Component {
        SaveAction {
            enabled: !page.alerts.loading
            onTap: function () {
                page.alerts.save();
            }
        }
    }

    BusyIndicator {
        objectName: "alertsLoading"
        anchors.centerIn: parent
        visible: page.loading
        running: visible
    }
    Column {
        width: parent.width
        visible: !page.loading
        Repeater {
            model: [{
                    "key": "incomingCallSounds",
                    "label": "Incoming call sounds"
                }, {
                    "key": "messageSounds",
                    "label": "Message sounds"
                }, {
                    "key": "callWaitingSounds",
                    "label": "Call waiting sounds"
                }]
            delegate: SwitchRow {
                required property var modelData
                objectName: "alerts-" + modelData.key
                title: L10n.revision >= 0 ? L10n.tr(modelData.label) : ""
                value: page.alerts[modelData.key]
                onChange: function (on) {
                    page.alerts.set(modelData.key, on);
                }
            }
        }
    }
}
