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
}
