import QtQuick
import CorvaneMail

// The draft queue of one account: its outbox entries with their state and scheduled time (and
// undo while it is allowed), then its local drafts, each opening the compose page.
Rectangle {
    id: page

    required property MailDraftQueueModel queue
    property var backAction: null

    objectName: "draftQueuePage"
    color: MailTheme.page
    Accessible.role: Accessible.Pane
    Accessible.name: MailStrings.mailText("本地草稿与发送队列")

    MouseArea {
        anchors.fill: parent
    }

    MailPageHeader {
        id: header
        width: parent.width
        title: MailStrings.mailText("本地草稿与发送队列")
        backAction: page.backAction
    }

    component Heading: Text {
        width: parent.width
        topPadding: 12
        elide: Text.ElideRight
        textFormat: Text.PlainText
        font.family: MailTheme.fontFamily
        font.pixelSize: 17 * MailTheme.textScale
        font.weight: Font.DemiBold
        color: MailTheme.strongText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    component EntrySubject: Text {
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
        font.family: MailTheme.fontFamily
        font.pixelSize: 15 * MailTheme.textScale
        font.weight: Font.Medium
        color: MailTheme.strongText
    }

    TarnScrollRegion {
        id: scroller
        objectName: "draftQueueScroller"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        Accessible.name: MailStrings.mailText("本地草稿与发送队列")

        Column {
            x: Math.max(20, (scroller.contentWidth - width) / 2)
            width: Math.min(760, scroller.contentWidth - 40)
            spacing: 6
            bottomPadding: 32

            Text {
                objectName: "draftQueueNotice"
                width: parent.width
                visible: text !== ""
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.queue.notice
                font.family: MailTheme.fontFamily
                font.pixelSize: 14 * MailTheme.textScale
                color: MailTheme.strongText
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            Heading {
                objectName: "outboxHeading"
                text: MailStrings.mailText("发送队列")
            }

            Repeater {
                model: page.queue

                Item {
                    id: entry
                    required property int index
                    required property string entryId
                    required property string section
                    required property string subject
                    required property string stateLabel
                    required property string scheduledFor
                    required property bool canUndo

                    objectName: "outboxEntry_" + index
                    visible: section === "outbox"
                    width: parent.width
                    height: visible ? entryLines.implicitHeight + 20 : 0
                    Accessible.role: Accessible.ListItem
                    Accessible.name: subject + " " + stateLabel

                    Column {
                        id: entryLines
                        y: 10
                        width: parent.width - (undo.visible ? undo.width + 12 : 0)
                        spacing: 2

                        EntrySubject {
                            objectName: "outboxSubject"
                            width: parent.width
                            text: entry.subject
                        }
                        Text {
                            objectName: "outboxState"
                            width: parent.width
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            // The state above the time, on lines of their own.
                            text: [entry.stateLabel, entry.scheduledFor].join(String.fromCharCode(10))
                            font.family: MailTheme.fontFamily
                            font.pixelSize: 13 * MailTheme.textScale
                            color: MailTheme.secondaryText
                        }
                    }

                    TarnTextButton {
                        id: undo
                        objectName: "outboxUndoButton"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: entry.canUndo
                        text: MailStrings.mailText("撤回")
                        pressAction: function () { page.queue.undo(entry.entryId) }
                    }

                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: MailTheme.hairline
                    }
                }
            }

            Heading {
                objectName: "draftsHeading"
                text: MailStrings.mailText("草稿")
            }

            Repeater {
                model: page.queue

                Item {
                    id: draft
                    required property int index
                    required property string entryId
                    required property string section
                    required property string subject

                    objectName: "draftEntry_" + index
                    visible: section === "drafts"
                    width: parent.width
                    height: visible ? 48 : 0
                    Accessible.role: Accessible.Button
                    Accessible.name: subject
                    Accessible.onPressAction: page.queue.openDraft(draft.entryId)

                    Rectangle {
                        anchors.fill: parent
                        anchors.leftMargin: -8
                        anchors.rightMargin: -8
                        radius: 10
                        color: draftArea.containsMouse ? MailTheme.highlight : "transparent"
                    }

                    EntrySubject {
                        objectName: "draftSubject"
                        width: parent.width
                        anchors.verticalCenter: parent.verticalCenter
                        text: draft.subject
                    }

                    MouseArea {
                        id: draftArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.queue.openDraft(draft.entryId)
                    }
                }
            }
        }
    }
}
