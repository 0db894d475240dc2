import QtQuick
import Quillon.L10n

// The shortcut keys page: no keyboard shortcut is defined, so it is empty.
SimpleRowsScreen {
    objectName: "ShortcutKeysScreen"
    title: L10n.revision >= 0 ? L10n.tr("Shortcut keys") : ""
    emptyText: L10n.revision >= 0 ? L10n.tr("No shortcut keys") : ""
    icon: "keyboard"
}
