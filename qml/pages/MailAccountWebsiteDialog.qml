import QtQuick
import CorvaneMail

// The browser choice before a page of the account website opens: the maker's browser or the
// system's. Dismissing it opens nothing. A failure to open shows the opener's notice at the
// bottom of the page for a few seconds.
Item {
    id: dialog

    required property MailAccountWebsiteOpener opener
    property bool registration: false
    property string view: ""
    property bool shown: false

    // Asks which browser opens the registration page, or the account page with a recovery view.
    function ask(register, recoveryView) {
        registration = register
        view = recoveryView
        shown = true
    }

    function choose(browser) {
        shown = false
        opener.open(browser, registration, view)
    }

    objectName: "websiteDialog"

    Rectangle {
        objectName: "websiteDialogScrim"
        anchors.fill: parent
        visible: dialog.shown
        color: Qt.rgba(0, 0, 0, 0.32)

        MouseArea {
            anchors.fill: parent
            onClicked: dialog.shown = false
        }

        Rectangle {
            objectName: "websiteDialogCard"
            anchors.centerIn: parent
            width: Math.min(420, parent.width - 32)
            height: body.implicitHeight + 48
            radius: 20
            color: MailTheme.page
            border.color: MailTheme.hairline
            Accessible.role: Accessible.Dialog
            Accessible.name: title.text

            MouseArea { anchors.fill: parent }

            Column {
                id: body
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 14

                Text {
                    id: title
                    objectName: "websiteDialogTitle"
                    width: parent.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: MailStrings.mailText("打开 CORVANE 官网")
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 18 * MailTheme.textScale
                    font.weight: Font.DemiBold
                    color: MailTheme.strongText
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: MailStrings.mailText("当前设备无法使用逐岚轻量浏览器，可选择下方浏览器打开官网现有页面。")
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 14 * MailTheme.textScale
                    color: MailTheme.secondaryText
                }
                Flow {
                    width: parent.width
                    spacing: 8
                    layoutDirection: Qt.RightToLeft

                    TarnGlassButton {
                        objectName: "websiteSystemBrowser"
                        Accessible.name: systemLabel.text
                        pressAction: function () { dialog.choose("system") }
                        Text {
                            id: systemLabel
                            textFormat: Text.PlainText
                            text: MailStrings.mailText("系统浏览器")
                            font.family: MailTheme.fontFamily
                            font.pixelSize: 15 * MailTheme.textScale
                            font.weight: Font.Medium
                            color: MailTheme.accent
                        }
                    }
                    TarnGlassButton {
                        objectName: "websiteZhulanBrowser"
                        Accessible.name: zhulanLabel.text
                        pressAction: function () { dialog.choose("zhulan") }
                        Text {
                            id: zhulanLabel
                            textFormat: Text.PlainText
                            text: MailStrings.mailText("逐岚浏览器")
                            font.family: MailTheme.fontFamily
                            font.pixelSize: 15 * MailTheme.textScale
                            font.weight: Font.Medium
                            color: MailTheme.strongText
                        }
                    }
                    MailAccountLinkButton {
                        objectName: "websiteDialogCancel"
                        text: MailStrings.mailText("取消")
                        pressAction: function () { dialog.shown = false }
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "websiteNotice"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        visible: dialog.opener.notice !== ""
        width: Math.min(noticeText.implicitWidth + 32, parent.width - 48)
        height: noticeText.implicitHeight + 20
        radius: 12
        color: MailTheme.strongText

        Text {
            id: noticeText
            objectName: "websiteNoticeText"
            x: 16
            width: parent.width - 32
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: dialog.opener.notice
            font.family: MailTheme.fontFamily
            font.pixelSize: 14 * MailTheme.textScale
            color: MailTheme.page
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }
}
