import QtQuick
import QtQuick.Templates as T
import CorvaneMail

// An on/off switch: an accent track with the knob at the right when on, an outlined track with
// the knob at the left when off. A disabled switch is drawn at 0.48 opacity.
T.Switch {
    id: control

    implicitWidth: 48
    implicitHeight: 28
    opacity: enabled ? 1 : 0.48
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked

    indicator: Rectangle {
        width: 48
        height: 28
        radius: 14
        color: control.checked ? MailTheme.accent : MailTheme.hairline
        border.width: control.visualFocus ? 2 : control.checked ? 0 : 1.5
        border.color: control.visualFocus ? MailTheme.strongText : MailTheme.secondaryText
        Rectangle {
            x: control.checked ? parent.width - width - 4 : 4
            y: 4
            width: 20
            height: 20
            radius: 10
            color: control.checked ? MailTheme.onAccent : MailTheme.secondaryText
        }
    }
}
