import QtQuick
import CorvaneMail

// An 8-wide strip between two panes with a centred line; dragging it reports each movement's
// horizontal delta, and the end of the drag.
Item {
    id: handle

    property var dragAction: null
    property var endAction: null

    Accessible.role: Accessible.Separator

    TarnPaneDivider {
        anchors.horizontalCenter: parent.horizontalCenter
    }

    MouseArea {
        id: area
        objectName: handle.objectName + "Area"
        anchors.fill: parent
        cursorShape: Qt.SplitHCursor
        preventStealing: true

        property real lastX: 0

        onPressed: mouse => area.lastX = area.mapToItem(null, mouse.x, 0).x
        onPositionChanged: mouse => {
            const x = area.mapToItem(null, mouse.x, 0).x
            const delta = x - area.lastX
            area.lastX = x
            if (delta !== 0)
                handle.dragAction(delta)
        }
        onReleased: handle.endAction()
        onCanceled: handle.endAction()
    }
}
