import QtQuick
import CorvaneMail

// A transient message at the bottom of a page, with an optional button at its end (undo of a
// message just sent); hidden while its text is empty.
Rectangle {
    id: bar

    property alias text: label.text
    property string actionText: ""
    property var action: null
    property real maximumWidth: 560

    objectName: "snackBar"
    visible: text !== ""
    width: Math.min(label.implicitWidth + 40 + (button.visible ? button.implicitWidth + 8 : 0), maximumWidth)
    height: Math.max(label.implicitHeight + 24, button.visible ? button.implicitHeight + 8 : 0)
    radius: 12
    color: MailTheme.strongText
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Text {
        id: label
        objectName: "snackText"
        anchors.left: parent.left
        anchors.right: button.visible ? button.left : parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.leftMargin: 20
        anchors.rightMargin: button.visible ? 8 : 20
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.family: MailTheme.fontFamily
        font.pixelSize: 14 * MailTheme.textScale
        color: MailTheme.page
    }

    Text {
        id: button
        objectName: "snackActionButton"
        visible: bar.actionText !== ""
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        padding: 8
        textFormat: Text.PlainText
        text: bar.actionText
        font.family: MailTheme.fontFamily
        font.pixelSize: 14 * MailTheme.textScale
        font.weight: Font.DemiBold
        // The accent of the other theme reads on the bar, which is drawn in the strong text colour.
        color: MailTheme.dark ? Qt.darker(MailTheme.accent, 1.6) : Qt.lighter(MailTheme.accent, 1.6)
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: if (typeof bar.action === "function") bar.action()

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: if (typeof bar.action === "function") bar.action()
        }
    }
}
