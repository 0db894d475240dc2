import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The QoS page: four marking bytes, checked on Save; a first read that
// failed offers Retry in place of the fields.
PageScaffold {
    id: page
    objectName: "QosSettingsScreen"
    property int pageId: 0
    property var args: ({})
    required property QosSettingsState qos
    title: L10n.revision >= 0 ? L10n.tr("QoS settings") : ""
    Component.onCompleted: qos.start()
    Component.onDestruction: qos.dispose()
    Connections {
        target: page.qos
        function onCloseRequested(result) {
            if (page.navigator)
                page.navigator.pop(result);
        }
    }
    action: Component {
        SaveAction {
            running: page.qos.saving
            enabled: !page.qos.loading && !page.qos.saving && page.qos.loaded
            onTap: function () {
                page.qos.save();
            }
        }
    }

    BusyIndicator {
        objectName: "qosLoading"
        anchors.centerIn: parent
        visible: page.qos.loading
        running: visible
    }
    Flickable {
        id: list
        anchors.fill: parent
        visible: !page.qos.loading
        clip: true
        contentHeight: column.height + 32
        Column {
            id: column
            x: 16
            y: 8
            width: list.width - 32
            spacing: 12
            Text {
                objectName: "qosError"
                width: parent.width
                visible: text !== ""
                wrapMode: Text.Wrap
                text: L10n.revision >= 0 && page.qos.error !== "" ? L10n.tr(page.qos.error) : ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.scheme.error
            }
            Button {
                objectName: "qosRetry"
                visible: !page.qos.loaded
                flat: true
                text: L10n.revision >= 0 ? L10n.tr("Retry") : ""
                palette.buttonText: Theme.brand.accent
                onClicked: page.qos.retry()
            }
            Repeater {
                model: page.qos.loaded ? page.qos.fields : null
                delegate: Column {
                    id: field
                    required property string key
                    required property string label
                    required property string text
                    required property string error
                    width: column.width
                    spacing: 4
                    Text {
                        text: L10n.revision >= 0 ? L10n.tr(field.label) : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Theme.colors.textSecondary
                    }
                    TextField {
                        objectName: "qos-" + field.key
                        width: parent.width
                        text: field.text
                        inputMethodHints: Qt.ImhDigitsOnly
                        validator: RegularExpressionValidator {
                            regularExpression: /[0-9]{0,3}/
                        }
                        color: Theme.colors.textPrimary
                        font.pixelSize: 15
                        Accessible.name: L10n.revision >= 0 ? L10n.tr(field.label) : ""
                        onTextEdited: page.qos.setText(field.key, text)
                        background: Rectangle {
                            implicitHeight: 44
                            radius: 10
                            color: Theme.colors.subtleFill
                            border.color: field.error !== "" ? Theme.scheme.error : parent.activeFocus ? Theme.brand.accent : Theme.colors.outline
                            border.width: parent.activeFocus || field.error !== "" ? 2 : 1
                        }
                    }
                    Text {
                        objectName: "qosFieldError-" + field.key
                        visible: field.error !== ""
                        text: L10n.revision >= 0 && visible ? L10n.tr(field.error) : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.scheme.error
                    }
                }
            }
            Text {
                objectName: "qosNote"
                visible: page.qos.loaded
                width: parent.width
                wrapMode: Text.Wrap
                text: L10n.revision >= 0 ? L10n.tr("Values are full TOS or traffic class bytes (0–255). Media changes apply to new streams; SIP changes apply to new IPv6 connections. The operating system or network may alter these markings.") : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.textSecondary
            }
        }
    }
}
