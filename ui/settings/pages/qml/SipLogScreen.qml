import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The SIP log page: the status, four actions, an error under them and the
// log in chunks, newest at the bottom, shown from the end.
PageScaffold {
    id: page
    objectName: "SipLogScreen"
    property int pageId: 0
    property var args: ({})
    required property SipLogScreenState log
    readonly property int chunkCount: log.chunks.count
    title: L10n.revision >= 0 ? L10n.tr("SIP log") : ""
    Component.onCompleted: log.start()
    Component.onDestruction: log.dispose()

    Text {
        id: status
        objectName: "sipLogStatus"
        anchors {
            left: parent.left
            leftMargin: 16
            right: actions.left
            rightMargin: 8
            verticalCenter: actions.verticalCenter
        }
        text: L10n.revision >= 0 ? L10n.tr(page.log.status) : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.colors.textSecondary
    }
    Row {
        id: actions
        anchors {
            right: parent.right
            rightMargin: 8
            top: parent.top
            topMargin: 4
        }
        spacing: 2
        Repeater {
            model: [{
                    "key": "refresh",
                    "label": "Refresh log",
                    "icon": "refresh"
                }, {
                    "key": "copy",
                    "label": "Copy log",
                    "icon": "content_copy"
                }, {
                    "key": "share",
                    "label": "Share log",
                    "icon": "share"
                }, {
                    "key": "clear",
                    "label": "Clear log",
                    "icon": "delete"
                }]
            delegate: AccessibleAction {
                id: action
                required property var modelData
                objectName: "sipLog-" + modelData.key
                readonly property bool usable: {
                    switch (modelData.key) {
                    case "copy":
                        return page.log.hasText;
                    case "share":
                        return !page.log.busy && page.log.hasText;
                    case "clear":
                        return !page.log.busy && !page.log.loading;
                    default:
                        return true;
                    }
                }
                width: 40
                height: 40
                label: L10n.revision >= 0 ? L10n.tr(modelData.label) : ""
                enabled: usable
                onTap: function () {
                    switch (modelData.key) {
                    case "refresh":
                        page.log.refresh();
                        break;
                    case "copy":
                        page.log.copy();
                        break;
                    case "share":
                        page.log.share();
                        break;
                    case "clear":
                        page.log.clear();
                        break;
                    }
                }
                Rectangle {
                    width: 40
                    height: 40
                    radius: 20
                    color: hover.containsMouse && action.enabled ? Theme.colors.hoverOverlay : "transparent"
                    Icon {
                        anchors.centerIn: parent
                        name: action.modelData.icon
                        size: 22
                        color: action.enabled ? Theme.colors.icon : Theme.colors.textTertiary
                    }
                    MouseArea {
                        id: hover
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.NoButton
                    }
                    ToolTip.visible: hover.containsMouse
                    ToolTip.text: action.label
                    ToolTip.delay: 500
                }
            }
        }
    }
    Text {
        id: error
        objectName: "sipLogError"
        anchors {
            left: parent.left
            leftMargin: 16
            right: parent.right
            rightMargin: 16
            top: actions.bottom
            topMargin: 4
        }
        visible: text !== ""
        height: visible ? implicitHeight : 0
        text: L10n.revision >= 0 && page.log.error !== "" ? L10n.tr(page.log.error) : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Theme.scheme.error
    }
    Item {
        id: area
        anchors {
            left: parent.left
            right: parent.right
            top: error.bottom
            topMargin: 8
            bottom: parent.bottom
        }
        EmptySettingsState {
            objectName: "sipLogEmpty"
            anchors.centerIn: parent
            visible: page.chunkCount === 0
            icon: "description"
            text: L10n.revision >= 0 ? L10n.tr(page.log.emptyText) : ""
        }
        ListView {
            id: list
            objectName: "sipLogList"
            anchors {
                fill: parent
                leftMargin: 12
                rightMargin: 12
            }
            visible: page.chunkCount > 0 && !page.log.loading
            clip: true
            // Bottom up, so that it starts at the newest lines.
            verticalLayoutDirection: ListView.BottomToTop
            model: page.log.chunks
            delegate: TextEdit {
                // The chunk's text is the edit's own.
                required text
                objectName: "sipLogChunk"
                width: ListView.view.width
                readOnly: true
                selectByMouse: true
                persistentSelection: true
                wrapMode: TextEdit.WrapAnywhere
                textFormat: TextEdit.PlainText
                font.family: "monospace"
                font.pixelSize: 12
                color: Theme.colors.textPrimary
                selectionColor: Theme.brand.accent
                selectedTextColor: Theme.brand.onBrand
            }
            ScrollBar.vertical: ScrollBar {
            }
        }
    }
}
