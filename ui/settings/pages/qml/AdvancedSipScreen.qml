import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// An account's advanced SIP settings: its video settings, shown read only
// where video is allowed, and the way to its auto-answer rules.
PageScaffold {
    id: page
    objectName: "AdvancedSipScreen"
    property int pageId: 0
    property var args: ({})
    required property AdvancedSipState advanced
    title: L10n.revision >= 0 ? L10n.tr("Advanced SIP settings") : ""
    Component.onCompleted: advanced.start()
    Component.onDestruction: advanced.dispose()
    Connections {
        target: page.advanced
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
        }
    }
    action: Component {
        SaveAction {
            enabled: !page.advanced.loading && page.advanced.error === ""
            onTap: function () {
                page.advanced.save();
            }
        }
    }

    BusyIndicator {
        objectName: "advancedLoading"
        anchors.centerIn: parent
        visible: page.advanced.loading
        running: visible
    }
    ErrorState {
        objectName: "advancedError"
        anchors.centerIn: parent
        visible: !page.advanced.loading && page.advanced.error !== ""
        message: L10n.revision >= 0 && visible ? L10n.tr(page.advanced.error) : ""
        onRetry: function () {
            page.advanced.retry();
        }
    }
    Column {
        objectName: "advancedList"
        width: parent.width
        visible: !page.advanced.loading && page.advanced.error === ""
        SectionHeading {
            objectName: "advancedVideoHeading"
            visible: page.advanced.videoAllowed
            x: 16
            width: parent.width - 32
            title: L10n.revision >= 0 ? L10n.tr("Video calls") : ""
        }
        SwitchRow {
            objectName: "advancedEnableVideo"
            visible: page.advanced.videoAllowed
            title: L10n.revision >= 0 ? L10n.tr("Enable video") : ""
            value: page.advanced.videoEnabled
        }
        SwitchRow {
            objectName: "advancedAutoSpeaker"
            visible: page.advanced.videoAllowed
            title: L10n.revision >= 0 ? L10n.tr("Auto speaker on") : ""
            value: false
        }
        NavigationRow {
            objectName: "advancedAutoAnswer"
            title: L10n.revision >= 0 ? L10n.tr("Auto Answer") : ""
            onOpen: function () {
                page.advanced.openAutoAnswer();
            }
        }
    }
}
