import QtQuick
import QtQuick.Controls
import CorvaneMail

// The settings page: the personal-center row, appearance and language, the reading preferences,
// the category rows and the footer, at most 620 wide, scrolling.
Page {
    id: page

    required property MailSettingsModel model
    property var backAction: null

    objectName: "settingsPage"
    background: Rectangle { color: MailTheme.page }
    Accessible.role: Accessible.Pane
    Accessible.name: MailStrings.mailText("设置")

    function open(component, model) {
        if (model && page.StackView.view)
            page.StackView.view.open(component, model, {model: model})
    }

    Connections {
        target: page.model
        function onAccountSettingsRequested() { page.open(accountsPage, page.model.createAccountSettingsPage()) }
        function onReadingPreferencesRequested() {
            page.open(readingPage, page.model.createReadingPreferencesPage())
        }
    }

    Component {
        id: accountsPage
        MailAccountSettingsPage {}
    }

    Component {
        id: readingPage
        MailReadingPreferencesPage {}
    }

    MailPageHeader {
        id: header
        width: parent.width
        title: MailStrings.mailText("设置")
        backAction: page.backAction
    }

    TarnScrollRegion {
        id: region
        objectName: "settingsScroll"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Column {
            id: content
            x: Math.max(16, (region.contentWidth - width) / 2)
            width: Math.min(620, region.contentWidth - 32)
            spacing: 8
            topPadding: 8
            bottomPadding: 32

            MailSettingsRow {
                objectName: "personalCenterRow"
                width: parent.width
                icon: "account"
                iconSize: 28
                divider: false
                title: MailStrings.mailText("CORVANE 个人中心")
                subtitle: MailStrings.mailText("可选身份 · 与邮箱账户分开")
                pressAction: function () { page.model.openPersonalCenter() }
            }

            Text {
                objectName: "appearanceHeading"
                topPadding: 12
                width: parent.width
                text: MailStrings.mailText("外观")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: MailTheme.fontFamily
                font.pixelSize: 15 * MailTheme.textScale
                font.weight: Font.DemiBold
                color: MailTheme.secondaryText
            }

            Flow {
                width: parent.width
                spacing: 8

                Repeater {
                    model: page.model.appearanceChoices
                    TarnGlassPill {
                        required property var modelData
                        objectName: "appearancePill_" + modelData.value
                        text: MailStrings.mailText(modelData.label)
                        selected: page.model.appearance === modelData.value
                        pressAction: function () { page.model.chooseAppearance(modelData.value) }
                    }
                }
            }

            Text {
                objectName: "languageHeading"
                topPadding: 12
                width: parent.width
                text: MailStrings.mailText("语言")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: MailTheme.fontFamily
                font.pixelSize: 15 * MailTheme.textScale
                font.weight: Font.DemiBold
                color: MailTheme.secondaryText
            }

            Flow {
                width: parent.width
                spacing: 8

                Repeater {
                    model: page.model.languageChoices
                    TarnGlassPill {
                        required property var modelData
                        objectName: "languagePill_" + modelData.value
                        text: MailStrings.mailText(modelData.label)
                        selected: page.model.language === modelData.value
                        pressAction: function () { page.model.chooseLanguage(modelData.value) }
                    }
                }
            }

            Item { width: 1; height: 8 }

            MailSettingsRow {
                objectName: "readingPreferencesRow"
                width: parent.width
                icon: "tune"
                title: MailStrings.mailText("阅读与写信偏好")
                pressAction: function () { page.model.openReadingPreferences() }
            }

            Repeater {
                model: page.model.categories
                MailSettingsRow {
                    required property var modelData
                    objectName: "categoryRow_" + modelData.value
                    width: content.width
                    icon: modelData.icon
                    title: MailStrings.mailText(modelData.label)
                    pressAction: function () { page.model.openCategory(modelData.value) }
                }
            }

            Text {
                objectName: "settingsFooter"
                topPadding: 16
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: MailStrings.mailText("栎川邮箱 · 本地邮箱")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: MailTheme.fontFamily
                font.pixelSize: 13 * MailTheme.textScale
                color: MailTheme.secondaryText
            }
        }
    }
}
