import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The footer's update strip: empty unless an update is offered that the user
// has not put off; "View" opens the update page. A footer without a shell
// gives it no state.
Item {
    id: notice
    objectName: "windowsUpdateNotice"
    required property WindowsUpdateNoticeState noticeState
    readonly property bool shown: noticeState !== null && noticeState.shown
    implicitHeight: shown ? 44 : 0
    visible: shown
    Rectangle {
        anchors.fill: parent
        color: Theme.brand.tintedSurface
        Text {
            anchors {
                left: parent.left
                leftMargin: 16
                right: view.left
                rightMargin: 8
                verticalCenter: parent.verticalCenter
            }
            text: L10n.revision >= 0 ? L10n.tr("An update is available.") : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 14
            color: Theme.colors.textPrimary
        }
        Button {
            id: view
            objectName: "updateNoticeView"
            anchors {
                right: later.left
                verticalCenter: parent.verticalCenter
            }
            flat: true
            text: L10n.revision >= 0 ? L10n.tr("View") : ""
            Accessible.name: text
            contentItem: Text {
                text: view.text
                textFormat: Text.PlainText
                color: Theme.brand.accent
                font.pixelSize: 14
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitHeight: 36
                radius: Theme.buttonRadius
                color: view.down ? Theme.colors.pressedOverlay : view.hovered ? Theme.colors.hoverOverlay : "transparent"
            }
            onClicked: if (typeof desktopNavigation !== "undefined" && desktopNavigation)
                desktopNavigation.push("/windows-update", {
                        "qml": "qrc:/qt/qml/Quillon/Shell/WindowsUpdateScreen.qml"
                    })
        }
        AccessibleAction {
            id: later
            objectName: "updateNoticeLater"
            anchors {
                right: parent.right
                rightMargin: 4
                verticalCenter: parent.verticalCenter
            }
            width: 40
            height: 40
            label: "Remind me later"
            onTap: function () {
                notice.noticeState.remindLater();
            }
            Icon {
                anchors.centerIn: parent
                name: "close"
                size: 20
                color: Theme.colors.icon
            }
            HoverHandler {
                id: laterHover
            }
            ToolTip.visible: laterHover.hovered
            ToolTip.text: L10n.revision >= 0 ? L10n.tr("Remind me later") : ""
        }
    }
}
