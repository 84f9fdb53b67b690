import QtQuick
import CorvaneMail

// The message list pane: the header (a toolbar in the wide form, the title and "more" in the
// compact one), the status line, the view chips, and the rows of the list model.
Item {
    id: pane

    required property MailShellModel shell

    readonly property bool compact: pane.shell.compact
    readonly property var messages: pane.shell.messages

    objectName: "messageListPane"
    Accessible.role: Accessible.Pane
    Accessible.name: pane.shell.title

    Item {
        id: toolbar
        visible: !pane.compact
        x: 12
        y: 8
        width: parent.width - 24
        height: visible ? 48 : 0

        TarnIconButton {
            objectName: "menuButton"
            icon.name: "menu"
            label: MailStrings.mailText("账户与文件夹")
            pressAction: function () { pane.shell.openMenu() }
        }

        Row {
            anchors.right: parent.right
            spacing: 4

            TarnIconButton {
                objectName: "searchButton"
                icon.name: "search"
                label: MailStrings.mailText("搜索")
                pressAction: function () { pane.shell.openSearch() }
            }
            TarnIconButton {
                objectName: "composeButton"
                icon.name: "compose"
                label: MailStrings.mailText("写邮件")
                pressAction: function () { pane.shell.openCompose() }
            }
            TarnIconButton {
                objectName: "refreshButton"
                icon.name: "refresh"
                label: MailStrings.mailText("刷新")
                selected: pane.messages.refreshing
                pressAction: function () { pane.messages.refresh() }
            }
            TarnIconButton {
                objectName: "moreButton"
                icon.name: "more"
                label: MailStrings.mailText("更多")
                pressAction: function () { pane.shell.openMore() }
            }
        }
    }

    Item {
        id: titleRow
        anchors.top: toolbar.bottom
        anchors.topMargin: pane.compact ? 12 : 4
        x: 20
        width: parent.width - 32
        height: Math.max(title.implicitHeight, compactMore.visible ? compactMore.height : 0)

        Text {
            id: title
            objectName: "listTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - (compactMore.visible ? compactMore.width + 8 : 0)
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            text: pane.shell.title
            font.family: MailTheme.fontFamily
            font.pixelSize: 26 * MailTheme.textScale
            font.weight: Font.Bold
            color: MailTheme.strongText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        TarnIconButton {
            id: compactMore
            objectName: "compactMoreButton"
            visible: pane.compact
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            icon.name: "more"
            label: MailStrings.mailText("更多")
            pressAction: function () { pane.shell.openMore() }
        }
    }

    Text {
        id: status
        objectName: "listStatus"
        anchors.top: titleRow.bottom
        anchors.topMargin: 2
        x: 20
        width: parent.width - 32
        elide: Text.ElideRight
        textFormat: Text.PlainText
        text: pane.shell.listStatus
        font.family: MailTheme.fontFamily
        font.pixelSize: 13 * MailTheme.textScale
        color: MailTheme.secondaryText
    }

    TarnScrollRegion {
        id: primaryChips
        objectName: "primaryViewChips"
        anchors.top: status.bottom
        anchors.topMargin: 6
        x: 12
        width: parent.width - 24
        height: 54
        axis: Qt.Horizontal
        Accessible.name: MailStrings.mailText("主要")

        Row {
            spacing: 7

            Repeater {
                model: [
                    { view: "primary", label: MailStrings.mailText("主要"), icon: "people" },
                    { view: "transactions", label: MailStrings.mailText("交易"), icon: "cart" },
                    { view: "social", label: MailStrings.mailText("社交"), icon: "chat" },
                    { view: "promotions", label: MailStrings.mailText("推广"), icon: "megaphone" },
                    { view: "archive", label: MailStrings.mailText("归档"), icon: "archive" }
                ]

                TarnCategoryChip {
                    required property var modelData
                    objectName: "primaryChip_" + modelData.view
                    text: modelData.label
                    icon.name: modelData.icon
                    selected: pane.shell.primaryView === modelData.view
                    pressAction: function () { pane.shell.selectPrimary(modelData.view) }
                }
            }
        }
    }

    Flow {
        id: quickChips
        objectName: "quickViewChips"
        anchors.top: primaryChips.bottom
        anchors.topMargin: 2
        x: 20
        width: parent.width - 32
        spacing: 16

        Repeater {
            model: [
                { view: "all", label: MailStrings.mailText("全部") },
                { view: "unread", label: pane.shell.unreadLabel },
                { view: "starred", label: MailStrings.mailText("星标") },
                { view: "attachments", label: MailStrings.mailText("附件") }
            ]

            Text {
                id: quickChip
                required property var modelData
                readonly property bool current: pane.shell.quickView === modelData.view

                objectName: "quickChip_" + modelData.view
                topPadding: 6
                bottomPadding: 6
                textFormat: Text.PlainText
                text: modelData.label
                font.family: MailTheme.fontFamily
                font.pixelSize: 14 * MailTheme.textScale
                font.weight: current ? Font.DemiBold : Font.Normal
                color: current ? MailTheme.strongText : MailTheme.secondaryText
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: pane.shell.selectQuick(modelData.view)

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: pane.shell.selectQuick(quickChip.modelData.view)
                }
            }
        }
    }

    ListView {
        id: rows
        objectName: "messageRows"
        anchors.top: quickChips.bottom
        anchors.topMargin: 6
        anchors.bottom: bottomBar.visible ? bottomBar.top : parent.bottom
        anchors.bottomMargin: bottomBar.visible ? 8 : 0
        width: parent.width
        clip: true
        model: pane.messages
        Accessible.role: Accessible.List
        Accessible.name: pane.shell.title

        // Pull to refresh: a pull past 64 starts a manual refresh of every account. While it runs
        // the list keeps room at its top for the indicator.
        readonly property real pulled: originY - contentY
        topMargin: pane.messages.refreshing ? 40 : 0
        onDragEnded: if (pulled > 64) pane.messages.refresh()

        // A list still pulled open when the refresh ends goes back to its top.
        Connections {
            target: pane.messages
            function onRefreshingChanged() {
                if (!pane.messages.refreshing)
                    rows.returnToBounds()
            }
        }

        delegate: MailMessageRow {
            width: ListView.view.width
            messages: pane.messages
        }

        Text {
            objectName: "listEmpty"
            anchors.centerIn: parent
            visible: rows.count === 0
            textFormat: Text.PlainText
            text: MailStrings.mailText("无邮件")
            font.family: MailTheme.fontFamily
            font.pixelSize: 15 * MailTheme.textScale
            color: MailTheme.secondaryText
        }
    }

    TarnIcon {
        objectName: "pullIndicator"
        anchors.horizontalCenter: rows.horizontalCenter
        y: rows.y + 9
        // Shown in the room a pull opens; a refresh from the toolbar shows in its button instead.
        visible: rows.pulled > 16
        name: "refresh"
        size: 22
        color: pane.messages.refreshing || rows.pulled > 64 ? MailTheme.accent : MailTheme.secondaryText
        Accessible.role: Accessible.Indicator
        Accessible.name: MailStrings.mailText("刷新")

        RotationAnimation on rotation {
            running: pane.messages.refreshing && !MailMotion.reduced
            loops: Animation.Infinite
            from: 0
            to: 360
            duration: 900
        }
    }

    Row {
        id: bottomBar
        visible: pane.compact
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8

        TarnIconButton {
            objectName: "compactMenuButton"
            icon.name: "menu"
            label: MailStrings.mailText("账户与文件夹")
            pressAction: function () { pane.shell.openMenu() }
        }
        TarnGlassPill {
            objectName: "compactSearchButton"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(implicitWidth, Math.min(220, pane.width - 2 * 48 - 2 * 8 - 32))
            icon.name: "search"
            text: MailStrings.mailText("搜索")
            pressAction: function () { pane.shell.openSearch() }
        }
        TarnIconButton {
            objectName: "compactComposeButton"
            icon.name: "compose"
            label: MailStrings.mailText("写邮件")
            pressAction: function () { pane.shell.openCompose() }
        }
    }
}
