import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The inline player of one call recording.
Rectangle {
    id: root
    objectName: "RecordingPlayer"
    required property RecordingPlayerState player
    readonly property bool busy: player.busy
    implicitHeight: column.implicitHeight + 16
    radius: 8
    color: Theme.colors.playerBackground
    Component.onDestruction: player.dispose()

    Column {
        id: column
        x: 12
        y: 8
        width: parent.width - 24
        spacing: 4
        Item {
            width: parent.width
            height: 32
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.player.label
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.colors.textPrimary
            }
            PlayerButton {
                objectName: "shareRecording"
                anchors {
                    right: parent.right
                    verticalCenter: parent.verticalCenter
                }
                label: "Share recording"
                icon: "share"
                enabled: !root.player.sharing
                onTap: function () {
                    root.player.share();
                }
            }
        }
        Row {
            width: parent.width
            spacing: 8
            PlayerButton {
                id: play
                objectName: "playRecording"
                label: root.player.playing ? "Pause recording" : "Play recording"
                icon: root.player.playing ? "pause" : "play_arrow"
                enabled: !root.busy
                showIcon: !root.busy
                onTap: function () {
                    root.player.togglePlay();
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    running: root.busy
                    visible: root.busy
                }
            }
            ThemedSlider {
                id: position
                objectName: "recording-position"
                width: parent.width - play.width - 8
                anchors.verticalCenter: parent.verticalCenter
                from: 0
                to: root.player.sliderMax
                value: root.player.sliderValue
                enabled: root.player.sliderEnabled
                onMoved: root.player.seekTo(value)
                Accessible.name: root.player.positionText
            }
        }
        Text {
            objectName: "recordingTime"
            text: root.player.timeText
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.colors.textSecondary
        }
        ComboBox {
            id: outputs
            objectName: "recording-output-" + root.player.outputName
            visible: root.player.outputs.count > 1
            width: parent.width
            enabled: !root.busy
            model: root.player.outputs
            textRole: "text"
            valueRole: "name"
            currentIndex: root.player.outputIndex
            onActivated: function (index) {
                root.player.chooseOutput(valueAt(index));
            }
            // A glyph, not the style's image: nothing for the pixmap cache to keep.
            indicator: Icon {
                x: outputs.width - width - 8
                y: (outputs.height - height) / 2
                name: "arrow_drop_down"
                size: 24
                color: Theme.colors.icon
            }
            Accessible.name: L10n.tr("Audio output")
        }
        Row {
            width: parent.width
            spacing: 8
            PlayerButton {
                id: mute
                objectName: "muteRecording"
                label: root.player.shownVolume === 0 ? "Unmute" : "Mute"
                icon: root.player.shownVolume === 0 ? "volume_off" : "volume_up"
                enabled: !root.busy
                onTap: function () {
                    root.player.toggleMute();
                }
            }
            ThemedSlider {
                id: volume
                objectName: "recording-volume"
                width: parent.width - mute.width - volumeText.width - 16
                anchors.verticalCenter: parent.verticalCenter
                from: 0
                to: 100
                value: root.player.shownVolume
                enabled: !root.busy
                onMoved: root.player.dragVolume(value)
                onPressedChanged: if (!pressed)
                    root.player.endVolumeDrag(value)
                Accessible.name: L10n.tr("Volume") + " " + root.player.volumeText
            }
            Text {
                id: volumeText
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                text: root.player.volumeText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.textSecondary
            }
        }
        Text {
            objectName: "recordingError"
            visible: root.player.errorShown
            width: parent.width
            wrapMode: Text.Wrap
            text: L10n.tr("Unable to play this recording. The file may no longer be available.")
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.status.danger
        }
    }

    // The track in the theme's colours: the played part in the accent.
    component ThemedSlider: Slider {
        id: slider
        opacity: enabled ? 1 : 0.5
        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 4
            radius: 2
            color: Theme.colors.divider
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: Theme.brand.accent
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: 16
            height: 16
            radius: 8
            color: Theme.brand.accent
        }
    }

    component PlayerButton: AccessibleAction {
        id: button
        property string icon: ""
        property bool showIcon: true
        width: 40
        height: 40
        opacity: enabled ? 1 : 0.5
        HoverHandler {
            id: hover
        }
        ToolTip.visible: hover.hovered
        ToolTip.text: L10n.tr(button.label)
        Icon {
            anchors.centerIn: parent
            visible: button.showIcon
            name: button.icon
            size: 24
            color: Theme.brand.accent
        }
    }
}
