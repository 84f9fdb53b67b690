import QtQuick
import CorvaneMail

// The add-account page: choose a provider, find settings, enter the authorisation code or every
// server by hand, then verify and connect. The model decides; this file lays out and binds.
Rectangle {
    id: page

    required property MailAddAccountModel model
    // Closes the page: back on the first step runs it, and so does a connected account.
    property var backAction: null

    readonly property real padding: width >= 600 ? 32 : 20
    readonly property real columnWidth: Math.min(840, region.contentWidth - 2 * padding)
    readonly property bool busy: page.model.busy

    objectName: "addAccountPage"
    color: MailTheme.page
    Accessible.role: Accessible.Pane
    Accessible.name: MailStrings.mailText("添加邮箱")

    // Taps stay on the page and never reach what lies below.
    MouseArea {
        anchors.fill: parent
    }

    function goBack() {
        if (page.busy)
            return
        if (page.model.step === "choose") {
            if (typeof page.backAction === "function")
                page.backAction()
        } else {
            page.model.back()
        }
    }

    Connections {
        target: page.model
        function onClosed() {
            if (typeof page.backAction === "function")
                page.backAction()
        }
    }

    // Header: back, title.
    Item {
        id: header
        width: parent.width
        height: 64

        TarnIconButton {
            objectName: "addAccountBack"
            x: page.padding - 8
            anchors.verticalCenter: parent.verticalCenter
            icon.name: "back"
            label: MailStrings.mailText("返回")
            pressAction: page.busy ? null : function () { page.goBack() }
        }

        Text {
            objectName: "addAccountTitle"
            anchors.centerIn: parent
            width: parent.width - 2 * (page.padding + 56)
            horizontalAlignment: Text.AlignHCenter
            text: MailStrings.mailText("添加邮箱")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: MailTheme.fontFamily
            font.pixelSize: 18 * MailTheme.textScale
            font.weight: Font.DemiBold
            color: MailTheme.strongText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    TarnScrollRegion {
        id: region
        objectName: "addAccountScroll"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Column {
            id: formColumn
            x: Math.max(page.padding, (region.contentWidth - page.columnWidth) / 2)
            width: page.columnWidth
            topPadding: 8
            bottomPadding: page.padding
            spacing: 16

            // --- choose ---------------------------------------------------------------------
            Heading {
                visible: page.model.step === "choose"
                text: MailStrings.mailText("选择你的邮箱服务商。")
            }
            Heading {
                visible: page.model.step === "discovery"
                text: MailStrings.mailText("自动查找邮箱设置")
            }
            Heading {
                visible: page.model.step === "advanced"
                text: MailStrings.mailText("高级手动设置")
            }

            // Credentials header: the provider's icon and name.
            Row {
                visible: page.model.step === "credentials"
                spacing: 12
                Accessible.role: Accessible.Heading
                Accessible.name: page.model.providerName
                TarnIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: page.model.providerIcon
                    size: 32
                    color: MailTheme.accent
                }
                Text {
                    objectName: "providerHeading"
                    anchors.verticalCenter: parent.verticalCenter
                    width: formColumn.width - 44
                    text: page.model.providerName
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 20 * MailTheme.textScale
                    font.weight: Font.DemiBold
                    color: MailTheme.strongText
                }
            }

            FormField {
                objectName: "addressField"
                label: MailStrings.mailText("邮箱地址")
                value: page.model.address
                error: page.model.errors.address || ""
                hints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                edit: function (text) { page.model.address = text }
            }

            Paragraph {
                objectName: "detectedLine"
                visible: page.model.step === "choose" && text !== ""
                text: page.model.detectedText
                color: MailTheme.accent
            }

            ActionButton {
                objectName: "continueButton"
                visible: page.model.step === "choose"
                text: MailStrings.mailText("继续")
                run: function () { page.model.detect() }
            }

            Grid {
                id: grid
                objectName: "providerGrid"
                visible: page.model.step === "choose"
                columns: page.width >= 600 ? 3 : 2
                spacing: 12
                readonly property real tileWidth: (formColumn.width - (columns - 1) * spacing) / columns

                Repeater {
                    model: page.model.providers
                    TarnGlassButton {
                        required property string providerId
                        required property string name
                        required property string iconName
                        objectName: "providerTile_" + providerId
                        width: grid.tileWidth
                        minimumHeight: 88
                        Accessible.name: MailStrings.mailText(name)
                        pressAction: page.busy ? null : function () { page.model.selectProvider(providerId) }
                        Column {
                            width: grid.tileWidth - 24
                            spacing: 8
                            TarnIcon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                name: iconName
                                size: 32
                                color: MailTheme.accent
                                Accessible.ignored: true
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: MailStrings.mailText(name)
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.family: MailTheme.fontFamily
                                font.pixelSize: 15 * MailTheme.textScale
                                font.weight: Font.Medium
                                color: MailTheme.strongText
                            }
                        }
                    }
                }
            }

            // --- discovery ------------------------------------------------------------------
            Paragraph {
                objectName: "discoveryNote"
                visible: page.model.step === "discovery"
                text: MailStrings.mailText("仅查询邮箱域名与服务器配置，不发送密码。DNS 查询交给 Cloudflare；自动发现直接连接你的邮箱域名。")
                color: MailTheme.secondaryText
            }
            ActionButton {
                objectName: "findButton"
                visible: page.model.step === "discovery"
                iconName: "search"
                text: page.busy ? MailStrings.mailText("正在查找…") : MailStrings.mailText("自动查找")
                run: function () { page.model.detect() }
            }
            Paragraph {
                objectName: "nothingFound"
                visible: page.model.step === "discovery" && page.model.nothingFound
                text: MailStrings.mailText("未找到安全配置，可向邮箱管理员询问后手动设置。")
            }
            ActionButton {
                objectName: "advancedButton"
                visible: page.model.step === "discovery" && page.model.nothingFound
                text: MailStrings.mailText("高级手动设置")
                run: function () { page.model.advanced() }
            }

            // --- credentials ----------------------------------------------------------------
            Paragraph {
                id: foundServers
                objectName: "foundServers"
                visible: page.model.step === "credentials" && page.model.serversFound
                text: MailStrings.mailText("已找到服务器设置。确认这些服务器属于你的邮箱服务商后再连接。")
            }
            Paragraph {
                objectName: "foundImapServer"
                visible: foundServers.visible
                text: page.model.foundImapServer
            }
            Paragraph {
                objectName: "foundSmtpServer"
                visible: foundServers.visible
                text: page.model.foundSmtpServer
            }
            FormField {
                objectName: "secretField"
                visible: page.model.step === "credentials"
                label: page.model.secretLabel
                value: page.model.secret
                error: page.model.errors.secret || ""
                secret: true
                edit: function (text) { page.model.secret = text }
            }
            Paragraph {
                objectName: "helpSentence"
                visible: page.model.step === "credentials" && text !== ""
                text: page.model.helpSentence
                color: MailTheme.secondaryText
            }
            Section {
                id: whySection
                objectName: "whySection"
                visible: page.model.step === "credentials" && page.model.helpSentence !== ""
                title: MailStrings.mailText("为什么需要授权码？")
            }
            Paragraph {
                visible: whySection.visible && whySection.open
                text: MailStrings.mailText("授权码用于让邮件客户端连接邮箱，可在服务商账户设置中生成和撤销。")
                color: MailTheme.secondaryText
            }
            ActionButton {
                objectName: "helpButton"
                visible: whySection.visible && whySection.open
                text: MailStrings.mailText("查看官方教程")
                run: function () { page.model.help(false) }
            }
            ActionButton {
                objectName: "systemBrowserButton"
                visible: whySection.visible && whySection.open && page.model.systemBrowserOffered
                text: MailStrings.mailText("在系统浏览器打开")
                run: function () { page.model.help(true) }
            }

            // --- advanced -------------------------------------------------------------------
            Subheading {
                visible: page.model.step === "advanced"
                text: MailStrings.mailText("收件服务器")
            }
            FormField {
                objectName: "imapHostField"
                visible: page.model.step === "advanced"
                label: MailStrings.mailText("IMAP 服务器")
                value: page.model.imapHost
                error: page.model.errors.imapHost || ""
                edit: function (text) { page.model.imapHost = text }
            }
            FormField {
                objectName: "imapPortField"
                visible: page.model.step === "advanced"
                label: MailStrings.mailText("端口")
                value: page.model.imapPort
                error: page.model.errors.imapPort || ""
                hints: Qt.ImhDigitsOnly
                edit: function (text) { page.model.imapPort = text }
            }
            SecurityChoice {
                objectName: "imapSecurity"
                visible: page.model.step === "advanced"
                current: page.model.imapSecurity
                choose: function (security) { page.model.setImapSecurity(security) }
            }
            FormField {
                objectName: "imapPasswordField"
                visible: page.model.step === "advanced"
                label: MailStrings.mailText("IMAP 授权码 / 密码")
                value: page.model.imapPassword
                error: page.model.errors.imapPassword || ""
                secret: true
                edit: function (text) { page.model.imapPassword = text }
            }
            Subheading {
                visible: page.model.step === "advanced"
                text: MailStrings.mailText("发件服务器")
            }
            FormField {
                objectName: "smtpHostField"
                visible: page.model.step === "advanced"
                label: MailStrings.mailText("SMTP 服务器")
                value: page.model.smtpHost
                error: page.model.errors.smtpHost || ""
                edit: function (text) { page.model.smtpHost = text }
            }
            FormField {
                objectName: "smtpPortField"
                visible: page.model.step === "advanced"
                label: MailStrings.mailText("端口")
                value: page.model.smtpPort
                error: page.model.errors.smtpPort || ""
                hints: Qt.ImhDigitsOnly
                edit: function (text) { page.model.smtpPort = text }
            }
            SecurityChoice {
                objectName: "smtpSecurity"
                visible: page.model.step === "advanced"
                current: page.model.smtpSecurity
                choose: function (security) { page.model.setSmtpSecurity(security) }
            }
            FormField {
                objectName: "smtpPasswordField"
                visible: page.model.step === "advanced"
                label: MailStrings.mailText("SMTP 授权码 / 密码")
                value: page.model.smtpPassword
                error: page.model.errors.smtpPassword || ""
                secret: true
                edit: function (text) { page.model.smtpPassword = text }
            }
            Section {
                id: optionsSection
                objectName: "optionsSection"
                visible: page.model.step === "advanced"
                title: MailStrings.mailText("高级选项")
            }
            FormField {
                objectName: "imapUsernameField"
                visible: optionsSection.visible && optionsSection.open
                label: MailStrings.mailText("IMAP 登录名")
                value: page.model.imapUsername
                error: page.model.errors.imapUsername || ""
                edit: function (text) { page.model.imapUsername = text }
            }
            FormField {
                objectName: "smtpUsernameField"
                visible: optionsSection.visible && optionsSection.open
                label: MailStrings.mailText("SMTP 登录名")
                value: page.model.smtpUsername
                error: page.model.errors.smtpUsername || ""
                edit: function (text) { page.model.smtpUsername = text }
            }
            Paragraph {
                objectName: "portAdvice"
                visible: page.model.step === "advanced" && page.model.portAdviceShown
                text: MailStrings.mailText("端口与加密方式不匹配，可以使用推荐端口。")
                color: MailTheme.secondaryText
            }
            ActionButton {
                objectName: "portAdviceButton"
                visible: page.model.step === "advanced" && page.model.portAdviceShown
                text: MailStrings.mailText("自动修正")
                run: function () { page.model.applyPortAdvice() }
            }

            // --- connect (credentials and advanced) ------------------------------------------
            ActionButton {
                objectName: "connectButton"
                visible: page.model.step === "credentials" || page.model.step === "advanced"
                iconName: "lock"
                primary: true
                text: page.busy ? MailStrings.mailText("正在验证…") : MailStrings.mailText("验证并连接")
                run: function () { page.model.connectAccount() }
            }
            Paragraph {
                objectName: "imapVerifiedLine"
                visible: (page.model.step === "credentials" || page.model.step === "advanced") && page.model.imapVerified
                text: "✓ " + MailStrings.mailText("收件连接正常")
                color: MailTheme.accent
            }
            Paragraph {
                objectName: "smtpVerifiedLine"
                visible: (page.model.step === "credentials" || page.model.step === "advanced") && page.model.smtpVerified
                text: "✓ " + MailStrings.mailText("发件连接正常")
                color: MailTheme.accent
            }

            // --- every step --------------------------------------------------------------------
            Paragraph {
                objectName: "addAccountMessage"
                visible: text !== ""
                text: page.model.message
                color: MailTheme.error
                Accessible.role: Accessible.AlertMessage
            }
            Paragraph {
                objectName: "localOnlyNote"
                text: MailStrings.mailText("认证信息仅保存在本机安全存储，直接连接邮箱服务商。无需登录 CORVANE Account。")
                color: MailTheme.secondaryText
                font.pixelSize: 13 * MailTheme.textScale
            }
        }
    }

    component Heading: Text {
        width: formColumn.width
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: MailTheme.fontFamily
        font.pixelSize: 20 * MailTheme.textScale
        font.weight: Font.DemiBold
        color: MailTheme.strongText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    component Subheading: Text {
        width: formColumn.width
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: MailTheme.fontFamily
        font.pixelSize: 16 * MailTheme.textScale
        font.weight: Font.DemiBold
        color: MailTheme.strongText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    component Paragraph: Text {
        width: formColumn.width
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: MailTheme.fontFamily
        font.pixelSize: 14 * MailTheme.textScale
        color: MailTheme.strongText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    component ActionButton: TarnGlassButton {
        id: actionButton
        property string iconName: ""
        property bool primary: false
        property var run: null
        selected: primary
        minimumHeight: 48
        readonly property real iconRoom: iconName !== "" ? 28 : 0
        width: buttonLabel.width + iconRoom + 2 * padding
        Accessible.name: text
        pressAction: page.busy ? null : run
        Row {
            spacing: 8
            TarnIcon {
                visible: actionButton.iconName !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: actionButton.iconName
                size: 20
                color: actionButton.contentColor
            }
            Text {
                id: buttonLabel
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth + 1, formColumn.width - 2 * actionButton.padding - actionButton.iconRoom)
                text: actionButton.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: actionButton.font
                color: actionButton.contentColor
            }
        }
    }

    component Section: TarnGlassButton {
        id: section
        property string title
        property bool open: false
        width: formColumn.width
        minimumHeight: 44
        Accessible.name: title
        Accessible.role: Accessible.Button
        pressAction: function () { section.open = !section.open }
        Row {
            spacing: 8
            TarnIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "forward"
                rotation: section.open ? 90 : 0
                size: 18
                color: section.contentColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: formColumn.width - 60
                text: section.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: section.font
                color: section.contentColor
            }
        }
    }

    component SecurityChoice: Column {
        id: choice
        property string current
        property var choose: null
        width: formColumn.width
        spacing: 6
        Accessible.role: Accessible.Grouping
        Accessible.name: MailStrings.mailText("加密连接")
        Text {
            width: parent.width
            text: MailStrings.mailText("加密连接")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: MailTheme.fontFamily
            font.pixelSize: 13 * MailTheme.textScale
            color: MailTheme.secondaryText
        }
        Row {
            spacing: 8
            Repeater {
                model: [{ value: "tls", label: "TLS / SSL" }, { value: "startTls", label: MailStrings.mailText("必须使用 STARTTLS") }]
                TarnGlassButton {
                    id: option
                    required property var modelData
                    objectName: choice.objectName + "_" + modelData.value
                    selected: choice.current === modelData.value
                    minimumHeight: 40
                    width: Math.min(optionLabel.implicitWidth + 2 * padding + 8, (choice.width - 8) / 2)
                    Accessible.name: modelData.label
                    Accessible.checked: selected
                    pressAction: page.busy ? null : function () { choice.choose(modelData.value) }
                    Text {
                        id: optionLabel
                        width: Math.min(implicitWidth, option.width - 2 * option.padding)
                        text: modelData.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: option.font
                        color: option.contentColor
                    }
                }
            }
        }
    }

    component FormField: Column {
        id: field
        property string label
        property string value
        property string error
        property bool secret: false
        property int hints: Qt.ImhNone
        property var edit: null
        readonly property alias input: input
        width: formColumn.width
        spacing: 6
        Text {
            width: parent.width
            text: field.label
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: MailTheme.fontFamily
            font.pixelSize: 13 * MailTheme.textScale
            color: MailTheme.secondaryText
        }
        TarnGlassSurface {
            width: parent.width
            height: 44
            radius: 12
            emphasisedBorder: input.activeFocus
            opacity: page.busy ? 0.48 : 1
            TextInput {
                id: input
                objectName: field.objectName + "Input"
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                verticalAlignment: TextInput.AlignVCenter
                clip: true
                enabled: !page.busy
                text: field.value
                echoMode: field.secret ? TextInput.Password : TextInput.Normal
                inputMethodHints: field.hints | (field.secret ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText : Qt.ImhNoPredictiveText)
                font.family: MailTheme.fontFamily
                font.pixelSize: 15 * MailTheme.textScale
                color: MailTheme.strongText
                selectionColor: MailTheme.accentTint
                selectedTextColor: MailTheme.strongText
                Accessible.role: Accessible.EditableText
                Accessible.name: field.label
                Accessible.passwordEdit: field.secret
                onTextEdited: if (typeof field.edit === "function") field.edit(text)
            }
        }
        Text {
            objectName: field.objectName + "Error"
            visible: field.error !== ""
            width: parent.width
            text: field.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: MailTheme.fontFamily
            font.pixelSize: 13 * MailTheme.textScale
            color: MailTheme.error
        }
    }
}
