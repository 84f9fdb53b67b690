import QtQuick
import CorvaneMail

// One row of a settings list: an optional icon, a title with an optional subtitle, a chevron, and
// a divider under it. A tap runs `pressAction`.
Item {
    id: row

    property string icon
    property string title
    property string subtitle
    property bool divider: true
    property var pressAction: null
    property real iconSize: 22

    implicitHeight: Math.max(56, texts.implicitHeight + 24)
    Accessible.role: Accessible.Button
    Accessible.name: row.title
    Accessible.description: row.subtitle
    Accessible.onPressAction: row.pressAction()

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: area.containsMouse ? MailTheme.highlight : "transparent"
    }

    TarnIcon {
        id: leading
        objectName: "rowIcon"
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        name: row.icon
        size: row.iconSize
        color: MailTheme.strongText
    }

    Column {
        id: texts
        anchors.left: row.icon !== "" ? leading.right : parent.left
        anchors.leftMargin: 12
        anchors.right: chevron.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Text {
            objectName: "rowTitle"
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: MailTheme.fontFamily
            font.pixelSize: 16 * MailTheme.textScale
            font.weight: Font.Medium
            color: MailTheme.strongText
        }
        Text {
            objectName: "rowSubtitle"
            width: parent.width
            visible: row.subtitle !== ""
            text: row.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: MailTheme.fontFamily
            font.pixelSize: 13 * MailTheme.textScale
            color: MailTheme.secondaryText
        }
    }

    TarnIcon {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron"
        size: 18
        color: MailTheme.secondaryText
    }

    Rectangle {
        visible: row.divider
        anchors.bottom: parent.bottom
        x: 12
        width: parent.width - 24
        height: 1
        color: MailTheme.hairline
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.pressAction()
    }
}
