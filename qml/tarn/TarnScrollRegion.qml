import QtQuick
import CorvaneMail

// A scrolling area with its own scroll bar (TarnScrollBar). The content is inset by 10 on the
// bar's side. `controller` is the region's one scrollable, made with the region and gone with
// it; the bar follows it alone, never a scrollable nested in the content.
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

    TarnScrollBar {
        flickable: scroller
        vertical: region.vertical
    }
}
