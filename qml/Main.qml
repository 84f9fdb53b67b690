import QtQuick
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
        sourceComponent: root.app.loaded ? shellPage : startupPage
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
    }
}
