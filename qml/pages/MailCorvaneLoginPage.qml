import QtQuick
import CorvaneMail

// The sign-in page of the cloud account: user name and password, or the six-digit code when the
// account asks for it; the account website's recovery and registration pages below. Every state
// comes from the page model; closing the page runs `backAction`.
Rectangle {
    id: page

    required property MailCorvaneLoginPageModel login
    property var backAction: null

    objectName: "corvaneLoginPage"
    color: MailTheme.page
    Accessible.role: Accessible.Pane
    Accessible.name: MailStrings.mailText("CORVANE 登录")

    function submit() {
        page.forceActiveFocus()
        page.login.submit()
    }

    function close() {
        page.login.close()
        if (typeof page.backAction === "function")
            page.backAction()
    }

    Connections {
        target: page.login
        function onCloseRequested() { page.close() }
    }

    Item {
        id: topBar
        x: 12
        y: 8
        width: parent.width - 24
        height: 56

        TarnIconButton {
            objectName: "loginBackButton"
            anchors.verticalCenter: parent.verticalCenter
            icon.name: "back"
            label: MailStrings.mailText("返回")
            pressAction: function () { page.close() }
        }
        Text {
            objectName: "loginTitle"
            x: 60
            width: parent.width - 60
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: MailStrings.mailText("CORVANE 登录")
            font.family: MailTheme.fontFamily
            font.pixelSize: 20 * MailTheme.textScale
            font.weight: Font.DemiBold
            color: MailTheme.strongText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    TarnScrollRegion {
        id: scroller
        objectName: "loginScroller"
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        Accessible.name: MailStrings.mailText("CORVANE 登录")

        Column {
            id: form
            x: Math.max(24, (scroller.contentWidth - width) / 2)
            width: Math.min(440, scroller.contentWidth - 48)
            topPadding: 16
            bottomPadding: 32
            spacing: 16

            Text {
                objectName: "loginHeading"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: MailStrings.mailText("登录统一 CORVANE 账号")
                font.family: MailTheme.fontFamily
                font.pixelSize: 22 * MailTheme.textScale
                font.weight: Font.Bold
                color: MailTheme.strongText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: MailStrings.mailText("此处输入 CORVANE 账号，不是邮箱服务商的密码。")
                font.family: MailTheme.fontFamily
                font.pixelSize: 14 * MailTheme.textScale
                color: MailTheme.secondaryText
            }

            MailAccountTextField {
                objectName: "loginUsername"
                visible: !page.login.challengeMode
                width: parent.width
                label: MailStrings.mailText("CORVANE 账号")
                maximumLength: 80
                editable: !page.login.busy
                error: page.login.usernameError
                text: page.login.username
                onTextChanged: page.login.username = text
            }
            MailAccountTextField {
                objectName: "loginPassword"
                visible: !page.login.challengeMode
                width: parent.width
                label: MailStrings.mailText("密码")
                secret: true
                maximumLength: 4096
                editable: !page.login.busy
                error: page.login.passwordError
                text: page.login.password
                onTextChanged: page.login.password = text
                submitAction: function () { page.submit() }
            }

            Text {
                objectName: "loginChallengeText"
                visible: page.login.challengeMode
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: MailStrings.mailText("安全验证：这个账号已绑定栎川令。请输入当前 6 位动态码。")
                font.family: MailTheme.fontFamily
                font.pixelSize: 14 * MailTheme.textScale
                color: MailTheme.strongText
            }
            MailAccountTextField {
                objectName: "loginCode"
                visible: page.login.challengeMode
                width: parent.width
                label: MailStrings.mailText("逐岚令 6 位动态码")
                digits: true
                maximumLength: 6
                editable: !page.login.busy
                error: page.login.codeError
                text: page.login.code
                onTextChanged: page.login.code = text
                submitAction: function () { page.submit() }
            }

            Text {
                objectName: "loginMessage"
                visible: text !== ""
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.login.message
                font.family: MailTheme.fontFamily
                font.pixelSize: 14 * MailTheme.textScale
                color: MailTheme.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            TarnGlassButton {
                objectName: "loginSubmit"
                width: parent.width
                minimumHeight: 48
                selected: true
                Accessible.name: submitLabel.text
                pressAction: page.login.busy ? null : function () { page.submit() }
                Text {
                    id: submitLabel
                    textFormat: Text.PlainText
                    text: page.login.submitLabel
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 15 * MailTheme.textScale
                    font.weight: Font.DemiBold
                    color: MailTheme.accent
                }
            }

            Flow {
                width: parent.width
                spacing: 4
                visible: page.login.challengeMode

                MailAccountLinkButton {
                    objectName: "loginBackToPassword"
                    text: MailStrings.mailText("返回账号密码登录")
                    pressAction: page.login.busy ? null : function () { page.login.backToPassword() }
                }
                MailAccountLinkButton {
                    objectName: "loginEmergency"
                    text: MailStrings.mailText("无法使用栎川令？")
                    pressAction: function () { websiteDialog.ask(false, "emergency") }
                }
            }

            Flow {
                width: parent.width
                spacing: 4

                MailAccountLinkButton {
                    objectName: "loginForgotPassword"
                    text: MailStrings.mailText("忘记密码")
                    pressAction: function () { websiteDialog.ask(false, "forgot-password") }
                }
                MailAccountLinkButton {
                    objectName: "loginForgotUsername"
                    text: MailStrings.mailText("忘记账号")
                    pressAction: function () { websiteDialog.ask(false, "forgot-username") }
                }
                MailAccountLinkButton {
                    objectName: "loginRegister"
                    text: MailStrings.mailText("快速注册")
                    pressAction: function () { websiteDialog.ask(true, "") }
                }
            }

            Text {
                objectName: "loginFootnote"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.login.footnote
                font.family: MailTheme.fontFamily
                font.pixelSize: 12 * MailTheme.textScale
                color: MailTheme.secondaryText
            }
        }
    }

    MailAccountWebsiteDialog {
        id: websiteDialog
        anchors.fill: parent
        opener: page.login.website
    }
}
