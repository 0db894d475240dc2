import QtQuick
import Quillon.Controls
import Quillon.L10n
import Quillon.Shell

// A local contact's SIP switches under its detail: Favorite and BLF. The
// state moves them only with the next snapshot; a detail without SIP
// options gives none.
Column {
    id: root
    objectName: "sipContactOptions"
    property SipContactOptionsState options: null

    EdgeToEdgeSwitchTile {
        objectName: "sipFavoriteSwitch"
        width: root.width
        visible: root.options && root.options.favoriteVisible
        enabled: root.options && !root.options.busy
        title: L10n.tr("Favorite")
        value: root.options ? root.options.favoriteOn : false
        onChange: function (on) {
            root.options.set("favorite", on);
        }
    }
    EdgeToEdgeSwitchTile {
        objectName: "sipBlfSwitch"
        width: root.width
        visible: root.options && root.options.blfVisible
        enabled: root.options && !root.options.busy
        title: "BLF"
        subtitle: L10n.tr("Show when this contact is idle, ringing, or on a call")
        value: root.options ? root.options.blfOn : false
        onChange: function (on) {
            root.options.set("dialog", on);
        }
    }
}
