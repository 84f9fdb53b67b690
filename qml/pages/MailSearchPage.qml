import QtQuick
import QtQuick.Controls
import CorvaneMail

// The search page: the header, the search field that has the keyboard on open, then the
// results, the whole page in one scrolling list that can be pulled even when short. Rows are
// made as they scroll into view.
Page {
    id: page

    required property MailSearchModel model
    property var backAction: null

    objectName: "searchPage"
    background: Rectangle { color: MailTheme.page }
    Accessible.role: Accessible.Pane
    Accessible.name: MailStrings.mailText("搜索")

    ListView {
        id: results
        objectName: "searchResults"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.DragAndOvershootBounds
        model: page.model.results
        // No current row: a current row would take the keyboard from the field in the header.
        currentIndex: -1
        Accessible.role: Accessible.List
        Accessible.name: MailStrings.mailText("搜索")

        header: Column {
            width: ListView.view.width
            bottomPadding: 8

            MailPageHeader {
                width: parent.width
                title: MailStrings.mailText("搜索")
                backAction: page.backAction
            }

            TarnSearchField {
                objectName: "searchField"
                x: 16
                width: parent.width - 32
                changeAction: function (text) { page.model.setText(text) }
            }
        }

        delegate: MailMessageRow {
            width: ListView.view.width
            messages: page.model.results
        }

        // The start and no-match texts, centred in the room below the field.
        footer: Item {
            width: ListView.view.width
            height: page.model.phase === "results" ? 16
                    : Math.max(120, results.height - (results.headerItem ? results.headerItem.height : 0))

            Text {
                objectName: "searchPrompt"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 32)
                visible: page.model.phase !== "results"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                readonly property bool nothingTyped: page.model.phase === "start"
                text: nothingTyped ? MailStrings.mailText("搜索本机已缓存邮件")
                                   : MailStrings.mailText("没有找到匹配的邮件")
                font.family: MailTheme.fontFamily
                font.pixelSize: 15 * MailTheme.textScale
                color: MailTheme.secondaryText
            }
        }
    }
}
