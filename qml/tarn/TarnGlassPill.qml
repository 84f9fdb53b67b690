import QtQuick
import CorvaneMail

// A capsule button 38 high: an optional 18 icon (`icon.name`), 8 before the text.
TarnGlassButton {
    id: pill

    radius: 999
    minimumHeight: 38
    topPadding: 0
    bottomPadding: 0
    leftPadding: 12
    rightPadding: 12
    Accessible.name: text

    Row {
        spacing: 8

        TarnIcon {
            objectName: "pillIcon"
            anchors.verticalCenter: parent.verticalCenter
            name: pill.icon.name
            size: 18
            color: pill.contentColor
        }

        Text {
            objectName: "pillText"
            anchors.verticalCenter: parent.verticalCenter
            text: pill.text
            textFormat: Text.PlainText
            font: pill.font
            color: pill.contentColor
        }
    }
}
