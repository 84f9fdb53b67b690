import QtQuick
import QtQuick.Controls
import CorvaneMail

// The home screen and the pages over it, once start-up has finished. Every page goes on one
// stack, whichever screen asked for it, so that back always returns to the page it was opened
// over. Each page's model is the application's; a page goes when the application lets it (a
// compose page whose last save failed stays, showing why), and its model goes after the page.
Item {
    id: home

    // Given by the window as soon as this screen is made.
    property CorvaneMailApp app: null

    objectName: "mailHome"

    Loader {
        objectName: "pageLoader"
        anchors.fill: parent
        // Hidden under a page, so that its keys stay with the page.
        visible: pages.depth === 0
        active: home.app !== null && home.app.loaded
        sourceComponent: MailShell {
            shell: home.app.shell
        }
    }

    MailPageStack {
        id: pages
        anchors.fill: parent
        app: home.app
    }

    Connections {
        target: home.app
        function onComposePageOpened(page) { pages.open(composePage, page, {compose: page}) }
        function onDraftQueuePageOpened(page) { pages.open(draftQueuePage, page, {queue: page}) }
    }

    Connections {
        target: home.app ? home.app.shell : null
        function onSearchRequested() {
            const search = home.app.shell.createSearchPage()
            pages.open(searchPage, search, {model: search})
        }
        function onSettingsRequested() {
            const settings = home.app.shell.createSettingsPage()
            pages.open(settingsPage, settings, {model: settings})
        }
        function onPersonalCenterRequested() {
            const center = home.app.createPersonalCenter()
            if (center)
                pages.open(personalCenterPage, center, {center: center})
        }
        function onMessagePageRequested(detail) { pages.open(messagePage, detail, {detail: detail}) }
        function onAddAccountRequested(addAccount) { pages.open(addAccountPage, addAccount, {model: addAccount}) }
    }

    Component {
        id: composePage
        MailComposePage {}
    }

    Component {
        id: draftQueuePage
        MailDraftQueuePage {}
    }

    Component {
        id: searchPage
        MailSearchPage {}
    }

    Component {
        id: settingsPage
        MailSettingsPage {}
    }

    Component {
        id: personalCenterPage
        MailPersonalCenterPage {}
    }

    Component {
        id: addAccountPage
        MailAddAccountPage {}
    }

    // One message over the whole window, opened from the list in one pane or from a search.
    Component {
        id: messagePage

        Rectangle {
            id: messageItem

            required property MailMessageDetailModel detail
            property var backAction: null

            objectName: "messagePage"
            color: MailTheme.page
            Accessible.role: Accessible.Pane
            Accessible.name: messageItem.detail.subject

            // Taps stay on the page.
            MouseArea {
                anchors.fill: parent
            }

            MailMessageDetail {
                anchors.fill: parent
                detail: messageItem.detail
                backAction: messageItem.backAction
            }
        }
    }
}
