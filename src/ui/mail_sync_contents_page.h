#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace corvane {

class LocalMailRepository;
class MailSettingsSyncScope;
class MailUiSettingsScope;

// What syncs and what does not, with the two synchronised choices made here: the default sending
// account and the pinned folders. Each choice is saved in the preferences at once; the saved
// record then reaches the cloud through the ordinary capture.
class MailSyncContentsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings-sync page opens the sync contents page")
    Q_PROPERTY(QString defaultSender READ defaultSender NOTIFY changed)
    // Each a map of "value" (a mapping id, empty for the automatic choice) and "label" (the text
    // shown, already in the current language).
    Q_PROPERTY(QVariantList senderChoices READ senderChoices NOTIFY changed)
    // Each a map of "value" (the folder id) and "label" (a source text for mailText).
    Q_PROPERTY(QVariantList folderChoices READ folderChoices CONSTANT)
    Q_PROPERTY(QStringList pinnedFolders READ pinnedFolders NOTIFY changed)

public:
    MailSyncContentsPageModel(MailSettingsSyncScope &scope, LocalMailRepository &repository, MailUiSettingsScope &settings,
                              QObject *parent = nullptr);

    QString defaultSender() const;
    QVariantList senderChoices() const;
    QVariantList folderChoices() const;
    QStringList pinnedFolders() const;

    Q_INVOKABLE void chooseDefaultSender(const QString &mappingId);
    // Ticking appends the folder to the pinned ones, unticking removes it.
    Q_INVOKABLE void setPinned(const QString &folder, bool pinned);

Q_SIGNALS:
    void changed();

private:
    QPointer<MailSettingsSyncScope> scope_;
    LocalMailRepository &repository_;
    QPointer<MailUiSettingsScope> settings_;
};

} // namespace corvane
