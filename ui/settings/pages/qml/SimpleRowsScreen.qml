import QtQuick
import QtQuick.Controls
import Quillon.Controls
import Quillon.L10n
import Quillon.Theme

// A page that lists rows of text with an icon, or its empty state when
// there are none. Its add button names the page ("Add {arg0}") and has no
// action yet, so it shows disabled.
PageScaffold {
    id: page
    objectName: "SimpleRowsScreen"
    property int pageId: 0
    property var args: ({})
    // [{text, icon}]
    property var rows: []
    property string emptyText: ""
    property string icon: "list"
    action: Component {
        AccessibleAction {
            id: add
            objectName: "simpleRowsAdd"
            width: Theme.sizes.iconButtonShape; height: Theme.sizes.iconButtonShape
            label: L10n.revision >= 0 ? L10n.tr("Add {arg0}", { arg0: page.title }) : ""
            // No press handler: it reads as disabled, and still shows its tooltip on hover.
            accessibleEnabled: false
            Icon {
                anchors.centerIn: parent
                name: "add"
                color: Theme.brand.brand
                opacity: add.actionable ? 1 : 0.38
            }
            HoverHandler { id: hover }
            ToolTip.visible: hover.hovered
            ToolTip.text: add.label
            ToolTip.delay: 600
        }
    }

    EmptySettingsState {
        anchors.centerIn: parent
        visible: page.rows.length === 0
        icon: page.icon
        text: page.emptyText
    }
    ListView {
        anchors.fill: parent
        visible: page.rows.length > 0
        model: page.rows
        delegate: Item {
            required property var modelData
            width: ListView.view.width
            height: Theme.sizes.navigationRowHeight
            Icon { x: 16; anchors.verticalCenter: parent.verticalCenter; name: modelData.icon; color: Theme.colors.icon }
            Text {
                x: 56; width: parent.width - 72
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.text; textFormat: Text.PlainText; elide: Text.ElideRight
                font.pixelSize: 16; color: Theme.colors.textPrimary
            }
        }
    }
}
