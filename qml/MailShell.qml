import QtQuick
import CorvaneMail

// The home screen: the account rail, the message list and the message detail side by side, as
// many as the model's layout has room for, at the widths it hands out. The pages it asks for go
// on the window's page stack, which hides it while any page is open.
FocusScope {
    id: page

    required property MailShellModel shell

    objectName: "mailShell"
    focus: true
    Accessible.role: Accessible.Pane
    Accessible.name: page.shell.title

    readonly property bool triple: page.shell.layout === "triple"
    readonly property real handleWidth: 8

    onWidthChanged: page.shell.setAvailableSize(width, height)
    onHeightChanged: page.shell.setAvailableSize(width, height)
    Component.onCompleted: {
        page.shell.setAvailableSize(width, height)
        page.forceActiveFocus()
    }
    // Back from the last page: the shell is shown again and takes the keyboard.
    onVisibleChanged: {
        if (visible)
            page.forceActiveFocus()
    }

    // The automatic refresh waits for the first frame the shell is part of.
    Connections {
        id: firstFrame
        target: page.Window.window
        function onFrameSwapped() {
            firstFrame.enabled = false
            page.shell.firstFrameShown()
        }
    }

    Shortcut {
        objectName: "composeShortcut"
        sequence: StandardKey.New
        context: Qt.ApplicationShortcut
        enabled: page.visible
        onActivated: page.shell.openCompose()
    }

    Shortcut {
        objectName: "searchShortcut"
        sequence: StandardKey.Find
        context: Qt.ApplicationShortcut
        enabled: page.visible
        onActivated: page.shell.openSearch()
    }

    MailAccountRail {
        id: rail
        x: 0
        width: page.shell.sidebarWidth
        height: parent.height
        visible: page.shell.sidebarShown
        shell: page.shell
    }

    MailPaneResizeHandle {
        objectName: "sidebarHandle"
        x: rail.width
        width: page.handleWidth
        height: parent.height
        visible: rail.visible
        Accessible.name: MailStrings.mailText("账户与文件夹")
        dragAction: function (delta) { page.shell.dragSidebarHandle(delta) }
        endAction: function () { page.shell.endHandleDrag() }
    }

    MailMessageList {
        id: list
        x: rail.visible ? rail.width + page.handleWidth : 0
        width: page.shell.compact ? parent.width : page.shell.listWidth
        height: parent.height
        visible: page.shell.listShown
        shell: page.shell
    }

    MailPaneResizeHandle {
        objectName: "listHandle"
        x: list.x + list.width
        width: page.handleWidth
        height: parent.height
        visible: page.triple && list.visible
        Accessible.name: MailStrings.mailText("显示或隐藏邮件列表栏")
        dragAction: function (delta) { page.shell.dragListHandle(delta) }
        endAction: function () { page.shell.endHandleDrag() }
    }

    MailMessageDetail {
        id: detail
        x: list.visible ? list.x + list.width + (page.triple ? page.handleWidth : 0)
                        : (rail.visible ? rail.width + page.handleWidth : 0)
        width: parent.width - x
        height: parent.height
        visible: !page.shell.compact
        detail: page.shell.detail
        shell: page.shell
        toggles: page.shell.paneTogglesShown
    }

    // In two panes a plain line parts the list from the detail.
    TarnPaneDivider {
        objectName: "listDivider"
        x: list.x + list.width
        visible: page.shell.layout === "double"
    }

    Connections {
        target: page.shell
        function onMoreSheetRequested() { moreSheet.opened = true }
        function onAccountSheetRequested() { accountSheet.opened = true }
    }

    // The status and the three commands of the more button.
    MailBottomSheet {
        id: moreSheet
        objectName: "moreSheet"
        anchors.fill: parent
        contentHeight: moreContent.implicitHeight + 40
        Accessible.name: MailStrings.mailText("更多")

        Column {
            id: moreContent
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 10

            Text {
                objectName: "moreStatus"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.shell.moreStatus
                font.family: MailTheme.fontFamily
                font.pixelSize: 14 * MailTheme.textScale
                color: MailTheme.secondaryText
            }
            TarnGlassPill {
                objectName: "moreSyncButton"
                icon.name: "refresh"
                text: MailStrings.mailText("同步邮箱")
                pressAction: page.shell.busy ? null : function () { moreSheet.close(); page.shell.syncMailboxes() }
            }
            TarnGlassPill {
                objectName: "moreOlderButton"
                icon.name: "inbox"
                text: MailStrings.mailText("加载更早邮件")
                pressAction: page.shell.busy ? null : function () { moreSheet.close(); page.shell.loadOlder() }
            }
            TarnGlassPill {
                objectName: "moreDraftQueueButton"
                icon.name: "draft"
                text: MailStrings.mailText("本地草稿与发送队列")
                pressAction: page.shell.hasAccounts ? function () { moreSheet.close(); page.shell.openDraftQueue() } : null
            }
        }
    }

    // The account rail as a sheet where the window has no room for it.
    MailBottomSheet {
        id: accountSheet
        objectName: "accountSheet"
        anchors.fill: parent
        contentHeight: parent.height
        Accessible.name: MailStrings.mailText("账户与文件夹")

        Loader {
            anchors.fill: parent
            anchors.topMargin: 8
            active: accountSheet.opened
            sourceComponent: MailAccountRail {
                shell: page.shell
                closeAction: function () { accountSheet.close() }
            }
        }
    }
}
