import QtQuick
import CorvaneMail

// The home screen until the mail shell takes its place: the local accounts and their status.
Item {
    id: page

    required property MailHome home

    objectName: "homePage"
    Component.onCompleted: page.home.shown()

    Column {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 32
        spacing: 8

        Text {
            objectName: "homeTitle"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: MailStrings.mailText("栎川邮箱 · 本地邮箱")
            font.family: MailTheme.fontFamily
            font.pixelSize: 24 * MailTheme.textScale
            font.weight: Font.DemiBold
            color: MailTheme.strongText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            objectName: "homeStatus"
            width: parent.width
            visible: text !== ""
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: page.home.status
            font.family: MailTheme.fontFamily
            font.pixelSize: 14 * MailTheme.textScale
            color: MailTheme.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            objectName: "homeAccountsHeading"
            width: parent.width
            topPadding: 16
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: MailStrings.mailText("邮箱账户")
            font.family: MailTheme.fontFamily
            font.pixelSize: 13 * MailTheme.textScale
            font.weight: Font.Medium
            color: MailTheme.secondaryText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Text {
        objectName: "homeNoAccounts"
        anchors.left: header.left
        anchors.right: header.right
        anchors.top: header.bottom
        anchors.topMargin: 12
        visible: page.home.accounts.count === 0
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: MailStrings.mailText("尚未添加邮箱账户。")
        font.family: MailTheme.fontFamily
        font.pixelSize: 15 * MailTheme.textScale
        color: MailTheme.strongText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ListView {
        objectName: "homeAccounts"
        anchors.left: header.left
        anchors.right: header.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: 8
        clip: true
        model: page.home.accounts
        Accessible.role: Accessible.List
        Accessible.name: MailStrings.mailText("邮箱账户")

        delegate: Item {
            id: row

            required property string displayName
            required property string address
            required property string accountColor
            required property string status

            objectName: "homeAccount"
            width: ListView.view.width
            height: Math.max(56, details.implicitHeight + 16)
            Accessible.role: Accessible.ListItem
            Accessible.name: row.displayName

            Rectangle {
                objectName: "homeAccountColour"
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                radius: 6
                color: row.accountColor
            }

            Column {
                id: details
                anchors.left: parent.left
                anchors.leftMargin: 24
                anchors.right: statusText.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                Text {
                    objectName: "homeAccountName"
                    width: parent.width
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: row.displayName
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 15 * MailTheme.textScale
                    font.weight: Font.Medium
                    color: MailTheme.strongText
                }

                Text {
                    objectName: "homeAccountAddress"
                    width: parent.width
                    visible: row.address !== row.displayName
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: row.address
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 13 * MailTheme.textScale
                    color: MailTheme.secondaryText
                }
            }

            Text {
                id: statusText
                objectName: "homeAccountStatus"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, row.width * 0.45)
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignRight
                textFormat: Text.PlainText
                text: row.status
                font.family: MailTheme.fontFamily
                font.pixelSize: 13 * MailTheme.textScale
                color: MailTheme.secondaryText
            }
        }
    }
}
