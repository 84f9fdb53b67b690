/*
 * Turns the language preference and the system's language list into one active language and tells
 * QML when it changes. Both setters lead to resolve(), which alone sets the active language and
 * the default locale. A choice made on a page goes out through the stored action and takes effect
 * only once setLanguage is called.
 */
#include "l10n/mail_language_scope.h"

#include "l10n/mail_strings.h"

#include <QJSEngine>
#include <QLocale>

namespace corvane {

MailLanguageScope::MailLanguageScope()
    : language_(QStringLiteral("zh")), systemLanguages_(QLocale::system().uiLanguages())
{
    resolve();
}

MailLanguageScope &MailLanguageScope::instance()
{
    static MailLanguageScope scope;
    return scope;
}

MailLanguageScope *MailLanguageScope::create(QQmlEngine *, QJSEngine *)
{
    MailLanguageScope *scope = &instance();
    // The scope is a static object, so an engine must not delete it.
    QJSEngine::setObjectOwnership(scope, QJSEngine::CppOwnership);
    return scope;
}

void MailLanguageScope::setLanguage(const QString &code)
{
    if (code == language_)
        return;
    language_ = code;
    // Directly connected handlers still see the previous activeLanguage here, since resolve() runs
    // afterwards.
    Q_EMIT languageChanged();
    resolve();
}

void MailLanguageScope::setSystemLanguages(const QStringList &languages)
{
    systemLanguages_ = languages;
    resolve();
}

void MailLanguageScope::setChangeLanguageAction(std::function<void(QString)> action)
{
    changeLanguageAction_ = std::move(action);
}

void MailLanguageScope::changeLanguage(const QString &code)
{
    if (changeLanguageAction_)
        changeLanguageAction_(code);
}

QString MailLanguageScope::lookup(const QString &source, const QString &activeLanguage) const
{
    return mailText(source, activeLanguage);
}

void MailLanguageScope::resolve()
{
    const QString active = mailActiveLanguage(language_, systemLanguages_);
    // Going from "zh" to "system" on a Chinese system ends here: the preference changed, the texts
    // did not.
    if (active == activeLanguage_)
        return;
    activeLanguage_ = active;
    // Standard controls (pickers, selection menus) format and label by the default locale.
    QLocale::setDefault(QLocale(active));
    Q_EMIT activeLanguageChanged();
}

} // namespace corvane
