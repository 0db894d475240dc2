import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// The permission setup: completes by itself when nothing needs a decision,
// else shows a panel per permission that does, and Continue.
Rectangle {
    id: screen
    objectName: "InitialPermissionsScreen"
    property var permissions: null
    readonly property var panels: permissions ? permissions.panels : null
    color: ControlColors.background
    Component.onCompleted: if (permissions) permissions.start()

    BusyIndicator {
        anchors.centerIn: parent
        visible: screen.permissions !== null && !screen.permissions.needsDecision
        running: visible
    }

    Flickable {
        anchors.fill: parent
        visible: screen.permissions !== null && screen.permissions.needsDecision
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
                font.pixelSize: 22; font.weight: Font.DemiBold
                color: ControlColors.textPrimary
            }
            Repeater {
                model: screen.panels
                delegate: Column {
                    id: panel
                    required property var modelData
                    objectName: "permissionPanel-" + modelData.name
                    width: column.width
                    spacing: 6
                    Accessible.role: Accessible.Grouping
                    Accessible.name: L10n.tr(modelData.title) + ", " + L10n.tr(modelData.label)
                    Row {
                        spacing: 10
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: L10n.revision >= 0 ? L10n.tr(modelData.title) : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 16; font.weight: Font.DemiBold
                            color: ControlColors.textPrimary
                        }
                        StatusPill {
                            anchors.verticalCenter: parent.verticalCenter
                            label: L10n.revision >= 0 ? L10n.tr(modelData.label) : ""
                            tone: modelData.tone === "success" ? StatusPill.Tone.Success
                                : modelData.tone === "danger" ? StatusPill.Tone.Danger : StatusPill.Tone.Neutral
                        }
                    }
                    Text {
                        width: panel.width; wrapMode: Text.Wrap
                        text: L10n.revision >= 0 ? L10n.tr(modelData.description) : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: ControlColors.textSecondary
                    }
                    OnboardingButton {
                        objectName: "permissionButton-" + modelData.name
                        visible: modelData.showButton
                        implicitHeight: 40
                        enabled: !screen.permissions.requesting
                        running: modelData.requesting
                        text: L10n.revision >= 0 ? L10n.tr("Open Settings") : ""
                        onClicked: screen.permissions.request(modelData.name)
                    }
                }
            }
            Text {
                objectName: "permissionError"
                width: column.width; wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                visible: text !== ""
                text: screen.permissions ? screen.permissions.error : ""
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
