import QtQuick
import CorvaneMail

// A modal sheet rising from the bottom of the shell over a dimmed scrim; a tap on the scrim
// closes it. Its content is at most 88 % of the shell's height.
Item {
    id: sheet

    default property alias content: panel.data
    property bool opened: false
    // The content's own height; the panel takes at most 88 % of the shell.
    property real contentHeight: 0

    function close() {
        sheet.opened = false
    }

    visible: opened
    Accessible.role: Accessible.Dialog

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.32)

        MouseArea {
            objectName: "sheetScrim"
            anchors.fill: parent
            onClicked: sheet.close()
        }
    }

    Rectangle {
        id: panel
        objectName: "sheetPanel"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 640)
        height: Math.min(sheet.contentHeight, parent.height * 0.88)
        radius: 20
        color: MailTheme.page
        border.width: 1
        border.color: MailTheme.hairline

        MouseArea {
            anchors.fill: parent
        }
    }
}
