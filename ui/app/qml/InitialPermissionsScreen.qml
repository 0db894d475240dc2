import QtQuick
import QtQuick.Controls
import Quillon.App
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The permission setup: completes by itself when nothing needs a decision,
// else shows a panel per permission that does, and Continue.
Rectangle {
    id: screen
    objectName: "InitialPermissionsScreen"
    required property InitialPermissionsState permissions
    color: ControlColors.background
    Component.onCompleted: permissions.start()

    BusyIndicator {
        anchors.centerIn: parent
        visible: !screen.permissions.needsDecision
        running: visible
    }

    Flickable {
        anchors.fill: parent
        visible: screen.permissions.needsDecision
        contentHeight: column.height + 48
        clip: true
        Column {
            id: column
            y: 24
            x: (parent.width - width) / 2
            width: Math.min(screen.width - 48, 520)
            spacing: 16
            Text {
                text: L10n.revision >= 0 ? L10n.tr("Permissions") : ""
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: ControlColors.textPrimary
            }
            Repeater {
                model: screen.permissions.panels
                delegate: Column {
                    id: panel
                    required property string name
                    required property string title
                    required property string description
                    required property string label
                    required property string tone
                    required property bool showButton
                    required property bool requesting
                    objectName: "permissionPanel-" + panel.name
                    width: column.width
                    spacing: 6
                    Accessible.role: Accessible.Grouping
                    Accessible.name: L10n.tr(panel.title) + ", " + L10n.tr(panel.label)
                    Row {
                        spacing: 10
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: L10n.revision >= 0 ? L10n.tr(panel.title) : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: ControlColors.textPrimary
                        }
                        StatusPill {
                            anchors.verticalCenter: parent.verticalCenter
                            label: L10n.revision >= 0 ? L10n.tr(panel.label) : ""
                            tone: panel.tone === "success" ? StatusPill.Tone.Success : panel.tone === "danger" ? StatusPill.Tone.Danger : StatusPill.Tone.Neutral
                        }
                    }
                    Text {
                        width: panel.width
                        wrapMode: Text.Wrap
                        text: L10n.revision >= 0 ? L10n.tr(panel.description) : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: ControlColors.textSecondary
                    }
                    OnboardingButton {
                        objectName: "permissionButton-" + panel.name
                        visible: panel.showButton
                        implicitHeight: 40
                        enabled: !screen.permissions.requesting
                        running: panel.requesting
                        text: L10n.revision >= 0 ? L10n.tr("Open Settings") : ""
                        onClicked: screen.permissions.request(panel.name)
                    }
                }
            }
            Text {
                objectName: "permissionError"
                width: column.width
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                visible: text !== ""
                text: screen.permissions.error
                textFormat: Text.PlainText
                color: Theme.status.danger
            }
            OnboardingButton {
                objectName: "permissionsContinue"
                width: column.width
                text: L10n.revision >= 0 ? L10n.tr("Continue") : ""
                onClicked: screen.permissions.complete()
            }
        }
    }
}
