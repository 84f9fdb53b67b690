import QtQuick
import QtQuick.Controls
import CorvaneMail

// The personal center: who is signed in to the cloud account, sign-in (the sign-in page opens
// over this page), sign-out, the account website, and the entry to the settings-sync pages.
// Closing the page runs `backAction`.
Rectangle {
    id: page

    required property MailPersonalCenterModel center
    property var backAction: null
    // The sign-in page's model while it is shown.
    property MailCorvaneLoginPageModel login: null

    objectName: "personalCenterPage"
    color: MailTheme.page
    Accessible.role: Accessible.Pane
    Accessible.name: MailStrings.mailText("个人中心")

    function openLogin() {
        page.login = page.center.createLoginPage()
    }

    // The Zoviv Irir page goes on the stack this page is on, over it; its back returns here.
    function openSettingsSync() {
        const sync = page.center.createSettingsSyncPage()
        if (sync && page.StackView.view)
            page.StackView.view.open(settingsSyncPage, sync, {model: sync})
    }

    Component {
        id: settingsSyncPage
        MailSettingsSyncPage {}
    }

    Item {
        id: topBar
        // The sign-in page covers this page while it is open.
        visible: page.login === null
        x: 12
        y: 8
        width: parent.width - 24
        height: 56

        TarnIconButton {
            objectName: "personalCenterBackButton"
            anchors.verticalCenter: parent.verticalCenter
            icon.name: "back"
            label: MailStrings.mailText("返回")
            pressAction: typeof page.backAction === "function" ? page.backAction : null
        }
        Text {
            objectName: "personalCenterTitle"
            x: 60
            width: parent.width - 60
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: MailStrings.mailText("个人中心")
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
        objectName: "personalCenterScroller"
        visible: page.login === null
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        Accessible.name: MailStrings.mailText("个人中心")

        Column {
            x: Math.max(24, (scroller.contentWidth - width) / 2)
            width: Math.min(520, scroller.contentWidth - 48)
            topPadding: 16
            bottomPadding: 32
            spacing: 16

            Row {
                width: parent.width
                spacing: 14

                Rectangle {
                    id: avatar
                    objectName: "personalCenterAvatar"
                    width: 56
                    height: 56
                    radius: 28
                    color: MailTheme.accentTint
                    TarnIcon {
                        anchors.centerIn: parent
                        name: "people"
                        size: 28
                        color: MailTheme.accent
                    }
                }
                Column {
                    width: parent.width - avatar.width - parent.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4

                    Text {
                        objectName: "personalCenterHeading"
                        width: parent.width
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: page.center.heading
                        font.family: MailTheme.fontFamily
                        font.pixelSize: 20 * MailTheme.textScale
                        font.weight: Font.Bold
                        color: MailTheme.strongText
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        objectName: "personalCenterAccount"
                        width: parent.width
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: page.center.accountLine
                        font.family: MailTheme.fontFamily
                        font.pixelSize: 15 * MailTheme.textScale
                        color: page.center.signedIn ? MailTheme.strongText : MailTheme.secondaryText
                    }
                }
            }

            Text {
                objectName: "personalCenterEmail"
                visible: page.center.signedIn && text !== ""
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.center.maskedEmail
                font.family: MailTheme.fontFamily
                font.pixelSize: 14 * MailTheme.textScale
                color: MailTheme.secondaryText
            }
            Text {
                objectName: "personalCenterSyncLine"
                visible: text !== ""
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.center.syncLine
                font.family: MailTheme.fontFamily
                font.pixelSize: 14 * MailTheme.textScale
                color: MailTheme.secondaryText
            }

            Column {
                width: parent.width
                spacing: 10
                visible: !page.center.signedIn

                TarnGlassButton {
                    objectName: "personalCenterSignIn"
                    width: parent.width
                    minimumHeight: 48
                    selected: true
                    Accessible.name: signInLabel.text
                    pressAction: page.center.busy ? null : function () { page.openLogin() }
                    Text {
                        id: signInLabel
                        textFormat: Text.PlainText
                        text: page.center.signInLabel
                        font.family: MailTheme.fontFamily
                        font.pixelSize: 15 * MailTheme.textScale
                        font.weight: Font.DemiBold
                        color: MailTheme.accent
                    }
                }
                MailAccountLinkButton {
                    objectName: "personalCenterRegister"
                    text: MailStrings.mailText("快速注册")
                    pressAction: function () { websiteDialog.ask(true, "") }
                }
            }

            Column {
                width: parent.width
                spacing: 10
                visible: page.center.signedIn

                TarnGlassButton {
                    objectName: "personalCenterSettingsSync"
                    visible: page.center.settingsSyncAvailable
                    width: parent.width
                    minimumHeight: 48
                    Accessible.name: syncLabel.text
                    pressAction: function () { page.openSettingsSync() }
                    Text {
                        id: syncLabel
                        textFormat: Text.PlainText
                        text: MailStrings.mailText("App 设置同步")
                        font.family: MailTheme.fontFamily
                        font.pixelSize: 15 * MailTheme.textScale
                        font.weight: Font.Medium
                        color: MailTheme.strongText
                    }
                }
                TarnGlassButton {
                    objectName: "personalCenterManage"
                    width: parent.width
                    minimumHeight: 48
                    Accessible.name: manageLabel.text
                    pressAction: function () { websiteDialog.ask(false, "") }
                    Text {
                        id: manageLabel
                        textFormat: Text.PlainText
                        text: MailStrings.mailText("账号管理")
                        font.family: MailTheme.fontFamily
                        font.pixelSize: 15 * MailTheme.textScale
                        font.weight: Font.Medium
                        color: MailTheme.strongText
                    }
                }
                TarnGlassButton {
                    objectName: "personalCenterSignOut"
                    width: parent.width
                    minimumHeight: 48
                    Accessible.name: signOutLabel.text
                    pressAction: page.center.busy ? null : function () { page.center.signOut() }
                    Text {
                        id: signOutLabel
                        textFormat: Text.PlainText
                        text: page.center.signOutLabel
                        font.family: MailTheme.fontFamily
                        font.pixelSize: 15 * MailTheme.textScale
                        font.weight: Font.Medium
                        color: MailTheme.error
                    }
                }
            }

            Text {
                objectName: "personalCenterMessage"
                visible: text !== ""
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.center.message
                font.family: MailTheme.fontFamily
                font.pixelSize: 14 * MailTheme.textScale
                color: MailTheme.strongText
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            Rectangle {
                width: parent.width
                height: 1
                color: MailTheme.hairline
            }
            Text {
                objectName: "personalCenterProviderHeading"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: MailStrings.mailText("第三方邮箱账户")
                font.family: MailTheme.fontFamily
                font.pixelSize: 16 * MailTheme.textScale
                font.weight: Font.DemiBold
                color: MailTheme.strongText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: MailStrings.mailText("邮箱账户在本机独立管理。退出 CORVANE 不会退出或删除这些邮箱。")
                font.family: MailTheme.fontFamily
                font.pixelSize: 14 * MailTheme.textScale
                color: MailTheme.secondaryText
            }
        }
    }

    MailAccountWebsiteDialog {
        id: websiteDialog
        visible: page.login === null
        anchors.fill: parent
        opener: page.center.website
    }

    Loader {
        objectName: "corvaneLoginLoader"
        anchors.fill: parent
        active: page.login !== null
        sourceComponent: MailCorvaneLoginPage {
            login: page.login
            backAction: function () { page.login = null }
        }
    }
}
