#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

namespace corvane {

// The application's one text language. It holds the language preference and the language that
// follows from it; every screen reads its texts through it. QML reaches it as a singleton, and
// the MailStrings helper makes each `mailText` binding depend on `activeLanguage`, so a change
// re-evaluates every visible text at once, open pages included.
class MailLanguageScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(QString activeLanguage READ activeLanguage NOTIFY activeLanguageChanged)

public:
    static MailLanguageScope &instance();
    // The process's one scope for every QML engine; the engines never own it.
    static MailLanguageScope *create(QQmlEngine *, QJSEngine *);

    // The language preference: "zh", "en", "ja" or "system".
    QString language() const { return language_; }
    void setLanguage(const QString &code);

    // "zh", "en" or "ja".
    QString activeLanguage() const { return activeLanguage_; }

    // The user's preferred system languages, most preferred first; read from the system at
    // start. The application state passes new ones when the system's languages change.
    QStringList systemLanguages() const { return systemLanguages_; }
    void setSystemLanguages(const QStringList &languages);

    // What the settings page calls to choose a language; the application state provides it
    // (it saves the preference, which then comes back through setLanguage).
    void setChangeLanguageAction(std::function<void(QString)> action);
    Q_INVOKABLE void changeLanguage(const QString &code);

    // The lookup behind QML's MailStrings.mailText.
    Q_INVOKABLE QString lookup(const QString &source, const QString &activeLanguage) const;

Q_SIGNALS:
    void languageChanged();
    void activeLanguageChanged();

private:
    MailLanguageScope();
    void resolve();

    QString language_;
    QStringList systemLanguages_;
    QString activeLanguage_;
    std::function<void(QString)> changeLanguageAction_;
};

} // namespace corvane
