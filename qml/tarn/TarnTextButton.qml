import QtQuick
import QtQuick.Templates as T
import CorvaneMail

// A borderless button that is only its text, in the accent colour. Without a press action it is
// disabled and drawn at 0.48 opacity.
T.AbstractButton {
    id: button

    property var pressAction: null

    enabled: typeof pressAction === "function"
    focusPolicy: Qt.StrongFocus
    padding: 10
    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    implicitHeight: Math.max(40, label.implicitHeight + topPadding + bottomPadding)
    font.family: MailTheme.fontFamily
    font.pixelSize: 15 * MailTheme.textScale
    font.weight: Font.DemiBold
    opacity: enabled ? 1 : 0.48
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) pressAction()

    onClicked: pressAction()

    background: Rectangle {
        radius: 10
        color: button.hovered && button.enabled ? MailTheme.highlight : "transparent"
        border.width: button.activeFocus ? 1.5 : 0
        border.color: MailTheme.accent
    }

    contentItem: Text {
        id: label
        objectName: "textButtonText"
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        color: MailTheme.accent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
