import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import CorvaneMail

// The reading and composing preferences, at most 620 wide. Every control saves at once; the
// controls keep what the user set while a save is under way.
Page {
    id: page

    required property MailReadingPreferencesModel model
    property var backAction: null

    objectName: "readingPreferencesPage"
    background: Rectangle { color: MailTheme.page }
    font.family: MailTheme.fontFamily
    font.pixelSize: 15 * MailTheme.textScale
    Accessible.role: Accessible.Pane
    Accessible.name: MailStrings.mailText("阅读与写信偏好")

    component Heading: Text {
        width: parent.width
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: MailTheme.fontFamily
        font.pixelSize: 15 * MailTheme.textScale
        font.weight: Font.DemiBold
        color: MailTheme.strongText
    }

    MailPageHeader {
        id: header
        width: parent.width
        title: MailStrings.mailText("阅读与写信偏好")
        backAction: page.backAction
    }

    TarnScrollRegion {
        id: region
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Column {
            id: content
            x: Math.max(16, (region.contentWidth - width) / 2)
            width: Math.min(620, region.contentWidth - 32)
            spacing: 10
            topPadding: 8
            bottomPadding: 32

            Item {
                width: parent.width
                height: fontHeading.implicitHeight

                Heading {
                    id: fontHeading
                    width: parent.width - fontValue.implicitWidth - 12
                    text: MailStrings.mailText("字体大小")
                }
                Text {
                    id: fontValue
                    objectName: "fontScaleValue"
                    anchors.right: parent.right
                    text: page.model.fontScaleLabel
                    textFormat: Text.PlainText
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 15 * MailTheme.textScale
                    color: MailTheme.secondaryText
                }
            }
            T.Slider {
                id: slider
                objectName: "fontScaleSlider"
                implicitHeight: 32
                hoverEnabled: true
                width: parent.width
                from: page.model.minimumFontScale
                to: page.model.maximumFontScale
                stepSize: page.model.fontScaleStep
                snapMode: Slider.SnapAlways
                value: page.model.fontScale
                onMoved: page.model.moveFontScale(value)
                Accessible.name: MailStrings.mailText("字体大小")

                background: Item {
                    Rectangle {
                        x: 10
                        y: (slider.height - height) / 2
                        width: slider.width - 20
                        height: 4
                        radius: 2
                        color: MailTheme.hairline
                        Rectangle {
                            width: slider.visualPosition * parent.width
                            height: parent.height
                            radius: 2
                            color: MailTheme.accent
                        }
                    }
                }
                handle: Rectangle {
                    x: 10 + slider.visualPosition * (slider.width - 20) - width / 2
                    y: (slider.height - height) / 2
                    width: 20
                    height: 20
                    radius: 10
                    color: MailTheme.page
                    border.width: slider.visualFocus ? 3 : 2
                    border.color: MailTheme.accent
                }
            }

            Heading { text: MailStrings.mailText("邮件列表密度") }
            MailChoiceBox {
                objectName: "densityBox"
                model: page.model.densityChoices
                current: page.model.listDensity
                chooseAction: function (value) { page.model.chooseListDensity(value) }
            }

            Heading { text: MailStrings.mailText("布局") }
            MailChoiceBox {
                objectName: "layoutBox"
                model: page.model.layoutChoices
                current: page.model.layoutMode
                chooseAction: function (value) { page.model.chooseLayoutMode(value) }
            }

            Heading { text: MailStrings.mailText("滑动手势") }
            MailChoiceBox {
                objectName: "swipeBox"
                model: page.model.swipeChoices
                current: page.model.swipeAction
                chooseAction: function (value) { page.model.chooseSwipeAction(value) }
            }

            Item {
                width: parent.width
                height: Math.max(notificationHeading.implicitHeight, notifications.implicitHeight)

                Heading {
                    id: notificationHeading
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - notifications.implicitWidth - 12
                    text: MailStrings.mailText("通知偏好")
                }
                TarnSwitch {
                    id: notifications
                    objectName: "notificationsSwitch"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    checked: page.model.notificationsEnabled
                    onToggled: page.model.setNotificationsEnabled(checked)
                    Accessible.name: MailStrings.mailText("通知偏好")
                }
            }

            Heading { text: MailStrings.mailText("签名模板") }
            Rectangle {
                width: parent.width
                // Three lines at least, six at most; longer text scrolls inside.
                height: Math.min(Math.max(signature.implicitHeight, 3 * signature.lineHeight + 20),
                                 6 * signature.lineHeight + 20)
                radius: 12
                color: "transparent"
                border.width: 1
                border.color: signature.activeFocus ? MailTheme.accent : MailTheme.hairline

                Flickable {
                    id: signatureScroll
                    anchors.fill: parent
                    clip: true
                    contentHeight: signature.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds

                    TextArea.flickable: TextArea {
                        id: signature
                        readonly property real lineHeight: fontMetrics.height
                        objectName: "signatureField"
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        color: MailTheme.strongText
                        selectionColor: MailTheme.accentTint
                        selectedTextColor: MailTheme.strongText
                        background: null
                        padding: 10
                        Accessible.name: MailStrings.mailText("签名模板")
                        Component.onCompleted: text = page.model.signatureTemplate
                        onTextChanged: {
                            if (text === page.model.signatureTemplate)
                                return
                            const saved = page.model.editSignature(text)
                            if (saved !== text) {
                                text = saved
                                cursorPosition = text.length
                            }
                        }
                        FontMetrics {
                            id: fontMetrics
                            font: signature.font
                        }
                    }
                }
            }
            Item {
                width: parent.width
                height: Math.max(signatureHint.implicitHeight, signatureCount.implicitHeight)

                Text {
                    id: signatureHint
                    objectName: "signatureHint"
                    width: parent.width - signatureCount.implicitWidth - 12
                    text: MailStrings.mailText("用于新写的邮件，不会同步已有草稿。")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 13 * MailTheme.textScale
                    color: MailTheme.secondaryText
                }
                Text {
                    id: signatureCount
                    objectName: "signatureCount"
                    anchors.right: parent.right
                    text: signature.length + "/" + page.model.signatureLimit
                    textFormat: Text.PlainText
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 13 * MailTheme.textScale
                    color: MailTheme.secondaryText
                }
            }

            Text {
                objectName: "preferencesNote"
                topPadding: 8
                width: parent.width
                text: MailStrings.mailText("这些偏好先保存在本机，启用轻量同步后可在其他设备恢复。")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: MailTheme.fontFamily
                font.pixelSize: 13 * MailTheme.textScale
                color: MailTheme.secondaryText
            }
        }
    }
}
