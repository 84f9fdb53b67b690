import QtQuick
import QtQuick.Controls
import CorvaneMail

// The home screen: the account rail, the message list and the message detail side by side, as
// many as the model's layout has room for, at the widths it hands out.
FocusScope {
    id: page

    required property MailShellModel shell
    // Makes the personal center's model; the application has it, the shell does not.
    property var createPersonalCenter: null

    objectName: "mailShell"
    focus: true
    Accessible.role: Accessible.Pane
    Accessible.name: page.shell.title

    readonly property bool triple: page.shell.layout === "triple"
    readonly property real handleWidth: 8
    // A page over the whole shell hides the panes below it.
    readonly property bool covered: pages.depth > 0 || addAccountPage.active

    onWidthChanged: page.shell.setAvailableSize(width, height)
    onHeightChanged: page.shell.setAvailableSize(width, height)
    Component.onCompleted: {
        page.shell.setAvailableSize(width, height)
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
        enabled: page.visible && pages.depth === 0
        onActivated: page.shell.openSearch()
    }

    MailAccountRail {
        id: rail
        x: 0
        width: page.shell.sidebarWidth
        height: parent.height
        visible: page.shell.sidebarShown && !page.covered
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
        visible: page.shell.listShown && !page.covered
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
        visible: !page.shell.compact && !page.covered
        detail: page.shell.detail
        shell: page.shell
        toggles: page.shell.paneTogglesShown
    }

    // In two panes a plain line parts the list from the detail.
    TarnPaneDivider {
        objectName: "listDivider"
        x: list.x + list.width
        visible: page.shell.layout === "double" && !page.covered
    }

    // The pages the shell opens over itself, each with its model from the shell; closing a page
    // hands the model back. A message opened from a page shows above them all.
    StackView {
        id: pages
        objectName: "pageStack"
        anchors.fill: parent
        visible: depth > 0

        function open(component, model) {
            pages.push(component, {model: model, backAction: pages.close}, StackView.Immediate)
        }
        function close() {
            const closing = pages.currentItem && pages.currentItem.model !== undefined ? pages.currentItem.model : null
            if (pages.depth > 1)
                pages.pop(StackView.Immediate)
            else
                pages.clear(StackView.Immediate)
            page.shell.closePage(closing)
            if (pages.depth === 0)
                page.forceActiveFocus()
        }
    }

    Connections {
        target: page.shell
        function onSearchRequested() { pages.open(searchPage, page.shell.createSearchPage()) }
        function onSettingsRequested() { pages.open(settingsPage, page.shell.createSettingsPage()) }
        function onPersonalCenterRequested() {
            const center = typeof page.createPersonalCenter === "function" ? page.createPersonalCenter() : null
            if (center)
                pages.push(personalCenterPage, {center: center, backAction: pages.close}, StackView.Immediate)
        }
    }

    Component {
        id: personalCenterPage
        MailPersonalCenterPage {}
    }

    Component {
        id: searchPage
        MailSearchPage {}
    }

    Component {
        id: settingsPage
        MailSettingsPage {}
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

    // The message page over the whole shell, for a message opened in one pane. Its model is the
    // shell's child handed over with the request; closing the page deletes it.
    Connections {
        target: page.shell
        function onMessagePageRequested(detail) {
            if (messagePage.detail)
                page.shell.closeMessagePage(messagePage.detail)
            messagePage.detail = detail
        }
    }

    Rectangle {
        id: messagePage

        property MailMessageDetailModel detail: null

        function close() {
            const closing = messagePage.detail
            messagePage.detail = null
            page.shell.closeMessagePage(closing)
            page.forceActiveFocus()
        }

        objectName: "messagePage"
        anchors.fill: parent
        visible: messagePage.detail !== null
        color: MailTheme.page
        Accessible.role: Accessible.Pane
        Accessible.name: messagePage.detail ? messagePage.detail.subject : ""

        // Taps stay on the page and never reach the shell below.
        MouseArea {
            anchors.fill: parent
        }

        Loader {
            anchors.fill: parent
            active: messagePage.detail !== null
            sourceComponent: MailMessageDetail {
                detail: messagePage.detail
                backAction: function () { messagePage.close() }
            }
        }
    }

    // The add-account page over the whole shell; its model is the shell's child handed over with
    // the request, and closing the page deletes it.
    Connections {
        target: page.shell
        function onAddAccountRequested(addAccount) {
            if (addAccountPage.model)
                page.shell.closeAddAccountPage(addAccountPage.model)
            addAccountPage.model = addAccount
        }
    }

    Loader {
        id: addAccountPage

        property MailAddAccountModel model: null

        function close() {
            const closing = addAccountPage.model
            addAccountPage.model = null
            page.shell.closeAddAccountPage(closing)
            page.forceActiveFocus()
        }

        anchors.fill: parent
        active: addAccountPage.model !== null
        sourceComponent: MailAddAccountPage {
            model: addAccountPage.model
            closeAction: function () { addAccountPage.close() }
        }
    }
}
