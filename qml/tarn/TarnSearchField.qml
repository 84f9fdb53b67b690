import QtQuick
import CorvaneMail

// A capsule glass field: a 22 search icon, then one line of borderless text with the hint
// "搜索本地邮件". It takes keyboard focus when shown and passes every change to `changeAction`.
TarnGlassSurface {
    id: field

    property alias text: input.text
    property var changeAction: null
    readonly property alias input: input

    radius: 999
    implicitWidth: 280
    implicitHeight: 44
    emphasisedBorder: input.activeFocus
    Accessible.role: Accessible.EditableText
    Accessible.name: MailStrings.mailText("搜索本地邮件")

    onVisibleChanged: if (visible) input.forceActiveFocus()
    Component.onCompleted: if (visible) input.forceActiveFocus()

    Row {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 10

        TarnIcon {
            objectName: "searchIcon"
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            size: 22
            color: MailTheme.secondaryText
        }

        TextInput {
            id: input
            objectName: "searchInput"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 22 - parent.spacing
            clip: true
            font.family: MailTheme.fontFamily
            font.pixelSize: 15 * MailTheme.textScale
            color: MailTheme.strongText
            selectionColor: MailTheme.accentTint
            selectedTextColor: MailTheme.strongText
            Accessible.name: field.Accessible.name
            onTextChanged: if (typeof field.changeAction === "function") field.changeAction(text)

            Text {
                objectName: "searchHint"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                visible: input.text === "" && input.preeditText === ""
                text: MailStrings.mailText("搜索本地邮件")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: input.font
                color: MailTheme.secondaryText
            }
        }
    }
}
