import QtQuick
import CorvaneMail

// The account rail: the product title, the unified inbox, the accounts, add mailbox, the
// folders and settings, one entry per row of the rail model.
Item {
    id: rail

    required property MailShellModel shell
    // Given inside the account sheet: the header's close button runs it.
    property var closeAction: null

    objectName: "accountRail"
    Accessible.role: Accessible.Pane
    Accessible.name: MailStrings.mailText("账户与文件夹")

    Row {
        id: header
        x: 16
        y: 16
        width: parent.width - 32
        height: 48
        spacing: 8

        TarnIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "sparkle"
            size: 20
            color: MailTheme.gold
        }

        Text {
            objectName: "railTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: header.width - 28 - (closeButton.visible ? closeButton.width + 8 : 0)
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: MailStrings.mailText("栎川邮箱")
            font.family: MailTheme.fontFamily
            font.pixelSize: 17 * MailTheme.textScale
            font.weight: Font.DemiBold
            color: MailTheme.strongText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        TarnIconButton {
            id: closeButton
            objectName: "railCloseButton"
            visible: typeof rail.closeAction === "function"
            icon.name: "close"
            label: MailStrings.mailText("关闭账户栏")
            pressAction: rail.closeAction
        }
    }

    ListView {
        id: entries
        objectName: "railEntries"
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.bottom: footer.top
        anchors.bottomMargin: 8
        x: 8
        width: parent.width - 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: rail.shell.rail
        Accessible.role: Accessible.List
        Accessible.name: MailStrings.mailText("账户与文件夹")

        delegate: Item {
            id: entry

            required property int index
            required property string kind
            required property string title
            required property string subtitle
            required property string icon
            required property int badge
            required property bool selected
            required property bool highlighted
            required property bool closesSheet

            readonly property bool section: kind === "section"

            objectName: "railEntry_" + kind
            width: ListView.view.width
            height: section ? sectionLabel.implicitHeight + 14 : Math.max(44, texts.implicitHeight + 16)
            Accessible.role: section ? Accessible.StaticText : Accessible.Button
            Accessible.name: title
            Accessible.onPressAction: rail.shell.rail.choose(entry.index)

            Text {
                id: sectionLabel
                objectName: "railSection"
                visible: entry.section
                x: 12
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 4
                width: parent.width - 24
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: entry.title
                font.family: MailTheme.fontFamily
                font.pixelSize: 12 * MailTheme.textScale
                font.weight: Font.Medium
                color: MailTheme.secondaryText
            }

            Rectangle {
                visible: !entry.section
                anchors.fill: parent
                radius: 12
                color: entry.selected ? MailTheme.selectedRow
                                      : (entryArea.containsMouse || entry.highlighted ? MailTheme.highlight : "transparent")
            }

            TarnIcon {
                id: entryIcon
                visible: !entry.section
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                name: entry.kind === "account" ? "mail" : entry.icon
                size: 18
                color: entry.selected ? MailTheme.accent : MailTheme.secondaryText
            }

            Column {
                id: texts
                visible: !entry.section
                x: 40
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x - 8 - (badgeText.visible ? badgeText.width + 8 : 0)

                Text {
                    objectName: "railEntryTitle"
                    width: parent.width
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: entry.title
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 14 * MailTheme.textScale
                    font.weight: entry.selected ? Font.DemiBold : Font.Medium
                    color: entry.selected ? MailTheme.accent : MailTheme.strongText
                }

                Text {
                    objectName: "railEntrySubtitle"
                    visible: entry.subtitle !== ""
                    width: parent.width
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: entry.subtitle
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 12 * MailTheme.textScale
                    color: MailTheme.secondaryText
                }
            }

            Text {
                id: badgeText
                objectName: "railEntryBadge"
                visible: !entry.section && entry.badge > 0
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: entry.badge
                font.family: MailTheme.fontFamily
                font.pixelSize: 12 * MailTheme.textScale
                font.weight: Font.DemiBold
                color: MailTheme.secondaryText
            }

            MouseArea {
                id: entryArea
                objectName: "railEntryArea"
                anchors.fill: parent
                enabled: !entry.section
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    const closes = entry.closesSheet && typeof rail.closeAction === "function"
                    rail.shell.rail.choose(entry.index)
                    if (closes)
                        rail.closeAction()
                }
            }
        }
    }

    Text {
        id: footer
        objectName: "railFooter"
        x: 20
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: parent.width - 40
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        textFormat: Text.PlainText
        text: MailStrings.mailText("第三方邮箱 · 本机加密存储")
        font.family: MailTheme.fontFamily
        font.pixelSize: 12 * MailTheme.textScale
        color: MailTheme.secondaryText
    }
}
