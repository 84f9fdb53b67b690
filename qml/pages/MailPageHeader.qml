import QtQuick
import CorvaneMail

// The head of a full-window page: a back button that closes the page, the title on one line
// and an optional control at the right.
Item {
    id: header

    property string title
    property var backAction: null
    // Placed at the right edge.
    default property alias trailing: trailingHolder.data

    objectName: "pageHeader"
    implicitHeight: 64

    TarnIconButton {
        id: back
        objectName: "pageBackButton"
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        icon.name: "back"
        label: MailStrings.mailText("返回")
        pressAction: header.backAction
    }

    Text {
        objectName: "pageTitle"
        anchors.left: back.right
        anchors.leftMargin: 8
        anchors.right: trailingHolder.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
        text: header.title
        font.family: MailTheme.fontFamily
        font.pixelSize: 22 * MailTheme.textScale
        font.weight: Font.DemiBold
        color: MailTheme.strongText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Item {
        id: trailingHolder
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: children.length > 0 ? children[0].implicitWidth : 0
        height: children.length > 0 ? children[0].implicitHeight : 0
    }
}
