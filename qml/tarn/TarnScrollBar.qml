import QtQuick
import CorvaneMail

// The scroll bar of a scrolling area: always visible, 5 thick, 2 away from the ends and from the
// edge of its parent (the area), draggable. It follows `flickable` alone.
Item {
    id: track

    required property Flickable flickable
    property bool vertical: true

    objectName: "scrollTrack"
    x: vertical ? parent.width - 2 - 5 : 2
    y: vertical ? 2 : parent.height - 2 - 5
    width: vertical ? 5 : parent.width - 4
    height: vertical ? parent.height - 4 : 5

    readonly property real length: vertical ? height : width
    readonly property real ratio: Math.min(1, vertical ? flickable.visibleArea.heightRatio
                                                       : flickable.visibleArea.widthRatio)
    readonly property real position: vertical ? flickable.visibleArea.yPosition : flickable.visibleArea.xPosition
    readonly property real thumbLength: Math.max(24, ratio * length)
    readonly property real thumbStart: ratio >= 1 ? 0 : Math.max(0, Math.min(length - thumbLength,
                                               position / (1 - ratio) * (length - thumbLength)))

    Rectangle {
        objectName: "scrollThumb"
        x: track.vertical ? 0 : track.thumbStart
        y: track.vertical ? track.thumbStart : 0
        width: track.vertical ? 5 : track.thumbLength
        height: track.vertical ? track.thumbLength : 5
        radius: 3
        color: MailTheme.scrollBar
    }

    MouseArea {
        objectName: "scrollDrag"
        // A little wider than the bar, so that the pointer finds it.
        anchors.fill: parent
        anchors.margins: -2
        property real grabOffset: 0

        function along(mouse) {
            return track.vertical ? mouse.y : mouse.x
        }
        // A list's content may start above or left of 0 (its origin).
        function scrollTo(thumbStart) {
            const scroller = track.flickable
            const room = track.length - track.thumbLength
            const range = track.vertical ? scroller.contentHeight - scroller.height
                                         : scroller.contentWidth - scroller.width
            if (room <= 0 || range <= 0)
                return
            const offset = Math.max(0, Math.min(range, thumbStart / room * range))
            if (track.vertical)
                scroller.contentY = scroller.originY + offset
            else
                scroller.contentX = scroller.originX + offset
        }

        onPressed: mouse => {
            const at = along(mouse) - 2
            const onThumb = at >= track.thumbStart && at <= track.thumbStart + track.thumbLength
            grabOffset = onThumb ? at - track.thumbStart : track.thumbLength / 2
            scrollTo(at - grabOffset)
        }
        onPositionChanged: mouse => scrollTo(along(mouse) - 2 - grabOffset)
    }
}
