import QtQuick
import CorvaneMail

// A transient message at the bottom of a page; hidden while its text is empty.
Rectangle {
    id: bar

    property alias text: label.text
    property real maximumWidth: 560

    objectName: "snackBar"
    visible: text !== ""
    width: Math.min(label.implicitWidth + 40, maximumWidth)
    height: label.implicitHeight + 24
    radius: 12
    color: MailTheme.strongText
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Text {
        id: label
        objectName: "snackText"
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.family: MailTheme.fontFamily
        font.pixelSize: 14 * MailTheme.textScale
        color: MailTheme.page
    }
}
