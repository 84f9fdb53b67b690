import QtQuick
import QtQuick.Controls
import CorvaneMail

// The mail accounts: the note, then one row per account with its provider's mark, address and
// status, each leading to the account's details; at most 720 wide.
Page {
    id: page

    required property MailAccountSettingsModel model
    property var backAction: null

    objectName: "accountSettingsPage"
    background: Rectangle { color: MailTheme.page }
    Accessible.role: Accessible.Pane
    Accessible.name: MailStrings.mailText("邮箱账户")

    Component {
        id: detailsPage
        MailAccountDetailsPage {}
    }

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
            spacing: 8
            topPadding: 8
            bottomPadding: 32

            Text {
                objectName: "accountsNote"
                width: parent.width
                text: MailStrings.mailText("第三方邮箱账户与 CORVANE Account 分开管理。")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: MailTheme.fontFamily
                font.pixelSize: 14 * MailTheme.textScale
                color: MailTheme.secondaryText
            }

            Text {
                objectName: "noAccounts"
                visible: page.model.empty
                topPadding: 16
                width: parent.width
                text: MailStrings.mailText("尚未添加邮箱账户。")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: MailTheme.fontFamily
                font.pixelSize: 15 * MailTheme.textScale
                color: MailTheme.strongText
            }

            Repeater {
                model: page.model
                MailSettingsRow {
                    required property int index
                    required property string accountId
                    required property string address
                    required subtitle
                    required icon
                    objectName: "accountRow_" + index
                    width: content.width
                    iconSize: 32
                    title: address
                    pressAction: function () {
                        const details = page.model.createDetailsPage(accountId)
                        if (details && page.StackView.view)
                            page.StackView.view.open(detailsPage, details, {model: details})
                    }
                }
            }
        }
    }
}
