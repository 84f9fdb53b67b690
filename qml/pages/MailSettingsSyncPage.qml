import QtQuick
import QtQuick.Controls
import CorvaneMail

// The Zoviv Irir page: the switch, what syncs, the status with the last sync time, sync now,
// the hints of the last snapshot with reconnect and their editor, and the deletion of the cloud
// copy behind a confirmation. At most 620 wide, scrolling.
Page {
    id: page

    required property MailSettingsSyncPageModel model
    property var backAction: null

    objectName: "settingsSyncPage"
    background: Rectangle { color: MailTheme.page }
    Accessible.role: Accessible.Pane
    Accessible.name: MailStrings.mailText("轻量同步")

    function openContents() {
        const contents = page.model.createContentsPage()
        if (contents && page.StackView.view)
            page.StackView.view.open(contentsPage, contents, {model: contents})
    }

    component Note: Text {
        width: parent.width
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: MailTheme.fontFamily
        font.pixelSize: 14 * MailTheme.textScale
        color: MailTheme.secondaryText
    }

    component Divider: Rectangle {
        width: parent.width
        height: 1
        color: MailTheme.hairline
    }

    Component {
        id: contentsPage
        MailSyncContentsPage {}
    }

    MailPageHeader {
        id: header
        width: parent.width
        title: MailStrings.mailText("轻量同步")
        backAction: page.backAction
    }

    TarnScrollRegion {
        id: region
        objectName: "settingsSyncScroll"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        Accessible.name: MailStrings.mailText("轻量同步")

        Column {
            id: content
            x: Math.max(16, (region.contentWidth - width) / 2)
            width: Math.min(620, region.contentWidth - 32)
            spacing: 12
            topPadding: 8
            bottomPadding: 32

            Note {
                objectName: "settingsSyncIntro"
                text: MailStrings.mailText("登录 CORVANE Account 后，可以在不同设备间同步主题、布局、邮箱排序和少量偏好。")
            }
            Note {
                text: MailStrings.mailText("邮件、附件和第三方邮箱凭据不会上传到 CORVANE。")
            }

            Item {
                width: parent.width
                height: Math.max(switchLabel.implicitHeight, syncSwitch.implicitHeight)

                Text {
                    id: switchLabel
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - syncSwitch.implicitWidth - 12
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: MailStrings.mailText("启用轻量同步")
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 16 * MailTheme.textScale
                    font.weight: Font.Medium
                    color: MailTheme.strongText
                }
                TarnSwitch {
                    id: syncSwitch
                    objectName: "settingsSyncSwitch"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: page.model.switchEnabled
                    checked: page.model.enabled
                    Accessible.name: switchLabel.text
                    onToggled: {
                        page.model.setEnabled(checked)
                        // The switch shows the sync's state, not the tap.
                        checked = Qt.binding(function () { return page.model.enabled })
                    }
                }
            }

            Note {
                objectName: "settingsSyncSignInHint"
                visible: !page.model.signedIn
                text: MailStrings.mailText("登录后可在多台设备同步少量设置。")
            }

            MailSettingsRow {
                objectName: "syncContentsRow"
                width: parent.width
                icon: "cloud"
                divider: false
                title: MailStrings.mailText("同步内容")
                pressAction: page.openContents
            }

            Divider {}

            Row {
                width: parent.width
                spacing: 12

                TarnIcon {
                    id: statusIcon
                    objectName: page.model.syncing ? "settingsSyncStatusSyncing" : "settingsSyncStatusDone"
                    name: page.model.syncing ? "refresh" : "cloud"
                    size: 24
                    color: MailTheme.accent
                }
                Column {
                    width: parent.width - statusIcon.width - parent.spacing
                    spacing: 2

                    Text {
                        objectName: "settingsSyncStatus"
                        width: parent.width
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        text: page.model.statusText
                        font.family: MailTheme.fontFamily
                        font.pixelSize: 16 * MailTheme.textScale
                        font.weight: Font.Medium
                        color: MailTheme.strongText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Note {
                        objectName: "settingsSyncLastSync"
                        visible: text !== ""
                        font.pixelSize: 13 * MailTheme.textScale
                        text: page.model.lastSyncText
                    }
                }
            }

            TarnGlassButton {
                objectName: "settingsSyncNow"
                width: parent.width
                minimumHeight: 48
                selected: true
                Accessible.name: syncNowLabel.text
                pressAction: page.model.canOperate ? function () { page.model.synchronize() } : null
                Text {
                    id: syncNowLabel
                    textFormat: Text.PlainText
                    text: MailStrings.mailText("立即同步")
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 15 * MailTheme.textScale
                    font.weight: Font.DemiBold
                    color: MailTheme.accent
                }
            }

            Text {
                objectName: "settingsSyncHintsHeading"
                visible: hintRows.count > 0
                topPadding: 8
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: MailStrings.mailText("其他设备的邮箱提示")
                font.family: MailTheme.fontFamily
                font.pixelSize: 15 * MailTheme.textScale
                font.weight: Font.DemiBold
                color: MailTheme.strongText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Repeater {
                id: hintRows
                model: page.model.hints

                Item {
                    id: hintRow
                    required property int index
                    required property string displayName
                    required property string detail
                    required property bool inUse

                    objectName: "hintRow" + index
                    width: content.width
                    height: Math.max(56, hintTexts.implicitHeight + 20)
                    Accessible.role: Accessible.Button
                    Accessible.name: hintRow.displayName
                    Accessible.description: hintRow.detail

                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        color: rowArea.containsMouse && rowArea.enabled ? MailTheme.highlight : "transparent"
                    }
                    MouseArea {
                        id: rowArea
                        objectName: "hintRowArea" + hintRow.index
                        anchors.fill: parent
                        enabled: page.model.canOperate
                        hoverEnabled: true
                        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: editorDialog.editor = page.model.editHint(hintRow.index)
                    }
                    Column {
                        id: hintTexts
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 24 - reconnect.width - 12
                        spacing: 2

                        Text {
                            objectName: "hintName" + hintRow.index
                            width: parent.width
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: hintRow.displayName
                            font.family: MailTheme.fontFamily
                            font.pixelSize: 16 * MailTheme.textScale
                            font.weight: Font.Medium
                            color: MailTheme.strongText
                        }
                        Text {
                            objectName: "hintDetail" + hintRow.index
                            width: parent.width
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: hintRow.detail
                            font.family: MailTheme.fontFamily
                            font.pixelSize: 13 * MailTheme.textScale
                            color: MailTheme.secondaryText
                        }
                    }
                    TarnTextButton {
                        id: reconnect
                        objectName: "hintReconnect" + hintRow.index
                        anchors.right: parent.right
                        anchors.rightMargin: 4
                        anchors.verticalCenter: parent.verticalCenter
                        text: MailStrings.mailText("重新连接")
                        pressAction: page.model.reconnectAvailable && !hintRow.inUse
                                     ? function () { page.model.reconnect(hintRow.index) } : null
                    }
                }
            }

            Note {
                topPadding: 8
                text: MailStrings.mailText("新设备需要重新连接邮箱。关闭同步或退出 CORVANE 不会删除邮箱或本地邮件。")
            }

            TarnTextButton {
                objectName: "settingsSyncDelete"
                x: -10
                text: MailStrings.mailText("删除云端同步数据")
                pressAction: page.model.deleteEnabled ? function () { deleteDialog.shown = true } : null
            }
        }
    }

    MailDialog {
        id: deleteDialog
        objectName: "deleteCloudDialog"
        anchors.fill: parent
        title: MailStrings.mailText("删除栎川邮箱同步数据？")
        dismissAction: function () { deleteDialog.shown = false }

        Text {
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: MailStrings.mailText("仅删除云端轻量设置并关闭同步。本机设置、邮箱、邮件和登录凭据保留。")
            font.family: MailTheme.fontFamily
            font.pixelSize: 14 * MailTheme.textScale
            color: MailTheme.secondaryText
        }
        Flow {
            width: parent.width
            spacing: 8
            layoutDirection: Qt.RightToLeft

            TarnGlassButton {
                objectName: "deleteCloudConfirm"
                Accessible.name: deleteLabel.text
                pressAction: function () {
                    deleteDialog.shown = false
                    page.model.deleteCloudData()
                }
                Text {
                    id: deleteLabel
                    textFormat: Text.PlainText
                    text: MailStrings.mailText("删除")
                    font.family: MailTheme.fontFamily
                    font.pixelSize: 15 * MailTheme.textScale
                    font.weight: Font.DemiBold
                    color: MailTheme.error
                }
            }
            TarnTextButton {
                objectName: "deleteCloudCancel"
                text: MailStrings.mailText("取消")
                pressAction: function () { deleteDialog.shown = false }
            }
        }
    }

    MailHintEditorDialog {
        id: editorDialog
        anchors.fill: parent
    }
}
