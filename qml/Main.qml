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
        objectName: "startupLoader"
        anchors.fill: parent
        active: !root.app.loaded
        sourceComponent: TarnMailStartup { startup: root.app.startup }
    }

    // The home screen is read only from the start-up screen's first frame on, in the background
    // while the local mail opens, so that the first frame waits for nothing but its own screen.
    // Once start-up has finished, whatever is still being read is finished at once.
    Loader {
        objectName: "homeLoader"
        anchors.fill: parent
        active: root.app.startup.started || root.app.loaded
        asynchronous: !root.app.loaded
        visible: root.app.loaded
        source: "MailHome.qml"
        onLoaded: item.app = root.app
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
