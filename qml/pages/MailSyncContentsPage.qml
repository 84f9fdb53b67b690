import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import CorvaneMail

// What syncs and what does not, with the default sending account and the pinned folders, each
// saved at once. At most 620 wide, scrolling.
Page {
    id: page

    required property MailSyncContentsPageModel model
    property var backAction: null

    objectName: "syncContentsPage"
    background: Rectangle { color: MailTheme.page }
    Accessible.role: Accessible.Pane
    Accessible.name: MailStrings.mailText("同步内容")

    component Heading: Text {
        width: parent.width
        topPadding: 8
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: MailTheme.fontFamily
        font.pixelSize: 15 * MailTheme.textScale
        font.weight: Font.DemiBold
        color: MailTheme.strongText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    // A fixed line of what is or is not synchronised, behind its icon.
    component Line: Row {
        property alias text: label.text
        property alias icon: mark.name
        width: parent.width
        spacing: 12

        TarnIcon {
            id: mark
            size: 20
            color: MailTheme.secondaryText
        }
        Text {
            id: label
            width: parent.width - mark.width - parent.spacing
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: MailTheme.fontFamily
            font.pixelSize: 15 * MailTheme.textScale
            color: MailTheme.strongText
        }
    }

    component Divider: Rectangle {
        width: parent.width
        height: 1
        color: MailTheme.hairline
    }

    MailPageHeader {
        id: header
        width: parent.width
        title: MailStrings.mailText("同步内容")
        backAction: page.backAction
    }

    TarnScrollRegion {
        id: region
        objectName: "syncContentsScroll"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        Accessible.name: MailStrings.mailText("同步内容")

        Column {
            id: content
            x: Math.max(16, (region.contentWidth - width) / 2)
            width: Math.min(620, region.contentWidth - 32)
            spacing: 12
            topPadding: 8
            bottomPadding: 32

            Heading { text: MailStrings.mailText("会同步") }
            Repeater {
                model: [MailStrings.mailText("主题与界面语言"), MailStrings.mailText("布局与分栏宽度"),
                        MailStrings.mailText("字体与邮件列表密度"), MailStrings.mailText("滑动手势与通知偏好"),
                        MailStrings.mailText("签名模板"), MailStrings.mailText("邮箱排序与账户显示信息")]
                Line {
                    required property string modelData
                    width: content.width
                    icon: "check"
                    text: modelData
                }
            }

            Divider {}

            Heading { text: MailStrings.mailText("默认发件账户") }
            MailChoiceBox {
                objectName: "defaultSenderBox"
                sourceLabels: false
                model: page.model.senderChoices
                current: page.model.defaultSender
                chooseAction: function (value) { page.model.chooseDefaultSender(value) }
            }

            Heading { text: MailStrings.mailText("固定文件夹") }
            Repeater {
                model: page.model.folderChoices

                T.CheckBox {
                    id: box
                    required property var modelData
                    objectName: "pinnedFolder_" + modelData.value
                    width: content.width
                    implicitHeight: Math.max(40, folderLabel.implicitHeight + 16)
                    hoverEnabled: true
                    checked: page.model.pinnedFolders.indexOf(modelData.value) >= 0
                    text: MailStrings.mailText(modelData.label)
                    Accessible.name: text
                    onToggled: {
                        page.model.setPinned(modelData.value, checked)
                        // The box shows what is stored, not the tap.
                        checked = Qt.binding(function () { return page.model.pinnedFolders.indexOf(box.modelData.value) >= 0 })
                    }

                    indicator: Rectangle {
                        x: 4
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        radius: 5
                        color: box.checked ? MailTheme.accent : "transparent"
                        border.width: box.checked ? 0 : 1.5
                        border.color: box.visualFocus ? MailTheme.accent : MailTheme.secondaryText
                        TarnIcon {
                            anchors.centerIn: parent
                            visible: box.checked
                            name: "check"
                            size: 16
                            color: MailTheme.onAccent
                        }
                    }
                    contentItem: Text {
                        id: folderLabel
                        leftPadding: 36
                        verticalAlignment: Text.AlignVCenter
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        text: box.text
                        font.family: MailTheme.fontFamily
                        font.pixelSize: 15 * MailTheme.textScale
                        color: MailTheme.strongText
                    }
                    background: Rectangle {
                        radius: 10
                        color: box.hovered ? MailTheme.highlight : "transparent"
                    }
                }
            }
            Text {
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: MailStrings.mailText("只同步文件夹快捷入口，不同步文件夹中的邮件。")
                font.family: MailTheme.fontFamily
                font.pixelSize: 13 * MailTheme.textScale
                color: MailTheme.secondaryText
            }

            Divider {}

            Heading { text: MailStrings.mailText("不会同步") }
            Repeater {
                model: [MailStrings.mailText("邮件正文、附件与缓存"), MailStrings.mailText("密码、授权码与 OAuth Token"),
                        MailStrings.mailText("搜索历史与邮件索引")]
                Line {
                    required property string modelData
                    width: content.width
                    icon: "lock"
                    text: modelData
                }
            }
        }
    }
}
