import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The square of the picked image that becomes the contact photo, moved by
// dragging or the arrows and zoomed by pinching or the slider. `crop`
// holds every rule; the page closes with true once it made the photo.
Rectangle {
    id: page
    objectName: "ContactPhotoCropScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property ContactPhotoCropState crop
    readonly property string status: crop.status
    color: Theme.colors.background

    component BarButton: AccessibleAction {
        id: button
        property string icon: ""
        property color tint: Theme.colors.icon
        width: 40
        height: 40
        HoverHandler {
            id: hover
        }
        ToolTip.visible: hover.hovered
        ToolTip.text: accessibleName
        Rectangle {
            anchors.fill: parent
            radius: 20
            color: hover.hovered ? Theme.colors.hoverOverlay : "transparent"
        }
        Icon {
            anchors.centerIn: parent
            name: button.icon
            color: button.enabled ? button.tint : Theme.colors.iconDisabled
        }
    }

    Item {
        id: bar
        width: parent.width
        height: 56
        BarButton {
            id: back
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: page.navigator !== null
            label: "Back"
            icon: "arrow_back"
            onTap: function () {
                page.navigator.pop(false);
            }
        }
        Text {
            anchors.centerIn: parent
            text: L10n.tr("Contact photo")
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.colors.textTitle
        }
    }

    Text {
        objectName: "cropFailed"
        anchors.centerIn: parent
        visible: page.status === "failed"
        text: L10n.tr("Unable to open this image")
        textFormat: Text.PlainText
        font.pixelSize: 15
        color: Theme.colors.textSecondary
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: page.status === "loading"
        running: visible
    }

    Flickable {
        id: flick
        anchors {
            top: bar.bottom
            left: parent.left
            right: parent.right
            bottom: useBar.top
        }
        visible: page.status === "shown"
        contentHeight: column.height + 24
        interactive: contentHeight > height
        clip: true
        Column {
            id: column
            width: Math.min(flick.width - 32, 400)
            x: (flick.width - width) / 2
            y: 12
            spacing: 12
            Text {
                width: parent.width
                text: L10n.tr("Drag to position. Pinch or use the slider to zoom.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 14
                color: Theme.colors.textSecondary
            }
            Item {
                id: preview
                objectName: "cropPreview"
                width: column.width
                height: width
                clip: true
                readonly property rect square: page.crop.square
                Image {
                    readonly property real shownWidth: preview.square.width > 0 ? preview.width / preview.square.width : preview.width
                    width: shownWidth
                    height: preview.square.height > 0 ? preview.height / preview.square.height : preview.height
                    x: -preview.square.x * width
                    y: -preview.square.y * height
                    source: page.crop.preview
                    smooth: true
                }
                Rectangle {
                    anchors.fill: parent
                    color: "transparent"
                    border.color: Theme.colors.outline
                    border.width: 1
                }
                DragHandler {
                    id: drag
                    target: null
                    property point start
                    onActiveChanged: if (active) {
                        start = centroid.pressPosition;
                        page.crop.gestureStarted(start);
                    }
                    onTranslationChanged: if (active)
                        page.crop.gestureUpdated(1, Qt.point(start.x + translation.x, start.y + translation.y), preview.width)
                }
                PinchHandler {
                    target: null
                    onActiveChanged: if (active)
                        page.crop.gestureStarted(centroid.position)
                    onActiveScaleChanged: if (active)
                        page.crop.gestureUpdated(activeScale, centroid.position, preview.width)
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Repeater {
                    model: [{
                            "dir": "left",
                            "icon": "arrow_back"
                        }, {
                            "dir": "up",
                            "icon": "arrow_upward"
                        }, {
                            "dir": "down",
                            "icon": "arrow_downward"
                        }, {
                            "dir": "right",
                            "icon": "arrow_forward"
                        }]
                    delegate: BarButton {
                        objectName: "cropMove-" + modelData.dir
                        label: L10n.revision >= 0 ? L10n.tr("Move crop {arg0}", {
                                "arg0": modelData.dir
                            }) : ""
                        icon: modelData.icon
                        tint: Theme.brand.accent
                        onTap: function () {
                            page.crop.move(modelData.dir);
                        }
                    }
                }
            }
            Slider {
                id: zoom
                objectName: "cropZoom"
                width: parent.width
                background: Rectangle {
                    x: zoom.leftPadding
                    y: zoom.topPadding + zoom.availableHeight / 2 - height / 2
                    width: zoom.availableWidth
                    height: 4
                    radius: 2
                    color: Theme.colors.outline
                    Rectangle {
                        width: zoom.visualPosition * parent.width
                        height: parent.height
                        radius: 2
                        color: Theme.brand.accent
                    }
                }
                handle: Rectangle {
                    x: zoom.leftPadding + zoom.visualPosition * (zoom.availableWidth - width)
                    y: zoom.topPadding + zoom.availableHeight / 2 - height / 2
                    width: 20
                    height: 20
                    radius: 10
                    color: Theme.brand.accent
                }
                from: 1
                to: 4
                value: page.crop.zoom
                onMoved: page.crop.setZoom(value)
                Accessible.name: L10n.tr("Photo zoom")
                Accessible.description: page.crop.zoomText
            }
        }
    }

    Item {
        id: useBar
        anchors {
            left: parent.left
            right: parent.right
            bottom: parent.bottom
        }
        height: 76
        AccessibleAction {
            id: use
            objectName: "cropUsePhoto"
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 400)
            height: 48
            enabled: page.status === "shown" && !page.crop.saving
            label: "Use photo"
            onTap: function () {
                if (page.crop.save() && page.navigator)
                    page.navigator.pop(true);
            }
            Rectangle {
                anchors.fill: parent
                radius: 24
                color: use.enabled ? Theme.brand.accent : Theme.colors.subtleFill
            }
            Row {
                anchors.centerIn: parent
                spacing: 8
                Icon {
                    name: "check"
                    size: 20
                    color: use.enabled ? Theme.brand.onBrand : Theme.colors.iconDisabled
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: L10n.tr("Use photo")
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: use.enabled ? Theme.brand.onBrand : Theme.colors.iconDisabled
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
