import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The in-call devices dialog with its own message bars. Opening it loads
// the devices afresh; nothing is kept once it closes.
Item {
    id: root
    required property ActiveCallScreenState callScreen
    // The open dialog's state; null while it is closed.
    property CallDevicesDialogState devices: null
    anchors.fill: parent
    z: 20
    visible: devices !== null
    function open() {
        if (devices)
            return;
        devices = callScreen.makeDevicesState();
        if (!devices)
            return;
        devices.messenger = scope.messenger;
        devices.load();
    }
    function close() {
        if (devices)
            devices.dispose();
        devices = null;
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.4)
    }
    DialogSnackBarScope {
        id: scope
        onDismiss: function () {
            root.close();
        }
        Rectangle {
            objectName: "callDevicesDialog"
            width: Math.min(380, root.width - 32)
            height: Math.min(form.implicitHeight + 40, root.height - 32)
            radius: 12
            color: Theme.colors.surface
            Column {
                id: form
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 14
                Text {
                    text: L10n.tr("Audio and video devices")
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: Theme.colors.textTitle
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                ErrorState {
                    objectName: "callDevicesError"
                    visible: root.devices !== null && !root.devices.loaded && root.devices.error !== ""
                    width: parent.width
                    icon: "headset_mic"
                    message: root.devices ? L10n.tr(root.devices.error) : ""
                    onRetry: function () {
                        root.devices.load();
                    }
                }
                Repeater {
                    model: root.devices && root.devices.loaded ? root.devices.fields : null
                    Column {
                        id: field
                        required property string key
                        required property string label
                        required property string selection
                        required property var devices
                        required property bool hasSelection
                        required property string selectedId
                        required property string helper
                        // A save that failed leaves the choice as it was: a new
                        // generation puts the saved device back in the picker.
                        required property int generation
                        width: form.width
                        spacing: 4
                        Text {
                            text: field.label
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.colors.textSecondary
                        }
                        ComboBox {
                            id: picker
                            objectName: "call-device-" + field.key
                            width: parent.width
                            enabled: !root.devices.busy
                            model: field.devices
                            textRole: "name"
                            currentIndex: field.generation >= 0 && field.hasSelection ? field.devices.findIndex(function (d) {
                                    return d.id === field.selectedId;
                                }) : -1
                            displayText: currentIndex >= 0 ? currentText : ""
                            onActivated: function (index) {
                                root.devices.select(field.selection, field.devices[index].id);
                            }
                            delegate: ItemDelegate {
                                width: picker.width
                                contentItem: Text {
                                    text: modelData.name
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: Theme.colors.textPrimary
                                    font.pixelSize: 14
                                }
                                background: Rectangle {
                                    color: highlighted ? Theme.colors.subtleFill : Theme.colors.surface
                                }
                                highlighted: picker.highlightedIndex === index
                            }
                            contentItem: Text {
                                leftPadding: 10
                                rightPadding: 32
                                text: picker.displayText
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                verticalAlignment: Text.AlignVCenter
                                font.pixelSize: 14
                                color: Theme.colors.textPrimary
                            }
                            background: Rectangle {
                                implicitHeight: 40
                                radius: 8
                                color: Theme.colors.background
                                border.color: Theme.colors.border
                                opacity: picker.enabled ? 1 : 0.6
                            }
                            indicator: Icon {
                                x: picker.width - width - 8
                                y: (picker.height - height) / 2
                                name: "arrow_drop_down"
                                size: 24
                                color: Theme.colors.icon
                            }
                            Accessible.name: field.label
                        }
                        Text {
                            visible: field.helper !== ""
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: field.helper
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.status.danger
                        }
                    }
                }
                Row {
                    visible: root.devices !== null && root.devices.loaded
                    width: parent.width
                    spacing: 8
                    AccessibleAction {
                        id: mute
                        objectName: "callSpeakerMute"
                        readonly property bool muted: root.devices !== null && root.devices.volume === 0
                        width: 40
                        height: 40
                        label: muted ? "Unmute speaker" : "Mute speaker"
                        enabled: root.devices !== null && !root.devices.busy
                        onTap: function () {
                            root.devices.toggleMute();
                        }
                        HoverHandler {
                            id: muteHover
                        }
                        ToolTip.visible: muteHover.hovered
                        ToolTip.text: L10n.tr(mute.label)
                        Icon {
                            anchors.centerIn: parent
                            name: mute.muted ? "volume_off" : "volume_up"
                            color: Theme.brand.accent
                            opacity: mute.enabled ? 1 : 0.5
                        }
                    }
                    Slider {
                        id: volume
                        objectName: "call-speaker-volume"
                        width: parent.width - mute.width - percent.width - 16
                        anchors.verticalCenter: parent.verticalCenter
                        from: 0
                        to: 100
                        value: root.devices ? root.devices.volume : 100
                        enabled: root.devices !== null && !root.devices.busy
                        onMoved: root.devices.dragVolume(value)
                        onPressedChanged: if (!pressed && root.devices)
                            root.devices.releaseVolume()
                        Accessible.name: L10n.tr("Speaker volume") + " " + Math.round(value) + "%"
                        opacity: enabled ? 1 : 0.5
                        background: Rectangle {
                            x: volume.leftPadding
                            y: volume.topPadding + volume.availableHeight / 2 - height / 2
                            width: volume.availableWidth
                            height: 4
                            radius: 2
                            color: Theme.colors.divider
                            Rectangle {
                                width: volume.visualPosition * parent.width
                                height: parent.height
                                radius: 2
                                color: Theme.brand.accent
                            }
                        }
                        handle: Rectangle {
                            x: volume.leftPadding + volume.visualPosition * (volume.availableWidth - width)
                            y: volume.topPadding + volume.availableHeight / 2 - height / 2
                            width: 16
                            height: 16
                            radius: 8
                            color: Theme.brand.accent
                        }
                    }
                    Text {
                        id: percent
                        objectName: "callSpeakerVolumeText"
                        width: 44
                        anchors.verticalCenter: parent.verticalCenter
                        text: (root.devices ? root.devices.volumePercent : 100) + "%"
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                }
                ProgressBar {
                    objectName: "callDevicesBusy"
                    visible: root.devices !== null && root.devices.busy
                    width: parent.width
                    indeterminate: true
                }
                Row {
                    anchors.right: parent.right
                    CallDialogButton {
                        objectName: "callDevicesDone"
                        label: "Done"
                        action: function () {
                            root.close();
                        }
                    }
                }
            }
        }
    }
}
