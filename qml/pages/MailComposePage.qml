import QtQuick
import CorvaneMail

// The compose page: the sender, recipients, subject and body, the schedule pill, the fixed note,
// the notice and, while a sent message may be taken back, the undo button. Every edit goes to the
// model, which saves it as a draft.
Rectangle {
    id: page

    required property MailComposeModel compose
    // Runs when the back button is pressed; the window decides whether the page may go.
    property var backAction: null

    objectName: "composePage"
    color: MailTheme.page
    Accessible.role: Accessible.Pane
    Accessible.name: MailStrings.mailText("写邮件")

    // Taps stay on the page.
    MouseArea {
        anchors.fill: parent
    }

    MailPageHeader {
        id: header
        width: parent.width
        title: MailStrings.mailText("写邮件")
        backAction: page.backAction

        TarnTextButton {
            objectName: "composeSendButton"
            text: MailStrings.mailText("发送")
            pressAction: page.compose.sent ? null : function () { page.compose.send() }
        }
    }

    TarnScrollRegion {
        id: scroller
        objectName: "composeScroller"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        Accessible.name: MailStrings.mailText("写邮件")

        Column {
            id: form
            x: Math.max(20, (scroller.contentWidth - width) / 2)
            width: Math.min(760, scroller.contentWidth - 40)
            spacing: 14
            bottomPadding: 32

            Text {
                objectName: "composeSender"
                width: parent.width
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: MailStrings.mailText("发件人") + " · " + page.compose.senderAddress
                font.family: MailTheme.fontFamily
                font.pixelSize: 14 * MailTheme.textScale
                color: MailTheme.secondaryText
            }

            MailComposeField {
                objectName: "composeRecipients"
                width: parent.width
                label: MailStrings.mailText("收件人")
                text: page.compose.recipients
                readOnly: page.compose.sent
                editAction: function (text) { page.compose.recipients = text }
            }

            MailComposeField {
                objectName: "composeSubject"
                width: parent.width
                label: MailStrings.mailText("主题")
                text: page.compose.subject
                readOnly: page.compose.sent
                editAction: function (text) { page.compose.subject = text }
            }

            TextEdit {
                id: body
                objectName: "composeBody"
                width: parent.width
                // At least ten lines.
                height: Math.max(contentHeight, 10 * fontInfo.lineSpacing)
                readOnly: page.compose.sent
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: page.compose.body
                font.family: MailTheme.fontFamily
                font.pixelSize: 16 * MailTheme.textScale
                color: MailTheme.strongText
                selectionColor: MailTheme.accentTint
                selectedTextColor: MailTheme.strongText
                Accessible.role: Accessible.EditableText
                Accessible.name: MailStrings.mailText("写下你的邮件…")
                onTextChanged: if (text !== page.compose.body) page.compose.body = text

                FontMetrics {
                    id: fontInfo
                    font: body.font
                }

                Text {
                    objectName: "composeBodyHint"
                    width: parent.width
                    visible: body.text === "" && body.preeditText === ""
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: MailStrings.mailText("写下你的邮件…")
                    font: body.font
                    color: MailTheme.secondaryText
                }
            }

            TarnGlassPill {
                objectName: "composeScheduleButton"
                icon.name: "clock"
                text: page.compose.scheduleLabel
                pressAction: page.compose.sent ? null : function () { picker.open() }
            }

            Text {
                objectName: "composeNote"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: MailStrings.mailText("草稿仅保存在本机。定时发送需要设备获得运行机会；关闭 App 后不保证准点。")
                font.family: MailTheme.fontFamily
                font.pixelSize: 13 * MailTheme.textScale
                color: MailTheme.secondaryText
            }

            Text {
                objectName: "composeNotice"
                width: parent.width
                visible: text !== ""
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.compose.notice
                font.family: MailTheme.fontFamily
                font.pixelSize: 14 * MailTheme.textScale
                font.weight: Font.Medium
                color: MailTheme.strongText
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            TarnTextButton {
                objectName: "composeUndoButton"
                visible: page.compose.undoAvailable
                text: MailStrings.mailText("撤回")
                pressAction: function () { page.compose.undo() }
            }
        }
    }

    MailSchedulePicker {
        id: picker
        anchors.fill: parent
        compose: page.compose
    }
}
