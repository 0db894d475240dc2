import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell
import Quillon.Theme

// The media statistics of one call, sampled once a second by its state: a
// page of its own above the call's. Its state lives as long as the page.
Rectangle {
    id: page
    objectName: "CallStatisticsScreen"
    property var navigator: null
    property int pageId: 0
    property var args: ({})
    required property CallStatisticsScreenState statistics
    function close() {
        if (page.navigator)
            page.navigator.remove(page.pageId);
    }
    color: Theme.colors.background
    PointerShield {
    }
    focus: true
    Keys.onEscapePressed: page.close()
    Connections {
        target: page.statistics
        function onSampled() {
            const shown = [];
            const rows = page.statistics.sections;
            for (let i = 0; i < rows.count; ++i) {
                const row = rows.get(i);
                shown.push(row.title + "/" + row.label + "=" + row.value);
            }
            console.debug("QV_CALL_UI statistics " + shown.join("; "));
        }
    }

    Item {
        id: bar
        width: parent.width
        height: 48
        AccessibleAction {
            objectName: "statisticsBackButton"
            x: 8
            y: 4
            width: 40
            height: 40
            label: "Back"
            onTap: function () {
                page.close();
            }
            Icon {
                anchors.centerIn: parent
                name: "arrow_back"
                color: Theme.colors.icon
            }
        }
        Text {
            x: 56
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.tr("Call statistics")
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.colors.textTitle
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
    Flickable {
        objectName: "statisticsList"
        anchors.fill: parent
        anchors.topMargin: bar.height
        contentHeight: list.height + 24
        clip: true
        Column {
            id: list
            x: 16
            y: 8
            width: parent.width - 32
            spacing: 4
            Text {
                objectName: "statisticsError"
                width: parent.width
                wrapMode: Text.Wrap
                visible: text !== ""
                text: page.statistics.error !== "" ? L10n.tr(page.statistics.error) : ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                color: Theme.status.danger
            }
            Text {
                objectName: "statisticsEnded"
                visible: page.statistics.ended
                text: L10n.tr("Call ended")
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.colors.textSecondary
            }
            // One row a delegate; a section's first row carries its heading.
            Column {
                width: list.width
                Repeater {
                    model: page.statistics.sections
                    Column {
                        id: statistic
                        required property int index
                        required property string title
                        required property bool first
                        required property string label
                        required property string value
                        width: list.width
                        // As apart as sections in a column of spacing 4.
                        topPadding: statistic.first ? (statistic.index > 0 ? 16 : 12) : 0
                        SectionHeading {
                            visible: statistic.first
                            title: statistic.title
                        }
                        Item {
                            objectName: "statistic-" + statistic.label
                            width: list.width
                            height: Math.max(label.implicitHeight, value.implicitHeight) + 16
                            Text {
                                id: label
                                y: 8
                                width: parent.width / 2
                                text: statistic.label
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 14
                                color: Theme.colors.textSecondary
                            }
                            TextEdit {
                                id: value
                                objectName: "statisticValue"
                                x: parent.width / 2
                                y: 8
                                width: parent.width / 2
                                horizontalAlignment: Text.AlignRight
                                wrapMode: TextEdit.Wrap
                                readOnly: true
                                selectByMouse: true
                                text: statistic.value
                                textFormat: TextEdit.PlainText
                                font.pixelSize: 14
                                color: Theme.colors.textPrimary
                                Accessible.role: Accessible.StaticText
                                Accessible.name: statistic.label + ": " + statistic.value
                            }
                        }
                    }
                }
            }
        }
    }
}
