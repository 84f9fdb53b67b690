import QtQuick
import CorvaneMail

Rectangle {
    color: "#F4F1EA"

    Text {
        objectName: "placeholderTitle"
        anchors.centerIn: parent
        text: MailStrings.mailText("栎川邮箱")
        textFormat: Text.PlainText
        font.pixelSize: 28
        color: "#1F2A36"
        Accessible.name: text
    }
}
