import QtQuick
import CorvaneMail

// The top of a full-window page: a back button that closes it, the title on one line, and an
// optional control at the right (`trailing`).
Item {
    id: header

    property string title
    property var backAction: null
    property alias trailing: trailingHolder.data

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
        anchors.leftMargin: 12
        anchors.right: trailingHolder.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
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
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
