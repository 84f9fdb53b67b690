import QtQuick
import CorvaneMail

// A labelled one-line field of the account pages: the label above, the glass field, and the
// validation text below it when there is one. `submitAction` runs on Enter.
Column {
    id: field

    property string label
    property alias text: input.text
    property string error
    property bool secret: false
    property bool digits: false
    property int maximumLength: 80
    property bool editable: true
    property var submitAction: null
    readonly property alias input: input

    spacing: 6

    Text {
        width: parent.width
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: field.label
        font.family: MailTheme.fontFamily
        font.pixelSize: 13 * MailTheme.textScale
        font.weight: Font.Medium
        color: MailTheme.secondaryText
    }

    TarnGlassSurface {
        width: parent.width
        height: Math.max(46, input.implicitHeight + 20)
        radius: 12
        emphasisedBorder: input.activeFocus
        opacity: field.editable ? 1 : 0.6

        TextInput {
            id: input
            objectName: field.objectName + "Input"
            x: 14
            width: parent.width - 28
            anchors.verticalCenter: parent.verticalCenter
            clip: true
            enabled: field.editable
            maximumLength: field.maximumLength
            echoMode: field.secret ? TextInput.Password : TextInput.Normal
            inputMethodHints: field.digits ? Qt.ImhDigitsOnly
                            : field.secret ? (Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase)
                                           : (Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase)
            validator: field.digits ? digitsOnly : null
            font.family: MailTheme.fontFamily
            font.pixelSize: 15 * MailTheme.textScale
            color: MailTheme.strongText
            selectionColor: MailTheme.accentTint
            selectedTextColor: MailTheme.strongText
            Accessible.role: Accessible.EditableText
            Accessible.name: field.label
            Accessible.passwordEdit: field.secret
            onAccepted: if (typeof field.submitAction === "function") field.submitAction()
        }
    }

    Text {
        objectName: field.objectName + "Error"
        width: parent.width
        visible: field.error !== ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        text: field.error
        font.family: MailTheme.fontFamily
        font.pixelSize: 13 * MailTheme.textScale
        color: MailTheme.error
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }

    RegularExpressionValidator {
        id: digitsOnly
        regularExpression: /[0-9]{0,6}/
    }
}
