#pragma once

#include "platform/mail_ui_preferences.h"

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace corvane {

// The current preferences as every screen sees them, and the way screens change them. The
// application state provides one and hands it the record of each completed save; screens bind
// to its properties, which all notify together when the record is replaced.
class MailUiSettingsScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application provides the settings scope")
    Q_PROPERTY(double sidebarWidth READ sidebarWidth NOTIFY preferencesChanged)
    Q_PROPERTY(double listWidth READ listWidth NOTIFY preferencesChanged)
    Q_PROPERTY(bool sidebarVisible READ sidebarVisible NOTIFY preferencesChanged)
    Q_PROPERTY(bool listVisible READ listVisible NOTIFY preferencesChanged)
    Q_PROPERTY(QString theme READ theme NOTIFY preferencesChanged)
    Q_PROPERTY(QString language READ language NOTIFY preferencesChanged)
    Q_PROPERTY(double fontScale READ fontScale NOTIFY preferencesChanged)
    Q_PROPERTY(QString signatureTemplate READ signatureTemplate NOTIFY preferencesChanged)
    Q_PROPERTY(QString listDensity READ listDensity NOTIFY preferencesChanged)
    Q_PROPERTY(QString swipeAction READ swipeAction NOTIFY preferencesChanged)
    Q_PROPERTY(QString layoutMode READ layoutMode NOTIFY preferencesChanged)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled NOTIFY preferencesChanged)
    Q_PROPERTY(QString defaultSenderAccount READ defaultSenderAccount NOTIFY preferencesChanged)
    Q_PROPERTY(QStringList pinnedFolders READ pinnedFolders NOTIFY preferencesChanged)

public:
    MailUiSettingsScope(std::shared_ptr<ObservedMailUiPreferenceStore> store, MailUiPreferences current,
                        QObject *parent = nullptr);

    const MailUiPreferences &preferences() const { return preferences_; }
    // Makes `preferences` the current record; every binding reads it again.
    void setPreferences(MailUiPreferences preferences);
    ObservedMailUiPreferenceStore &store() const { return *store_; }

    // Saves the given fields (named as the properties above) over the latest saved record.
    // False, and nothing saved, when a name is unknown or a value has the wrong type. A save
    // the store refuses changes nothing; screens do not report it.
    Q_INVOKABLE bool change(const QVariantMap &fields);

    double sidebarWidth() const { return preferences_.sidebarWidth; }
    double listWidth() const { return preferences_.listWidth; }
    bool sidebarVisible() const { return preferences_.sidebarVisible; }
    bool listVisible() const { return preferences_.listVisible; }
    QString theme() const { return preferences_.theme; }
    QString language() const { return preferences_.language; }
    double fontScale() const { return preferences_.fontScale; }
    QString signatureTemplate() const { return preferences_.signatureTemplate; }
    QString listDensity() const { return preferences_.listDensity; }
    QString swipeAction() const { return preferences_.swipeAction; }
    QString layoutMode() const { return preferences_.layoutMode; }
    bool notificationsEnabled() const { return preferences_.notificationsEnabled; }
    QString defaultSenderAccount() const { return preferences_.defaultSenderAccount; }
    QStringList pinnedFolders() const { return preferences_.pinnedFolders; }

Q_SIGNALS:
    void preferencesChanged();

private:
    std::shared_ptr<ObservedMailUiPreferenceStore> store_;
    MailUiPreferences preferences_;
};

} // namespace corvane
