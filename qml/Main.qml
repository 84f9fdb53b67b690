import QtQuick

Rectangle {
    color: "#F4F1EA"

    Text {
        objectName: "placeholderTitle"
        anchors.centerIn: parent
        text: "栎川邮箱"
        textFormat: Text.PlainText
        font.pixelSize: 28
        color: "#1F2A36"
        Accessible.name: text
    }
}
