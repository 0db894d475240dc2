import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The user's own hosted availability, as a dialog over the shell: a tap on a
// row sends it; "Close" stays usable while it is being sent.
Rectangle {
    id: page
    objectName: "PresenceStatusScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property PresenceStatusScreenState presence
    readonly property bool busy: presence.busy
    color: Qt.rgba(0, 0, 0, 0.4)
    focus: true
    Keys.onEscapePressed: presence.close()

    Connections {
        target: page.presence
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
        }
    }

    // A tap beside the dialog dismisses it, as "Close" does.
    MouseArea {
        anchors.fill: parent
        onClicked: page.presence.close()
    }

    Rectangle {
        id: panel
        objectName: "presenceDialog"
        anchors.centerIn: parent
        width: Math.min(320 + 48, page.width - 32)
        height: Math.min(body.implicitHeight, page.height - 48)
        radius: 12
        color: Theme.colors.surface
        border.color: Theme.colors.outline
        MouseArea {
            anchors.fill: parent
        }

        Column {
            id: body
            width: parent.width
            Text {
                x: 24
                width: parent.width - 48
                topPadding: 20
                bottomPadding: 12
                text: L10n.tr("Status")
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: Theme.colors.textTitle
            }
            Flickable {
                id: scroller
                x: 24
                width: parent.width - 48
                height: Math.min(statusList.implicitHeight, page.height - 48 - 140)
                contentHeight: statusList.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Column {
                    id: statusList
                    width: scroller.width
                    Item {
                        width: parent.width
                        height: 8
                        ImportProgressBar {
                            objectName: "presenceProgress"
                            visible: page.busy
                            width: parent.width
                            height: 4
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    Repeater {
                        model: page.presence.statuses
                        delegate: AccessibleAction {
                            id: row
                            // The status's fields, one role each; its label is
                            // the button's own, so it is read from the model.
                            required property var model
                            required property string value
                            required property string icon
                            required property string tone
                            required property string color
                            required property bool current
                            objectName: "presence-" + value
                            width: statusList.width
                            height: 48
                            enabled: !page.busy
                            selected: current
                            label: model.label
                            onTap: function () {
                                page.presence.select(row.value);
                            }
                            readonly property color marker: tone !== "" ? Theme.status[tone] : color
                            Rectangle {
                                anchors.fill: parent
                                radius: 8
                                color: rowHover.hovered && row.enabled ? Theme.colors.hoverOverlay : "transparent"
                            }
                            HoverHandler {
                                id: rowHover
                            }
                            Rectangle {
                                id: dot
                                x: 4
                                anchors.verticalCenter: parent.verticalCenter
                                width: 28
                                height: 28
                                radius: 14
                                color: row.marker
                                opacity: row.enabled ? 1 : 0.5
                                Icon {
                                    anchors.centerIn: parent
                                    name: row.icon
                                    size: 18
                                    color: "white"
                                }
                            }
                            Text {
                                anchors {
                                    left: dot.right
                                    leftMargin: 16
                                    right: check.left
                                    rightMargin: 8
                                    verticalCenter: parent.verticalCenter
                                }
                                text: row.label
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 15
                                color: row.enabled ? Theme.colors.textPrimary : Theme.colors.textSecondary
                            }
                            Icon {
                                id: check
                                objectName: "presenceCheck-" + row.value
                                anchors {
                                    right: parent.right
                                    rightMargin: 4
                                    verticalCenter: parent.verticalCenter
                                }
                                visible: row.current
                                name: "check"
                                size: 22
                                color: Theme.status.success
                            }
                        }
                    }
                }
            }
            Item {
                width: parent.width
                height: 60
                AccessibleAction {
                    id: closeButton
                    objectName: "presenceClose"
                    anchors {
                        right: parent.right
                        rightMargin: 16
                        verticalCenter: parent.verticalCenter
                    }
                    width: Math.max(72, closeText.implicitWidth + 24)
                    height: 38
                    label: "Close"
                    onTap: function () {
                        page.presence.close();
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.buttonRadius
                        color: closeHover.hovered ? Theme.colors.hoverOverlay : "transparent"
                    }
                    HoverHandler {
                        id: closeHover
                    }
                    Text {
                        id: closeText
                        anchors.centerIn: parent
                        text: L10n.tr("Close")
                        textFormat: Text.PlainText
                        color: Theme.brand.accent
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }

    SnackBarHost {
        messenger: page.presence.messenger
    }
}
