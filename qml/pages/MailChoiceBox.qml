import QtQuick
import QtQuick.Templates as T
import CorvaneMail

// A drop-down of choices, each a map of "value" and "label", showing the one whose value is
// `current`; choosing runs `chooseAction` with the chosen value.
T.ComboBox {
    id: box
    property var current
    // Labels are source texts for mailText; otherwise they are shown as they are.
    property bool sourceLabels: true

    function labelOf(entry) {
        return box.sourceLabels ? MailStrings.mailText(entry.label) : entry.label
    }

    property var chooseAction
    width: parent.width
    implicitHeight: Math.max(44, boxLabel.implicitHeight + 20)
    textRole: "label"
    valueRole: "value"
    currentIndex: {
        for (let i = 0; i < model.length; ++i) {
            if (model[i].value === current)
                return i
        }
        return -1
    }
    displayText: currentIndex >= 0 ? box.labelOf(model[currentIndex]) : ""
    font.family: MailTheme.fontFamily
    font.pixelSize: 15 * MailTheme.textScale
    hoverEnabled: true
    onActivated: index => chooseAction(model[index].value)
    Accessible.name: displayText

    background: TarnGlassSurface {
        radius: 12
        highlighted: box.hovered
        emphasisedBorder: box.visualFocus
    }
    contentItem: Text {
        id: boxLabel
        leftPadding: 14
        rightPadding: 40
        text: box.displayText
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        font: box.font
        color: MailTheme.strongText
    }
    indicator: TarnIcon {
        x: box.width - width - 14
        y: (box.height - height) / 2
        name: "chevron"
        rotation: 90
        size: 18
        color: MailTheme.secondaryText
    }
    delegate: T.ItemDelegate {
        required property var modelData
        required property int index
        objectName: box.objectName + "Choice" + index
        width: box.width - 12
        implicitHeight: Math.max(40, choiceLabel.implicitHeight + 16)
        highlighted: box.highlightedIndex === index
        hoverEnabled: true
        contentItem: Text {
            id: choiceLabel
            leftPadding: 10
            text: box.labelOf(modelData)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            font: box.font
            color: box.currentIndex === index ? MailTheme.accent : MailTheme.strongText
        }
        background: Rectangle {
            radius: 10
            color: parent.highlighted || parent.hovered ? MailTheme.highlight : "transparent"
        }
    }
    popup: T.Popup {
        y: box.height + 4
        // A long list stays inside the window and scrolls.
        margins: 8
        width: box.width
        implicitHeight: contentItem.implicitHeight + 12
        padding: 6
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: box.popup.visible ? box.delegateModel : null
            currentIndex: box.highlightedIndex
        }
        background: Rectangle {
            radius: 12
            color: MailTheme.page
            border.width: 1
            border.color: MailTheme.hairline
        }
    }
}
