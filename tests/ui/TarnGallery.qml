import QtQuick
import CorvaneMail

// Every control of the kit in every state it can hold still, for the kit's tests and their
// screenshots. Hover, press and focus are given by the tests' own pointer and keys.
Rectangle {
    id: page
    objectName: "galleryPage"
    width: 1120
    height: 840
    color: MailTheme.page

    property int taps: 0
    property string searched: ""
    function tap() { taps += 1 }

    component ButtonText: Text {
        property TarnGlassButton control
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.contentColor
    }

    Column {
        x: 24
        y: 24
        spacing: 18

        Row {
            spacing: 12
            TarnGlassButton {
                id: restButton
                objectName: "buttonRest"; text: MailStrings.mailText("收件箱"); Accessible.name: text
                pressAction: page.tap; minimumHeight: 44
                ButtonText { control: restButton }
            }
            TarnGlassButton {
                id: hoverButton
                objectName: "buttonHover"; text: MailStrings.mailText("同步邮箱"); Accessible.name: text
                pressAction: page.tap; minimumHeight: 44
                tooltip: MailStrings.mailText("立即同步")
                ButtonText { control: hoverButton }
            }
            TarnGlassButton {
                id: pressButton
                objectName: "buttonPress"; text: MailStrings.mailText("加载更早邮件"); Accessible.name: text
                pressAction: page.tap; minimumHeight: 44
                ButtonText { control: pressButton }
            }
            TarnGlassButton {
                id: focusButton
                objectName: "buttonFocus"; text: MailStrings.mailText("回复"); Accessible.name: text
                pressAction: page.tap; minimumHeight: 44
                ButtonText { control: focusButton }
            }
            TarnGlassButton {
                id: selectedButton
                objectName: "buttonSelected"; text: MailStrings.mailText("统一收件箱"); Accessible.name: text
                pressAction: page.tap; selected: true; minimumHeight: 44
                ButtonText { control: selectedButton }
            }
            TarnGlassButton {
                id: disabledButton
                objectName: "buttonDisabled"; text: MailStrings.mailText("删除云端同步数据"); Accessible.name: text
                minimumHeight: 44
                ButtonText { control: disabledButton }
            }
        }

        Row {
            spacing: 12
            TarnGlassPill { objectName: "pillRest"; text: MailStrings.mailText("全部"); pressAction: page.tap }
            TarnGlassPill { objectName: "pillSelected"; text: MailStrings.mailText("未读"); pressAction: page.tap; selected: true }
            TarnGlassPill { objectName: "pillIcon"; text: MailStrings.mailText("星标"); icon.name: "star"; pressAction: page.tap }
            TarnGlassPill { objectName: "pillDisabled"; text: MailStrings.mailText("附件"); icon.name: "attachment" }
            TarnCategoryChip { objectName: "chipRest"; text: MailStrings.mailText("主要"); icon.name: "inbox"; pressAction: page.tap }
            TarnCategoryChip { objectName: "chipSelected"; text: MailStrings.mailText("社交"); icon.name: "people"; pressAction: page.tap; selected: true }
            TarnCategoryChip { objectName: "chipDisabled"; text: MailStrings.mailText("推广"); icon.name: "flag" }
        }

        Row {
            spacing: 12
            TarnIconButton { objectName: "iconRest"; icon.name: "compose"; label: MailStrings.mailText("写邮件"); pressAction: page.tap }
            TarnIconButton { objectName: "iconSelected"; icon.name: "settings"; label: MailStrings.mailText("设置"); pressAction: page.tap; selected: true }
            TarnIconButton { objectName: "iconDisabled"; icon.name: "close"; label: MailStrings.mailText("关闭账户栏") }

            TarnGlassToolbar {
                objectName: "toolbar"
                Accessible.name: MailStrings.mailText("更多")
                TarnIconButton { objectName: "toolbarBack"; icon.name: "back"; label: MailStrings.mailText("返回邮件列表"); pressAction: page.tap }
                TarnIconButton { objectName: "toolbarArchive"; icon.name: "archive"; label: MailStrings.mailText("归档"); pressAction: page.tap }
                TarnIconButton { objectName: "toolbarRefresh"; icon.name: "refresh"; label: MailStrings.mailText("同步邮箱"); pressAction: page.tap }
                TarnGlassPill { objectName: "toolbarReply"; text: MailStrings.mailText("回复"); icon.name: "send"; pressAction: page.tap; selected: true }
            }
        }

        Row {
            spacing: 12
            TarnSearchField { objectName: "searchEmpty"; width: 320 }
            TarnSearchField { objectName: "searchFilled"; width: 320; text: "invoice 2026"; changeAction: text => page.searched = text }
        }

        Row {
            spacing: 12
            Repeater {
                model: [
                    { name: "surfacePlain", selected: false, highlighted: false, emphasised: false },
                    { name: "surfaceHighlighted", selected: false, highlighted: true, emphasised: false },
                    { name: "surfaceEmphasised", selected: false, highlighted: false, emphasised: true },
                    { name: "surfaceSelected", selected: true, highlighted: false, emphasised: false },
                    { name: "surfaceAll", selected: true, highlighted: true, emphasised: true },
                ]
                TarnGlassSurface {
                    objectName: modelData.name
                    width: 120
                    height: 56
                    selected: modelData.selected
                    highlighted: modelData.highlighted
                    emphasisedBorder: modelData.emphasised
                }
            }
        }

        Row {
            spacing: 16
            height: 260

            // Glass floating over content: the content layer and the glass layer side by side.
            Item {
                width: 420
                height: 260

                Item {
                    id: backdrop
                    objectName: "backdrop"
                    anchors.fill: parent
                    Repeater {
                        model: 14
                        Rectangle {
                            x: index * 30
                            width: 15
                            height: 260
                            color: index % 2 ? MailTheme.accent : MailTheme.gold
                        }
                    }
                }

                TarnGlassSurface {
                    objectName: "blurSurface"
                    x: 40
                    y: 40
                    width: 340
                    height: 90
                    radius: 24
                    backdrop: backdrop
                }

                TarnGlassPill {
                    objectName: "blurPill"
                    x: 40
                    y: 170
                    text: MailStrings.mailText("写邮件")
                    icon.name: "compose"
                    pressAction: page.tap
                    backdrop: backdrop
                }
            }

            TarnScrollRegion {
                id: verticalRegion
                objectName: "verticalRegion"
                Accessible.name: MailStrings.mailText("文件夹")
                width: 260
                height: 260
                Column {
                    width: verticalRegion.contentWidth
                    Repeater {
                        model: ["收件箱", "草稿", "已发送", "归档", "星标", "未读", "附件", "设置",
                                "统一收件箱", "添加邮箱", "文件夹", "账户"]
                        Text {
                            width: parent.width
                            height: 36
                            verticalAlignment: Text.AlignVCenter
                            leftPadding: 12
                            text: MailStrings.mailText(modelData)
                            textFormat: Text.PlainText
                            font.family: MailTheme.fontFamily
                            font.pixelSize: 15
                            color: MailTheme.strongText
                        }
                    }
                }
            }

            TarnPaneDivider { objectName: "paneDivider" }

            TarnScrollRegion {
                id: horizontalRegion
                objectName: "horizontalRegion"
                Accessible.name: MailStrings.mailText("主要")
                axis: Qt.Horizontal
                width: 340
                height: 56
                Row {
                    spacing: 8
                    Repeater {
                        model: ["主要", "交易", "社交", "推广", "归档", "全部", "未读", "星标"]
                        TarnCategoryChip {
                            objectName: "scrollChip" + index
                            text: MailStrings.mailText(modelData)
                            icon.name: "inbox"
                            pressAction: page.tap
                        }
                    }
                }
            }
        }
    }
}
