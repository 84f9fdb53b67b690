import QtQuick
import CorvaneMail

// The editor of one account display hint: its name (at most 80 characters, with a counter) and
// its position. "Save" keeps the dialog open while the editor refuses the name. The field lives
// only while the dialog is open.
MailDialog {
    id: dialog

    property MailHintEditorModel editor: null

    function close() { dialog.editor = null }

    objectName: "hintEditor"
    title: MailStrings.mailText("账户显示信息")
    shown: dialog.editor !== null
    dismissAction: dialog.close

    Loader {
        width: parent.width
        active: dialog.editor !== null
        sourceComponent: Column {
            // The editor this field was made for; the dialog's goes to null as it closes.
            readonly property MailHintEditorModel editor: dialog.editor
            width: parent ? parent.width : 0
            spacing: 10

            MailAccountTextField {
                id: nameField
                objectName: "hintNameField"
                width: parent.width
                label: MailStrings.mailText("显示名称")
                maximumLength: parent.editor ? parent.editor.nameLimit : 80
                Component.onCompleted: {
                    text = parent.editor.name
                    input.forceActiveFocus()
                }
                onTextChanged: if (parent.editor) parent.editor.name = text
            }
            Text {
                objectName: "hintNameCounter"
                width: parent.width
                horizontalAlignment: Text.AlignRight
                textFormat: Text.PlainText
                text: parent.editor ? parent.editor.name.length + "/" + parent.editor.nameLimit : ""
                font.family: MailTheme.fontFamily
                font.pixelSize: 13 * MailTheme.textScale
                color: MailTheme.secondaryText
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: MailStrings.mailText("账户排序")
                font.family: MailTheme.fontFamily
                font.pixelSize: 13 * MailTheme.textScale
                font.weight: Font.Medium
                color: MailTheme.secondaryText
            }
            MailChoiceBox {
                objectName: "hintOrderBox"
                sourceLabels: false
                model: parent.editor ? parent.editor.orderChoices : []
                current: parent.editor ? parent.editor.sortOrder : 0
                chooseAction: function (value) { parent.editor.sortOrder = value }
            }
        }
    }

    Flow {
        width: parent.width
        spacing: 8
        layoutDirection: Qt.RightToLeft

        TarnGlassButton {
            objectName: "hintEditorSave"
            selected: true
            Accessible.name: saveLabel.text
            pressAction: function () {
                if (dialog.editor && dialog.editor.save())
                    dialog.close()
            }
            Text {
                id: saveLabel
                textFormat: Text.PlainText
                text: MailStrings.mailText("保存")
                font.family: MailTheme.fontFamily
                font.pixelSize: 15 * MailTheme.textScale
                font.weight: Font.DemiBold
                color: MailTheme.accent
            }
        }
        TarnTextButton {
            objectName: "hintEditorCancel"
            text: MailStrings.mailText("取消")
            pressAction: dialog.close
        }
    }
}
