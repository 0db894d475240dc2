import QtQuick

// Takes every pointer event inside its area. A page or dialog lies over it so
// that no press, tap or wheel reaches what lies below (a button's tap handler
// only grabs passively and lets the press go on down).
MouseArea {
    objectName: "pointerShield"
    anchors.fill: parent
    z: -1
    acceptedButtons: Qt.AllButtons
    hoverEnabled: true
    onWheel: function(wheel) { wheel.accepted = true }
    // Once a handler of the page has seen a press (a row's passive tap), the
    // press goes on to handlers only, not to this area: this handler takes it
    // then, before the handlers of what lies below.
    TapHandler {
        objectName: "pointerShieldTap"
        acceptedButtons: Qt.AllButtons
        gesturePolicy: TapHandler.ReleaseWithinBounds
        grabPermissions: PointerHandler.TakeOverForbidden
    }
}
