import QtQuick
import QtQuick.Controls
import CorvaneMail

// Schedule send in two steps over the compose page: a day from today to 365 days ahead, then an
// hour and minute starting at the current time. Cancelling either step leaves the schedule as
// it was.
Rectangle {
    id: picker

    required property MailComposeModel compose
    // "date", "time" or "" while closed.
    property string step: ""
    // The day chosen in the first step, counted from today.
    property int chosenDay: 0

    function open() {
        picker.step = "date"
        days.currentIndex = 0
    }
    function close() {
        picker.step = ""
    }

    objectName: "schedulePicker"
    visible: step !== ""
    color: Qt.rgba(0, 0, 0, 0.32)
    Accessible.role: Accessible.Dialog
    Accessible.name: MailStrings.mailText("定时发送")

    MouseArea {
        anchors.fill: parent
        onClicked: picker.close()
    }

    Rectangle {
        objectName: "schedulePanel"
        anchors.centerIn: parent
        width: Math.min(360, parent.width - 32)
        height: panelContent.implicitHeight + 40
        radius: 20
        color: MailTheme.page
        border.width: 1
        border.color: MailTheme.hairline

        // Taps inside the panel do not close it.
        MouseArea {
            anchors.fill: parent
        }

        Column {
            id: panelContent
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 12

            Text {
                objectName: "scheduleTitle"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: MailStrings.mailText("定时发送")
                font.family: MailTheme.fontFamily
                font.pixelSize: 18 * MailTheme.textScale
                font.weight: Font.DemiBold
                color: MailTheme.strongText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Tumbler {
                id: days
                objectName: "scheduleDays"
                visible: picker.step === "date"
                width: parent.width
                height: 180
                visibleItemCount: 5
                wrap: false
                model: picker.step !== "" ? picker.compose.scheduleDayCount() : 0
                Accessible.name: MailStrings.mailText("定时发送")
                delegate: pickerItem
            }

            Row {
                visible: picker.step === "time"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 16

                Tumbler {
                    id: hours
                    objectName: "scheduleHours"
                    width: 80
                    height: 180
                    visibleItemCount: 5
                    model: 24
                    Accessible.name: MailStrings.mailText("定时发送")
                    delegate: pickerItem
                }
                Tumbler {
                    id: minutes
                    objectName: "scheduleMinutes"
                    width: 80
                    height: 180
                    visibleItemCount: 5
                    model: 60
                    Accessible.name: MailStrings.mailText("定时发送")
                    delegate: pickerItem
                }
            }

            Row {
                anchors.right: parent.right
                spacing: 8

                TarnTextButton {
                    objectName: "scheduleCancelButton"
                    text: MailStrings.mailText("取消")
                    pressAction: function () { picker.close() }
                }
                TarnTextButton {
                    objectName: "scheduleConfirmButton"
                    readonly property bool choosingDay: picker.step === "date"
                    text: choosingDay ? MailStrings.mailText("继续") : MailStrings.mailText("定时发送")
                    pressAction: function () {
                        if (picker.step === "date") {
                            picker.chosenDay = days.currentIndex
                            hours.currentIndex = picker.compose.currentHour()
                            minutes.currentIndex = picker.compose.currentMinute()
                            picker.step = "time"
                            return
                        }
                        picker.compose.scheduleOnDay(picker.chosenDay, hours.currentIndex, minutes.currentIndex)
                        picker.close()
                    }
                }
            }
        }
    }

    Component {
        id: pickerItem

        Text {
            required property int index
            readonly property Tumbler tumbler: Tumbler.tumbler

            text: tumbler === days ? picker.compose.scheduleDayLabel(index)
                                   : (index < 10 ? "0" + index : "" + index)
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.family: MailTheme.fontFamily
            font.pixelSize: 17 * MailTheme.textScale
            font.weight: Tumbler.displacement === 0 ? Font.DemiBold : Font.Normal
            color: Math.abs(Tumbler.displacement) < 0.5 ? MailTheme.strongText : MailTheme.secondaryText
            opacity: 1.0 - Math.abs(Tumbler.displacement) / (tumbler.visibleItemCount / 2)
        }
    }
}
