import QtQuick
import QtQuick.Templates as T
import CorvaneMail

// A text button of the account pages: accent text without a surface.
T.AbstractButton {
    id: button

    property var pressAction: null

    enabled: typeof pressAction === "function"
    focusPolicy: Qt.StrongFocus
    hoverEnabled: enabled
    padding: 6
    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    implicitHeight: label.implicitHeight + topPadding + bottomPadding
    opacity: enabled ? 1 : 0.48
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) pressAction()
    onClicked: pressAction()

    contentItem: Text {
        id: label
        textFormat: Text.PlainText
        text: button.text
        wrapMode: Text.Wrap
        font.family: MailTheme.fontFamily
        font.pixelSize: 14 * MailTheme.textScale
        font.weight: Font.Medium
        font.underline: button.hovered || button.activeFocus
        color: MailTheme.accent
    }
}
