import QtQuick
import CorvaneMail

// A capsule glass button 48 by 48 holding a 21 icon (`icon.name`); `label` is its tooltip and
// what a screen reader says.
TarnGlassButton {
    id: iconButton

    property string label

    radius: 999
    padding: 0
    implicitWidth: 48
    implicitHeight: 48
    tooltip: label
    Accessible.name: label

    TarnIcon {
        objectName: "iconButtonIcon"
        name: iconButton.icon.name
        size: 21
        color: iconButton.contentColor
    }
}
