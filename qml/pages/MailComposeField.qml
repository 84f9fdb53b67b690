import QtQuick
import CorvaneMail

// One line of the compose form: its label, then the editable text over a hairline.
Item {
    id: field

    property string label
    property alias text: input.text
    property bool readOnly: false
    // Receives each edit the user makes.
    property var editAction: null
    readonly property alias input: input

    implicitHeight: Math.max(caption.implicitHeight, input.implicitHeight) + 16
    Accessible.role: Accessible.EditableText
    Accessible.name: field.label

    Text {
        id: caption
        objectName: "fieldLabel"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, field.width * 0.35)
        elide: Text.ElideRight
        textFormat: Text.PlainText
        text: field.label
        font.family: MailTheme.fontFamily
        font.pixelSize: 15 * MailTheme.textScale
        color: MailTheme.secondaryText
    }

    TextInput {
        id: input
        objectName: "fieldInput"
        anchors.left: caption.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        clip: true
        readOnly: field.readOnly
        selectByMouse: true
        font.family: MailTheme.fontFamily
        font.pixelSize: 15 * MailTheme.textScale
        color: MailTheme.strongText
        selectionColor: MailTheme.accentTint
        selectedTextColor: MailTheme.strongText
        Accessible.role: Accessible.EditableText
        Accessible.name: field.label
        onTextEdited: if (typeof field.editAction === "function") field.editAction(text)
        // Text the page puts in (a reply's subject, say) reads from its start; setting it leaves
        // the cursor at its end, which would scroll a long line to show only its end.
        onTextChanged: if (!activeFocus) cursorPosition = 0
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: input.activeFocus ? MailTheme.accent : MailTheme.hairline
    }
}
