import QtQuick

// Paints, in `color`, what lies outside a box with rounded corners over a
// picture: a clipping Rectangle clips to its square bounds whatever its
// radius. A Canvas draws in both the software and the OpenGL renderer.
Canvas {
    property color color: "transparent"
    property real radius: 0
    antialiasing: true
    onColorChanged: requestPaint()
    onRadiusChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onVisibleChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.fillStyle = color
        ctx.fillRule = Qt.OddEvenFill
        ctx.beginPath()
        ctx.rect(0, 0, width, height)
        ctx.roundedRect(0, 0, width, height, radius, radius)
        ctx.fill()
    }
}
