import QtQuick
import QtQuick.Controls
import CorvaneMail

// The window's content: the start-up screen until the local mail is open, then the home screen;
// the full-screen keys and the transient message bar over every page.
Rectangle {
    id: root

    required property CorvaneMailApp app

    objectName: "mailWindow"
    color: MailTheme.page
    Accessible.name: root.app.title

    Behavior on color {
        ColorAnimation { duration: MailMotion.reduced ? 0 : MailTheme.transitionMs }
    }

    Loader {
        objectName: "pageLoader"
        anchors.fill: parent
        // Hidden under a page, so that its keys stay with the page.
        visible: pageStack.depth === 0
        sourceComponent: root.app.loaded ? shellPage : startupPage
    }

    // Pages over the home screen. Each page's model is the application's; a page goes when the
    // application lets it (a compose page whose last save failed stays, showing why), and its
    // model goes after the page.
    StackView {
        id: pageStack

        function closeTop(model) {
            if (!root.app.leavePage(model))
                return
            // A stack view keeps its last page on pop.
            if (pageStack.depth > 1)
                pageStack.pop(null, StackView.Immediate)
            else
                pageStack.clear(StackView.Immediate)
        }

        objectName: "windowPageStack"
        anchors.fill: parent
        visible: depth > 0
    }

    Connections {
        target: root.app
        function onComposePageOpened(page) {
            pageStack.push(composePage, { compose: page }, StackView.Immediate)
        }
        function onDraftQueuePageOpened(page) {
            pageStack.push(draftQueuePage, { queue: page }, StackView.Immediate)
        }
    }

    Component {
        id: composePage
        MailComposePage {
            id: composeItem
            backAction: function () { pageStack.closeTop(composeItem.compose) }
            Component.onDestruction: root.app.releasePage(composeItem.compose)
        }
    }

    Component {
        id: draftQueuePage
        MailDraftQueuePage {
            id: queueItem
            backAction: function () { pageStack.closeTop(queueItem.queue) }
            Component.onDestruction: root.app.releasePage(queueItem.queue)
        }
    }

    Component {
        id: startupPage
        TarnMailStartup { startup: root.app.startup }
    }

    Component {
        id: shellPage
        MailShell {
            shell: root.app.shell
            createPersonalCenter: function () { return root.app.createPersonalCenter() }
        }
    }

    Shortcut {
        objectName: "toggleFullscreenShortcut"
        sequence: "F11"
        context: Qt.ApplicationShortcut
        onActivated: root.app.toggleFullscreen()
    }

    Shortcut {
        objectName: "exitFullscreenShortcut"
        sequence: "Escape"
        context: Qt.ApplicationShortcut
        onActivated: root.app.exitFullscreen()
    }

    MailSnackBar {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        maximumWidth: parent.width - 48
        text: root.app.snackMessage
        actionText: root.app.snackActionText
        action: function () { root.app.runSnackAction() }
    }
}
