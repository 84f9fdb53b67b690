import QtQuick
import CorvaneMail

// The message detail pane: the top bar with the pane toggles and the archive, star and more
// buttons, then the subject, the sender block, the body as plain selectable text, the
// attachment notice and reply. Without a message, only the prompt to select one.
Item {
    id: pane

    required property MailMessageDetailModel detail
    property MailShellModel shell
    // The sidebar and list toggles, shown in three panes only.
    property bool toggles: false
    // Given on the message page: the back button runs it.
    property var backAction: null

    objectName: "messageDetailPane"
    Accessible.role: Accessible.Pane
    Accessible.name: pane.detail.hasMessage ? pane.detail.subject : MailStrings.mailText("选择一封邮件")

    Text {
        objectName: "detailEmpty"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 32)
        visible: !pane.detail.hasMessage
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        text: MailStrings.mailText("选择一封邮件")
        font.family: MailTheme.fontFamily
        font.pixelSize: 15 * MailTheme.textScale
        color: MailTheme.secondaryText
    }

    Item {
        id: topBar
        visible: pane.detail.hasMessage
        x: 12
        y: 8
        width: parent.width - 24
        height: 56

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            TarnIconButton {
                objectName: "detailBackButton"
                visible: typeof pane.backAction === "function"
                icon.name: "back"
                label: MailStrings.mailText("返回邮件列表")
                pressAction: pane.backAction
            }
            TarnIconButton {
                objectName: "sidebarToggle"
                visible: pane.toggles
                icon.name: "sidebar"
                label: MailStrings.mailText("显示或隐藏账户栏")
                selected: pane.shell !== null && pane.shell.sidebarShown
                pressAction: function () { pane.shell.toggleSidebar() }
            }
            TarnIconButton {
                objectName: "listToggle"
                visible: pane.toggles
                icon.name: "list"
                label: MailStrings.mailText("显示或隐藏邮件列表栏")
                selected: pane.shell !== null && pane.shell.listShown
                pressAction: function () { pane.shell.toggleList() }
            }
        }

        TarnGlassToolbar {
            objectName: "detailToolbar"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: MailStrings.mailText("更多")

            TarnIconButton {
                objectName: "detailArchiveButton"
                icon.name: "archive"
                label: MailStrings.mailText("归档")
            }
            TarnIconButton {
                objectName: "detailStarButton"
                icon.name: "star"
                label: MailStrings.mailText("星标")
                selected: pane.detail.isStarred
                pressAction: pane.detail.canStar ? function () { pane.detail.star() } : null
            }
            TarnIconButton {
                objectName: "detailMoreButton"
                icon.name: "more"
                label: MailStrings.mailText("更多")
            }
        }
    }

    // The body scrolls with the subject and sender above it and the notices below it. It is a
    // list of blocks of text, so that only the blocks in sight are laid out, however long it is.
    Item {
        id: bodyRegion
        visible: pane.detail.hasMessage
        anchors.top: topBar.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true

        ListView {
            id: scroller
            objectName: "detailScroller"
            // The column of text, at most 760 wide, centred in the room beside the scroll bar.
            readonly property real columnWidth: Math.min(760, width - 10 - 48)
            readonly property real columnX: Math.max(24, (width - 10 - columnWidth) / 2)

            anchors.fill: parent
            boundsBehavior: Flickable.StopAtBounds
            model: pane.detail.bodyBlocks
            currentIndex: -1
            Accessible.role: Accessible.Document
            Accessible.name: pane.detail.subject

            // Another message starts at its top; a new star on the same one leaves it in place.
            readonly property string messageId: pane.detail.messageId
            onMessageIdChanged: positionViewAtBeginning()

            header: Column {
                x: scroller.columnX
                width: scroller.columnWidth
                spacing: 18
                bottomPadding: 18

                Text {
                    objectName: "detailSubject"
                    width: parent.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: pane.detail.subject
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 24 * MailTheme.textScale
                    font.weight: Font.Bold
                    color: MailTheme.strongText
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                Item {
                    width: parent.width
                    height: Math.max(avatar.height, senderLines.implicitHeight)

                    Rectangle {
                        id: avatar
                        objectName: "detailAvatar"
                        width: 44
                        height: 44
                        radius: 22
                        color: MailTheme.accentTint

                        Text {
                            objectName: "detailAvatarText"
                            anchors.centerIn: parent
                            textFormat: Text.PlainText
                            text: pane.detail.avatarText
                            font.family: MailTheme.fontFamily
                            font.pixelSize: 18 * MailTheme.textScale
                            font.weight: Font.DemiBold
                            color: MailTheme.accent
                        }
                    }

                    Column {
                        id: senderLines
                        x: avatar.width + 12
                        width: parent.width - x
                        spacing: 2

                        Item {
                            width: parent.width
                            height: senderName.implicitHeight

                            Text {
                                id: senderName
                                objectName: "detailSenderName"
                                width: parent.width - detailTime.implicitWidth - 12
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                                text: pane.detail.senderName
                                font.family: MailTheme.fontFamily
                                font.pixelSize: 15 * MailTheme.textScale
                                font.weight: Font.DemiBold
                                color: MailTheme.strongText
                            }

                            Text {
                                id: detailTime
                                objectName: "detailTime"
                                anchors.right: parent.right
                                anchors.baseline: senderName.baseline
                                textFormat: Text.PlainText
                                text: pane.detail.timeLabel
                                font.family: MailTheme.fontFamily
                                font.pixelSize: 12 * MailTheme.textScale
                                color: MailTheme.secondaryText
                            }
                        }

                        Text {
                            objectName: "detailSenderAddress"
                            width: parent.width
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: pane.detail.senderAddress
                            font.family: MailTheme.fontFamily
                            font.pixelSize: 13 * MailTheme.textScale
                            color: MailTheme.secondaryText
                        }

                        Text {
                            objectName: "detailRecipient"
                            width: parent.width
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: MailStrings.mailText("至") + " " + pane.detail.accountAddress
                            font.family: MailTheme.fontFamily
                            font.pixelSize: 13 * MailTheme.textScale
                            color: MailTheme.secondaryText
                        }
                    }
                }
            }

            // One block of the body, selectable on its own; the blocks follow each other as one text.
            delegate: TextEdit {
                id: block
                required property int index
                required property string blockText

                objectName: "detailBody"
                x: scroller.columnX
                width: scroller.columnWidth
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                font.family: MailTheme.fontFamily
                font.pixelSize: 16 * MailTheme.textScale
                color: pane.detail.bodyPending ? MailTheme.secondaryText : MailTheme.strongText
                selectionColor: MailTheme.accentTint
                selectedTextColor: MailTheme.strongText
                opacity: pane.detail.loadingBody ? 0.6 : 1
                Accessible.role: Accessible.EditableText
                Accessible.name: pane.detail.subject
                Accessible.readOnly: true

                // The text goes in with its line height, so the block is laid out once.
                TarnLineHeight {
                    document: block.textDocument
                    factor: 1.65
                    text: block.blockText
                }
            }

            footer: Column {
                x: scroller.columnX
                width: scroller.columnWidth
                topPadding: 18
                spacing: 18
                bottomPadding: 32

                TarnGlassPill {
                    objectName: "detailAttachmentNotice"
                    visible: pane.detail.hasAttachments
                    icon.name: "attachment"
                    text: MailStrings.mailText("附件 · 按需下载待接入")
                }

                TarnGlassPill {
                    objectName: "detailReplyButton"
                    icon.name: "reply"
                    text: MailStrings.mailText("回复")
                    pressAction: function () { pane.detail.reply() }
                }
            }
        }

        TarnScrollBar {
            flickable: scroller
        }
    }
}
