import QtQuick
import CorvaneMail

// The start-up screen: the mail icon, the title and what start-up is doing, centred, with a
// small progress ring while it is still working. It has no controls.
Item {
    id: screen

    required property MailStartup startup

    objectName: "startupScreen"

    Column {
        objectName: "startupContent"
        anchors.centerIn: parent
        width: Math.min(screen.width - 48, 440)
        spacing: 14

        TarnIcon {
            objectName: "startupIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            name: "mail"
            size: 56
            color: MailTheme.accent
            Accessible.role: Accessible.Graphic
            Accessible.name: MailStrings.mailText("栎川邮箱")
        }

        Text {
            objectName: "startupTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: MailStrings.mailText("栎川邮箱")
            font.family: MailTheme.fontFamily
            font.pixelSize: 26 * MailTheme.textScale
            font.weight: Font.DemiBold
            color: MailTheme.strongText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Text {
            objectName: "startupMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: screen.startup.message
            font.family: MailTheme.fontFamily
            font.pixelSize: 15 * MailTheme.textScale
            lineHeight: 1.25
            color: MailTheme.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item {
            objectName: "startupProgress"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 22
            height: 22
            visible: !screen.startup.failed
            Accessible.role: Accessible.ProgressBar
            Accessible.name: screen.startup.message

            Canvas {
                id: ring
                objectName: "startupRing"
                anchors.fill: parent
                antialiasing: true
                property color colour: MailTheme.accent
                onColourChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 2.5
                    ctx.lineCap = "round"
                    ctx.strokeStyle = ring.colour
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, width / 2 - 2, 0, Math.PI * 1.5)
                    ctx.stroke()
                }

                // Turned by a timer, a step every 16 ms: an animator redraws the window as
                // fast as buffers are swapped, and where nothing paces the swaps (software
                // rendering) that keeps the processors busy that the opening accounts need.
                // The angle follows the clock, one turn in 900 ms however late a step comes.
                Timer {
                    interval: 16
                    repeat: true
                    running: ring.visible && !MailMotion.reduced
                    onTriggered: ring.rotation = (Date.now() % 900) * 360 / 900
                }
            }
        }
    }
}
