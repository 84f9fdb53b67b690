import QtQuick
import CorvaneMail

// The home screen: the account rail, the message list and the message detail side by side, as
// many as the model's layout has room for, at the widths it hands out.
FocusScope {
    id: page

    required property MailShellModel shell

    objectName: "mailShell"
    focus: true
    Accessible.role: Accessible.Pane
    Accessible.name: page.shell.title

    readonly property bool triple: page.shell.layout === "triple"
    readonly property real handleWidth: 8
    // A page over the whole shell hides the panes below it.
    readonly property bool covered: addAccountPage.active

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
        enabled: page.visible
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
        visible: page.shell.layout === "double"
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
