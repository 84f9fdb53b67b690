import QtQuick
import CorvaneMail

// One row of the message list, four lines: sender and time, subject, preview, and the account
// with the attachment mark and the star. Where the list has a swipe action, the row follows a
// sideways drag in either direction; released a quarter of its width away it archives or stars
// the message, and it always springs back: the repository's change is what moves or removes it.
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

    readonly property bool swipeEnabled: row.messages !== null && row.messages.swipeEnabled
    readonly property real swipeDistance: row.width / 4

    // What a swipe reveals; made only while the row is moved aside, so resting rows stay cheap.
    Loader {
        objectName: "rowSwipeBackgroundLoader"
        anchors.fill: parent
        active: content.x !== 0
        sourceComponent: Rectangle {
            objectName: "rowSwipeBackground"
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            radius: 12
            color: Math.abs(content.x) >= row.swipeDistance ? MailTheme.selectedRow : MailTheme.highlight

            TarnIcon {
                objectName: "rowSwipeIcon"
                x: content.x > 0 ? 16 : parent.width - width - 16
                anchors.verticalCenter: parent.verticalCenter
                name: row.messages.swipeAction === "star" ? "star" : "archive"
                size: 22
                color: row.messages.swipeAction === "star" ? MailTheme.gold : MailTheme.accent
            }
        }
    }

    Item {
        id: content
        objectName: "rowContent"
        width: row.width
        height: row.height

        NumberAnimation on x {
            id: springBack
            running: false
            to: 0
            duration: MailMotion.reduced ? 0 : 180
            easing.type: Easing.OutBack
        }

        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            radius: 12
            // Moved aside, the row is a card of the page's colour over what the swipe reveals.
            color: content.x !== 0 ? MailTheme.page
                                   : row.selected ? MailTheme.selectedRow : (area.containsMouse ? MailTheme.highlight : "transparent")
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
    }

    MouseArea {
        id: area
        objectName: "rowArea"
        // Set once a press has turned into a swipe, so its release is no tap.
        property bool swiping: false

        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        drag.target: row.swipeEnabled ? content : null
        drag.axis: Drag.XAxis
        drag.minimumX: -row.width
        drag.maximumX: row.width
        drag.onActiveChanged: if (drag.active) swiping = true
        onPressed: {
            swiping = false
            springBack.stop()
        }
        onReleased: {
            if (swiping && Math.abs(content.x) >= row.swipeDistance)
                row.messages.swipe(row.messageId)
            springBack.start()
        }
        onCanceled: springBack.start()
        onClicked: if (!swiping) row.messages.select(row.messageId)
    }
}
