import QtQuick
import QtQuick.Controls
import Quillon.Controls

// A warning button shown while earlier content stays on screen after a
// failed refresh; raises one snack bar per error episode.
Item {
    id: root
    property string error: ""
    property var onRetry: null
    property bool show: false
    property SnackBarMessenger messenger: typeof snackBarMessenger !== "undefined" ? snackBarMessenger : null
    property bool pageCurrent: true
    visible: notice.visible
    implicitWidth: notice.visible ? 40 : 0
    implicitHeight: notice.visible ? 40 : 0

    LoadErrorNotice {
        id: notice
        error: root.error
        show: root.show
        messenger: root.messenger
        pageCurrent: root.pageCurrent
    }
    ToolButton {
        id: button
        anchors.fill: parent
        visible: notice.visible
        ToolTip.visible: hovered
        ToolTip.text: Controls.tr("Refresh problem")
        Accessible.name: Controls.tr("Refresh problem")
        contentItem: Icon {
            name: "warning"
            color: ControlColors.warning
            size: 22
        }
        // Only a hover or press tint: no grey square behind the glyph.
        background: Rectangle {
            radius: width / 2
            color: button.down ? Qt.rgba(0.5, 0.5, 0.5, 0.24) : button.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent"
        }
        onClicked: dialog.open()
    }
    Dialog {
        id: dialog
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: Controls.tr("Unable to refresh")
        width: Math.min(360, (parent ? parent.width : 360) - 32)
        contentItem: ScrollView {
            // Its one child's height: an id inside the deferred content item
            // would make it immediate.
            implicitHeight: Math.min(contentHeight, 240)
            Label {
                text: Controls.tr(root.error)
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                width: dialog.availableWidth
            }
        }
        footer: DialogButtonBox {
            Button {
                text: Controls.tr("Close")
                onClicked: dialog.close()
            }
            Button {
                text: Controls.tr("Retry")
                onClicked: {
                    dialog.close();
                    const retry = root.onRetry;
                    if (typeof retry === "function")
                        retry();
                }
            }
        }
    }
}
