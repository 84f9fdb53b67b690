import QtQuick
import "TarnIcons.js" as TarnIcons

// One of the kit's icons, drawn as a vector outline in `color` at any size.
Canvas {
    id: icon

    property string name
    property color color
    property real size: 21

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    visible: name !== ""
    antialiasing: true

    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onSizeChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.scale(width / 24, height / 24)
        ctx.lineWidth = 1.8
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.strokeStyle = icon.color
        ctx.path = TarnIcons.path(icon.name)
        ctx.stroke()
    }
}
