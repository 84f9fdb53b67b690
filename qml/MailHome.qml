import QtQuick
import QtQuick.Controls
import CorvaneMail

// The home screen and the pages over it, once start-up has finished. Each page's model is the
// application's; a page goes when the application lets it (a compose page whose last save failed
// stays, showing why), and its model goes after the page.
Item {
    id: home

    // Given by the window as soon as this screen is made.
    property CorvaneMailApp app: null

    objectName: "mailHome"

    Loader {
        objectName: "pageLoader"
        anchors.fill: parent
        // Hidden under a page, so that its keys stay with the page.
        visible: pageStack.depth === 0
        active: home.app !== null && home.app.loaded
        sourceComponent: MailShell {
            shell: home.app.shell
            createPersonalCenter: function () { return home.app.createPersonalCenter() }
        }
    }

    StackView {
        id: pageStack

        function closeTop(model) {
            if (!home.app.leavePage(model))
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
        target: home.app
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
            Component.onDestruction: home.app.releasePage(composeItem.compose)
        }
    }

    Component {
        id: draftQueuePage
        MailDraftQueuePage {
            id: queueItem
            backAction: function () { pageStack.closeTop(queueItem.queue) }
            Component.onDestruction: home.app.releasePage(queueItem.queue)
        }
    }
}
