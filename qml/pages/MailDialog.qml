import QtQuick
import CorvaneMail

// A dialog over the whole page: a dimmed backdrop and a card with the title and the content
// below it. Tapping the backdrop runs `dismissAction`, as does Escape.
Item {
    id: dialog

    property string title
    property bool shown: false
    property var dismissAction: null
    default property alias content: body.data

    visible: shown
    // Keys stay inside the dialog while it is open.
    focus: shown
    // Escape is also the window's key for leaving full screen; a dialog is on top of
    // everything, so while one is open the key closes it instead.
    Keys.onShortcutOverride: event => {
        if (dialog.shown && event.key === Qt.Key_Escape)
            event.accepted = true
    }
    Keys.onEscapePressed: event => {
        event.accepted = true
        if (typeof dialog.dismissAction === "function")
            dialog.dismissAction()
    }

    Rectangle {
        objectName: dialog.objectName + "Scrim"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.32)

        MouseArea {
            anchors.fill: parent
            onClicked: if (typeof dialog.dismissAction === "function") dialog.dismissAction()
        }
    }

    Rectangle {
        objectName: dialog.objectName + "Card"
        anchors.centerIn: parent
        width: Math.min(440, parent.width - 32)
        height: Math.min(column.implicitHeight + 48, parent.height - 32)
        radius: 20
        color: MailTheme.page
        border.color: MailTheme.hairline
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title

        MouseArea { anchors.fill: parent }

        Column {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 14

            Text {
                objectName: dialog.objectName + "Title"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: dialog.title
                font.family: MailTheme.fontFamily
                font.pixelSize: 18 * MailTheme.textScale
                font.weight: Font.DemiBold
                color: MailTheme.strongText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Column {
                id: body
                width: parent.width
                spacing: 14
            }
        }
    }
}
