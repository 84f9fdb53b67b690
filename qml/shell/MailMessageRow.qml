import QtQuick
import CorvaneMail

// One row of the message list, four lines: sender and time, subject, preview, and the account
// with the attachment mark and the star.
Item {
    id: row

    required property int index
    required property string messageId
    required property string sender
    required property string subject
    required property string preview
    required property string timeLabel
    required property bool unread
    required property bool starred
    required property bool hasAttachments
    required property string accountName
    required property string accountColor
    required property bool accountColorIsDefault
    required property bool selected
    property MailMessageListModel messages

    objectName: "messageRow_" + index
    height: lines.implicitHeight + (messages ? messages.rowPaddingTop + messages.rowPaddingBottom : 31)
    Accessible.role: Accessible.ListItem
    Accessible.name: row.sender + " " + row.subject
    Accessible.onPressAction: row.messages.select(row.messageId)

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        radius: 12
        color: row.selected ? MailTheme.selectedRow : (area.containsMouse ? MailTheme.highlight : "transparent")
    }

    Column {
        id: lines
        x: 20
        y: row.messages ? row.messages.rowPaddingTop : 15
        width: row.width - 40
        spacing: 2

        Item {
            width: parent.width
            height: senderText.implicitHeight

            Text {
                id: senderText
                objectName: "rowSender"
                width: parent.width - timeText.implicitWidth - 8
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: row.sender
                font.family: MailTheme.fontFamily
                font.pixelSize: 15 * MailTheme.textScale
                font.weight: row.unread ? Font.Bold : Font.Medium
                color: MailTheme.strongText
            }

            Text {
                id: timeText
                objectName: "rowTime"
                anchors.right: parent.right
                anchors.baseline: senderText.baseline
                textFormat: Text.PlainText
                text: row.timeLabel
                font.family: MailTheme.fontFamily
                font.pixelSize: 12 * MailTheme.textScale
                color: MailTheme.secondaryText
            }
        }

        Text {
            objectName: "rowSubject"
            width: parent.width
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            text: row.subject
            font.family: MailTheme.fontFamily
            font.pixelSize: 14 * MailTheme.textScale
            font.weight: row.unread ? Font.DemiBold : Font.Normal
            color: MailTheme.strongText
        }

        Text {
            objectName: "rowPreview"
            visible: row.preview !== ""
            width: parent.width
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            text: row.preview
            font.family: MailTheme.fontFamily
            font.pixelSize: 13 * MailTheme.textScale
            color: MailTheme.secondaryText
        }

        Item {
            width: parent.width
            height: Math.max(accountText.implicitHeight, 16)

            Rectangle {
                objectName: "rowAccountDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: row.accountColorIsDefault ? MailTheme.accent : row.accountColor
            }

            Text {
                id: accountText
                objectName: "rowAccount"
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x - (marks.width + 8)
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: row.accountName
                font.family: MailTheme.fontFamily
                font.pixelSize: 12 * MailTheme.textScale
                color: MailTheme.secondaryText
            }

            Row {
                id: marks
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                TarnIcon {
                    objectName: "rowAttachment"
                    visible: row.hasAttachments
                    name: "attachment"
                    size: 16
                    color: MailTheme.secondaryText
                }
                TarnIcon {
                    objectName: "rowStar"
                    visible: row.starred
                    name: "star"
                    size: 16
                    color: MailTheme.gold
                }
            }
        }
    }

    MouseArea {
        id: area
        objectName: "rowArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.messages.select(row.messageId)
    }
}
