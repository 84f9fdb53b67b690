import QtQuick
import CorvaneMail

// A scrolling area with its own scroll bar: always visible, 5 thick, draggable. The content is
// inset by 10 on the bar's side. `controller` is the region's one scrollable, made with the
// region and gone with it; the bar follows it alone, never a scrollable nested in the content.
Item {
    id: region

    default property alias content: scroller.flickableData
    property int axis: Qt.Vertical
    readonly property alias controller: scroller
    readonly property bool vertical: axis === Qt.Vertical
    // The room the content gets beside the bar.
    readonly property real contentWidth: vertical ? width - 10 : scroller.contentWidth
    readonly property real contentHeight: vertical ? scroller.contentHeight : height - 10

    clip: true

    Flickable {
        id: scroller
        objectName: "scrollController"
        anchors.fill: parent
        flickableDirection: region.vertical ? Flickable.VerticalFlick : Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: region.vertical ? width - 10 : contentItem.childrenRect.width
        contentHeight: region.vertical ? contentItem.childrenRect.height : height - 10
    }

    Item {
        id: track
        objectName: "scrollTrack"
        // 2 away from the ends and from the edge.
        x: region.vertical ? region.width - 2 - 5 : 2
        y: region.vertical ? 2 : region.height - 2 - 5
        width: region.vertical ? 5 : region.width - 4
        height: region.vertical ? region.height - 4 : 5

        readonly property real length: region.vertical ? height : width
        readonly property real ratio: Math.min(1, region.vertical ? scroller.visibleArea.heightRatio
                                                                  : scroller.visibleArea.widthRatio)
        readonly property real position: region.vertical ? scroller.visibleArea.yPosition
                                                         : scroller.visibleArea.xPosition
        readonly property real thumbLength: Math.max(24, ratio * length)
        readonly property real thumbStart: ratio >= 1 ? 0 : Math.max(0, Math.min(length - thumbLength,
                                                   position / (1 - ratio) * (length - thumbLength)))

        Rectangle {
            id: thumb
            objectName: "scrollThumb"
            x: region.vertical ? 0 : track.thumbStart
            y: region.vertical ? track.thumbStart : 0
            width: region.vertical ? 5 : track.thumbLength
            height: region.vertical ? track.thumbLength : 5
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
                return region.vertical ? mouse.y : mouse.x
            }
            function scrollTo(thumbStart) {
                const room = track.length - track.thumbLength
                const range = region.vertical ? scroller.contentHeight - scroller.height
                                              : scroller.contentWidth - scroller.width
                if (room <= 0 || range <= 0)
                    return
                const offset = Math.max(0, Math.min(range, thumbStart / room * range))
                if (region.vertical)
                    scroller.contentY = offset
                else
                    scroller.contentX = offset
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
}
