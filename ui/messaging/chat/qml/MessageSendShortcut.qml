import QtQuick
import Quillon.Chat

// Wraps a composer field so that Enter sends and Shift+Enter (or another
// modified Enter) keeps the field's meaning. The wrapper never takes the
// focus; it sees the field's keys before the field does.
Item {
    id: root
    objectName: "messageSendShortcut"
    // The composer field, by default the one child given.
    default property alias fieldData: holder.data
    property Item field: holder.children.length > 0 ? holder.children[0] : null
    // Runs on Enter; none: Enter is only kept from the field.
    property var sendAction: null

    activeFocusOnTab: false
    implicitWidth: field ? field.implicitWidth : 0
    implicitHeight: field ? field.implicitHeight : 0

    Item {
        id: holder
        anchors.fill: parent
    }
    // A field given by `field` and placed elsewhere keeps its own size.
    readonly property bool _wraps: field !== null && field.parent === holder
    Binding {
        target: root.field
        property: "width"
        value: root.width
        when: root._wraps
    }
    Binding {
        target: root.field
        property: "height"
        value: root.height
        when: root._wraps
    }

    MessageSendShortcutFilter {
        field: root.field
        onSend: {
            // The callback through a local: the linter will not call a var property.
            const send = root.sendAction;
            if (send)
                send();
        }
    }
}
