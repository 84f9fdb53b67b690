#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

namespace corvane {

class LocalMailRepository;
class MailAccountSettingsModel;
class MailReadingPreferencesModel;
class MailUiSettingsScope;

// The settings page: the personal-center row, the appearance and language choices, the reading
// preferences row, the category rows and what each leads to. Choices take effect through the
// shell's appearance action and the language scope; the pages it leads to are its children.
class MailSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The mail shell provides the settings page")
    Q_PROPERTY(QString appearance READ appearance NOTIFY appearanceChanged)
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    // Each choice a map of "value" and "label" (a source text for mailText).
    Q_PROPERTY(QVariantList appearanceChoices READ appearanceChoices CONSTANT)
    Q_PROPERTY(QVariantList languageChoices READ languageChoices CONSTANT)
    // The category rows in order: "key", "label" (a source text) and "icon".
    Q_PROPERTY(QVariantList categories READ categories CONSTANT)

public:
    struct Actions {
        std::function<void(const QString &)> changeAppearance;
        // Shows a source text in the window's message bar for the given time.
        std::function<void(const QString &, std::chrono::milliseconds)> notice;
        std::function<void()> openPersonalCenter;
    };

    // What a category row other than the accounts shows, and for how long.
    static constexpr std::chrono::milliseconds kPreviewNoticeTime{2000};

    MailSettingsModel(LocalMailRepository &repository, MailUiSettingsScope *settings, QString appearance,
                      Actions actions, QObject *parent = nullptr);

    QString appearance() const { return appearance_; }
    void setAppearance(const QString &appearance);
    QString language() const;
    QVariantList appearanceChoices() const;
    QVariantList languageChoices() const;
    QVariantList categories() const;

    Q_INVOKABLE void chooseAppearance(const QString &appearance);
    Q_INVOKABLE void chooseLanguage(const QString &code);
    Q_INVOKABLE void openPersonalCenter();
    Q_INVOKABLE void openReadingPreferences();
    // "accounts" asks for the account list; every other row only shows the preview notice.
    Q_INVOKABLE void openCategory(const QString &key);

    // The models of the pages this page opens; the screen hands each back to the shell's
    // closePage when the page closes.
    Q_INVOKABLE corvane::MailAccountSettingsModel *createAccountSettingsPage();
    Q_INVOKABLE corvane::MailReadingPreferencesModel *createReadingPreferencesPage();

Q_SIGNALS:
    void appearanceChanged();
    void languageChanged();
    void accountSettingsRequested();
    void readingPreferencesRequested();

private:
    LocalMailRepository &repository_;
    MailUiSettingsScope *settings_;
    QString appearance_;
    Actions actions_;
};

} // namespace corvane
