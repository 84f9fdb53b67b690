import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import CorvaneMail

// A glass surface that reacts to hover, press and focus and runs `pressAction` on a tap. Without
// a press action it is disabled: drawn at 0.48 opacity, deaf to hover and press. Its content is
// centred; `contentColor` and `contentWeight` are what text and icons inside should use.
T.AbstractButton {
    id: button

    default property alias content: holder.data
    property var pressAction: null
    property bool selected: false
    property real radius: 16
    property real minimumHeight: 0
    property string tooltip: ""
    property Item backdrop: null

    readonly property color contentColor: selected ? MailTheme.accent : MailTheme.strongText
    readonly property int contentWeight: selected ? Font.DemiBold : Font.Medium
    readonly property bool focused: activeFocus

    enabled: typeof pressAction === "function"
    hoverEnabled: enabled
    focusPolicy: Qt.StrongFocus
    padding: 12
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(minimumHeight, implicitContentHeight + topPadding + bottomPadding)
    font.family: MailTheme.fontFamily
    font.pixelSize: 15 * MailTheme.textScale
    font.weight: contentWeight

    opacity: enabled ? 1 : 0.48
    scale: pressed && enabled ? 0.985 : 1
    Behavior on opacity {
        enabled: MailMotion.pressMs > 0
        NumberAnimation { duration: MailMotion.pressMs }
    }
    Behavior on scale {
        enabled: MailMotion.pressMs > 0
        NumberAnimation { duration: MailMotion.pressMs }
    }

    onClicked: pressAction()

    Accessible.role: Accessible.Button
    Accessible.onPressAction: if (enabled) pressAction()

    ToolTip.visible: tooltip !== "" && hovered
    ToolTip.text: tooltip
    ToolTip.delay: 500

    background: TarnGlassSurface {
        objectName: "buttonSurface"
        radius: button.radius
        selected: button.selected
        highlighted: button.hovered && button.enabled
        emphasisedBorder: button.activeFocus && button.enabled
        backdrop: button.backdrop
    }

    contentItem: Item {
        implicitWidth: holder.implicitWidth
        implicitHeight: holder.implicitHeight

        Item {
            id: holder
            anchors.centerIn: parent
            implicitWidth: children.length > 0 ? children[0].implicitWidth : 0
            implicitHeight: children.length > 0 ? children[0].implicitHeight : 0
            width: implicitWidth
            height: implicitHeight
        }
    }
}
