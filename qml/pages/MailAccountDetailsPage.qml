import QtQuick
import QtQuick.Controls
import CorvaneMail

// One mail account: its provider's mark and address, and the advanced settings, closed at first,
// with the incoming and outgoing servers read from the device. Never a password or a token.
Page {
    id: page

    required property MailAccountDetailsModel model
    property var backAction: null

    objectName: "accountDetailsPage"
    background: Rectangle { color: MailTheme.page }
    Accessible.role: Accessible.Pane
    Accessible.name: page.model.address

    MailPageHeader {
        id: header
        width: parent.width
        title: MailStrings.mailText("邮箱账户")
        backAction: page.backAction
    }

    TarnScrollRegion {
        id: region
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Column {
            id: content
            x: Math.max(16, (region.contentWidth - width) / 2)
            width: Math.min(720, region.contentWidth - 32)
            spacing: 12
            topPadding: 8
            bottomPadding: 32

            Row {
                width: parent.width
                spacing: 12

                TarnIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: page.model.icon
                    size: 32
                    color: MailTheme.strongText
                }
                TextEdit {
                    objectName: "accountAddress"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 44
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    textFormat: TextEdit.PlainText
                    text: page.model.address
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 17 * MailTheme.textScale
                    font.weight: Font.Medium
                    color: MailTheme.strongText
                    selectionColor: MailTheme.accentTint
                    selectedTextColor: MailTheme.strongText
                    Accessible.name: text
                }
            }

            // The collapsible section's heading.
            Item {
                objectName: "advancedToggle"
                width: parent.width
                height: Math.max(48, advancedTitle.implicitHeight + 16)
                Accessible.role: Accessible.Button
                Accessible.name: advancedTitle.text
                Accessible.onPressAction: page.model.toggleExpanded()

                Text {
                    id: advancedTitle
                    anchors.left: parent.left
                    anchors.right: advancedChevron.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: MailStrings.mailText("高级设置")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 16 * MailTheme.textScale
                    font.weight: Font.Medium
                    color: MailTheme.strongText
                }
                TarnIcon {
                    id: advancedChevron
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron"
                    size: 18
                    rotation: page.model.expanded ? 90 : 0
                    color: MailTheme.secondaryText
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: MailTheme.hairline
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: page.model.toggleExpanded()
                }
            }

            Column {
                objectName: "advancedSection"
                visible: page.model.expanded
                width: parent.width
                spacing: 10

                BusyIndicator {
                    objectName: "detailsProgress"
                    visible: page.model.phase === "loading"
                    running: visible
                    width: 32
                    height: 32
                }

                Text {
                    objectName: "detailsFailure"
                    visible: page.model.phase === "failed"
                    width: parent.width
                    text: MailStrings.mailText("无法读取连接设置，请检查系统安全存储。")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 14 * MailTheme.textScale
                    color: MailTheme.error
                }

                Repeater {
                    model: page.model.phase === "ready" ? page.model.details : []
                    Column {
                        required property var modelData
                        required property int index
                        width: content.width
                        spacing: 2

                        Text {
                            objectName: "detailLabel_" + index
                            width: parent.width
                            text: MailStrings.mailText(modelData.label)
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: MailTheme.fontFamily
                            font.pixelSize: 13 * MailTheme.textScale
                            color: MailTheme.secondaryText
                        }
                        TextEdit {
                            objectName: "detailValue_" + index
                            width: parent.width
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            textFormat: TextEdit.PlainText
                            text: modelData.value
                            font.family: MailTheme.fontFamily
                            font.pixelSize: 15 * MailTheme.textScale
                            color: MailTheme.strongText
                            selectionColor: MailTheme.accentTint
                            selectedTextColor: MailTheme.strongText
                            Accessible.name: text
                        }
                    }
                }

                Text {
                    objectName: "detailsNote"
                    visible: page.model.phase === "ready"
                    width: parent.width
                    text: MailStrings.mailText("连接设置仅在本机显示，认证信息不会显示。")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 13 * MailTheme.textScale
                    color: MailTheme.secondaryText
                }
            }
        }
    }
}
