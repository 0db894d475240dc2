import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.Shell
import Quillon.Theme

// The devices page: headset and speakerphone pairs, the ring device, the
// camera and its maximum resolution, and the speaker mode, saved together.
// Its texts are shown as written.
PageScaffold {
    id: page
    objectName: "DesktopDevicesScreen"
    property int pageId: 0
    property var args: ({})
    required property DesktopDevicesState devices
    readonly property bool busy: devices.busy
    readonly property bool present: devices.hasDevices
    title: "Devices"
    Component.onCompleted: devices.start()
    Component.onDestruction: devices.dispose()
    Connections {
        target: page.devices
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
        }
    }
    action: Component {
        Row {
            spacing: 2
            LoadErrorStatus {
                objectName: "devicesLoadError"
                anchors.verticalCenter: parent.verticalCenter
                error: page.devices.error
                show: page.present && error !== ""
                onRetry: function () {
                    page.devices.load();
                }
            }
            AccessibleAction {
                id: refresh
                objectName: "devicesRefresh"
                width: 44
                height: 44
                label: "Refresh devices"
                enabled: !page.busy
                onTap: function () {
                    page.devices.load();
                }
                Rectangle {
                    width: 44
                    height: 44
                    radius: 22
                    color: refreshHover.containsMouse && refresh.enabled ? Theme.colors.hoverOverlay : "transparent"
                    Icon {
                        anchors.centerIn: parent
                        name: "refresh"
                        color: refresh.enabled ? Theme.colors.icon : Theme.colors.iconDisabled
                    }
                    MouseArea {
                        id: refreshHover
                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.NoButton
                    }
                    ToolTip.visible: refreshHover.containsMouse
                    ToolTip.text: refresh.label
                    ToolTip.delay: 500
                }
            }
            SaveAction {
                label: "Save"
                enabled: !page.busy && page.present
                onTap: function () {
                    page.devices.save();
                }
            }
        }
    }

    ErrorState {
        objectName: "devicesError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 420)
        visible: !page.present && page.devices.error !== ""
        message: page.devices.error
        onRetry: function () {
            page.devices.load();
        }
    }
    Flickable {
        id: list
        objectName: "devicesList"
        anchors.fill: parent
        visible: page.present || page.devices.error === ""
        clip: true
        contentHeight: column.height + 24
        Column {
            id: column
            width: list.width
            spacing: 8
            ProgressBar {
                objectName: "devicesProgress"
                width: parent.width
                visible: page.busy
                indeterminate: true
            }
            Text {
                objectName: "devicesSaved"
                x: 16
                width: parent.width - 32
                visible: page.devices.saved
                text: "Device settings saved."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.brand.accent
            }
            Text {
                objectName: "devicesCaption"
                x: 16
                width: parent.width - 32
                visible: page.present
                topPadding: 8
                text: "Choose devices for this pellidor only. Save after ending any calls. Unavailable devices use the system default until reconnected."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.colors.textSecondary
            }
            SwitchRow {
                objectName: "devicesSpeakerMode"
                visible: page.present
                title: "Use speakerphone mode"
                subtitle: "Otherwise, calls use the headset-mode devices below."
                value: page.devices.speakerMode
                onChange: page.busy ? null : function (on) {
                    page.devices.setSpeakerMode(on);
                }
            }
            Repeater {
                model: page.present ? page.devices.selections : null
                delegate: Column {
                    id: selection
                    required property string key
                    required property string section
                    required property bool opensSection
                    required property string label
                    required property string value
                    required property var options
                    x: 16
                    width: column.width - 32
                    spacing: 4
                    Text {
                        objectName: "devicesSection-" + selection.key
                        visible: selection.opensSection
                        topPadding: 12
                        bottomPadding: 4
                        text: selection.section
                        textFormat: Text.PlainText
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: Theme.colors.textPrimary
                    }
                    Text {
                        text: selection.label
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                    DeviceDropDown {
                        objectName: "devices-" + selection.key
                        width: parent.width
                        label: selection.label
                        options: selection.options
                        value: selection.value
                        textRole: "name"
                        valueRole: "id"
                        onChosen: function (id) {
                            page.devices.choose(selection.key, id);
                        }
                    }
                }
            }
            Column {
                x: 16
                width: parent.width - 32
                visible: page.present
                spacing: 4
                topPadding: 8
                Text {
                    text: "Maximum camera resolution"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.colors.textSecondary
                }
                DeviceDropDown {
                    objectName: "devicesResolution"
                    width: parent.width
                    label: "Maximum camera resolution"
                    // The map's members through a local: the linter looks them up on QVariantMap.
                    options: {
                        const resolutions = page.devices.resolutions;
                        return page.present ? resolutions.options : [];
                    }
                    value: {
                        const resolutions = page.devices.resolutions;
                        return page.present ? resolutions.value : "";
                    }
                    textRole: "label"
                    valueRole: "key"
                    onChosen: function (key) {
                        page.devices.chooseResolution(key);
                    }
                }
                Text {
                    width: parent.width
                    topPadding: 4
                    text: "The actual resolution depends on the camera and the negotiated call codec."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.colors.textSecondary
                }
            }
        }
    }

    // A drop-down of the page: one line per entry cut with an ellipsis,
    // showing the state's value again after every choice.
    component DeviceDropDown: SettingsDropDown {
        id: box
        property string label: ""
        property var options: []
        property string value: ""
        property var onChosen: null
        model: options
        enabled: !page.busy
        currentIndex: position(options, value)
        Accessible.name: label
        delegate: Component {
            ItemDelegate {
                required property var modelData
                required property int index
                width: box.width
                highlighted: box.highlightedIndex === index
                contentItem: Text {
                    text: modelData[box.textRole]
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 15
                    color: Theme.colors.textPrimary
                }
            }
        }
        // From the options themselves, so that new options and a new value
        // agree whichever binding runs first.
        function position(entries, wanted) {
            for (let i = 0; i < entries.length; ++i)
                if (entries[i][valueRole] === wanted)
                    return i;
            return -1;
        }
        onActivated: function (index) {
            const item = options[index];
            currentIndex = Qt.binding(function () {
                    return box.position(box.options, box.value);
                });
            if (item && typeof onChosen === "function")
                onChosen(item[valueRole]);
        }
    }
}
