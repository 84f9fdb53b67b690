import QtQuick
import Qt5Compat.GraphicalEffects
import CorvaneMail

// The frosted panel that every glass control draws. It blurs what lies behind it: `backdrop` is
// the item it floats over, which must not contain the surface itself (screens keep their
// content layer and their glass layer side by side). Without a backdrop nothing is blurred.
Item {
    id: surface

    default property alias content: contentArea.data
    property real radius: 16
    property bool selected: false
    property bool highlighted: false
    property bool emphasisedBorder: false
    property real padding: 0
    property Item backdrop: null

    readonly property color fillColor: {
        const base = selected ? MailTheme.accentTint : MailTheme.frost
        return highlighted ? Qt.tint(base, MailTheme.highlight) : base
    }
    readonly property color borderColor: emphasisedBorder ? MailTheme.accent : MailTheme.hairline
    readonly property real borderWidth: emphasisedBorder ? 1.5 : 1
    // Whether the blur is drawn: only with a backdrop and while motion is not reduced.
    readonly property bool blurred: blur.active

    implicitWidth: (contentArea.children.length > 0 ? contentArea.children[0].implicitWidth : 0) + 2 * padding
    implicitHeight: (contentArea.children.length > 0 ? contentArea.children[0].implicitHeight : 0) + 2 * padding

    Loader {
        id: blur
        anchors.fill: parent
        active: surface.backdrop !== null && MailMotion.blurSigma > 0 && surface.width > 0 && surface.height > 0
        sourceComponent: Item {
          Rectangle {
            id: roundedShape
            width: parent.width
            height: parent.height
            radius: surface.radius
            visible: false
          }

          Item {
            id: frosted
            width: parent.width
            height: parent.height

            // The blur reads this far beyond the surface so that its edges blur like its middle.
            readonly property real reach: Math.ceil(MailMotion.blurSigma * 3)
            readonly property rect behind: {
                surface.x; surface.y; surface.width; surface.height
                const origin = surface.mapToItem(surface.backdrop, 0, 0)
                return Qt.rect(origin.x - reach, origin.y - reach,
                               surface.width + 2 * reach, surface.height + 2 * reach)
            }

            visible: false
            clip: true

            // What lies behind is at least the page.
            Rectangle {
                anchors.fill: parent
                color: MailTheme.page
            }

            // The blur runs on a quarter-size copy: a sigma of 18 leaves nothing finer than that
            // copy holds, and the blur's kernel stays small enough for its fast form.
            ShaderEffectSource {
                id: behindSource
                sourceItem: surface.backdrop
                sourceRect: frosted.behind
                textureSize: Qt.size(Math.ceil(frosted.behind.width / 4), Math.ceil(frosted.behind.height / 4))
                width: frosted.behind.width / 4
                height: frosted.behind.height / 4
                smooth: true
                visible: false
            }

            GaussianBlur {
                objectName: "glassBlur"
                x: -frosted.reach
                y: -frosted.reach
                width: frosted.behind.width / 4
                height: frosted.behind.height / 4
                transformOrigin: Item.TopLeft
                scale: 4
                source: behindSource
                deviation: MailMotion.blurSigma / 4
                samples: 2 * Math.ceil(frosted.reach / 4) + 1
            }
          }

          OpacityMask {
            anchors.fill: parent
            source: frosted
            maskSource: roundedShape
          }
        }
    }

    // A surface over a backdrop floats over content. Unblurred (motion reduced, or a renderer
    // that cannot blur), that content would show through the frost and through its text: the
    // page lies under the fill instead, as it does under the blurred copy. Without a backdrop a
    // surface lies on its parent (the page, or the glass of a toolbar), which shows as it is.
    Rectangle {
        objectName: "glassBacking"
        anchors.fill: parent
        radius: surface.radius
        color: MailTheme.page
        visible: surface.backdrop !== null && !surface.blurred

        // It keeps pace with the page around it.
        Behavior on color {
            ColorAnimation { duration: MailMotion.reduced ? 0 : MailTheme.transitionMs }
        }
    }

    Rectangle {
        objectName: "glassFill"
        anchors.fill: parent
        radius: surface.radius
        color: surface.fillColor
        border.color: surface.borderColor
        border.width: surface.borderWidth

        Behavior on color {
            enabled: MailMotion.glassMs > 0
            ColorAnimation { duration: MailMotion.glassMs }
        }
        Behavior on border.color {
            enabled: MailMotion.glassMs > 0
            ColorAnimation { duration: MailMotion.glassMs }
        }
        Behavior on border.width {
            enabled: MailMotion.glassMs > 0
            NumberAnimation { duration: MailMotion.glassMs }
        }
    }

    Item {
        id: contentArea
        anchors.fill: parent
        anchors.margins: surface.padding
    }
}
