import QtQuick
import QtQuick.Layouts
import CorvaneMail

// The 1-wide line between panes, over the full height.
Rectangle {
    implicitWidth: 1
    width: 1
    height: parent ? parent.height : 0
    Layout.fillHeight: true
    color: MailTheme.paneDivider
    Accessible.role: Accessible.Separator
}
