/*
 * Supplies the settings page with its choice tables and turns each selection into a shell action,
 * a signal or a new page model. The appearance held here is a copy: choosing one only calls the
 * action, and the copy changes when setAppearance() is called. The language is not copied but read
 * from the language scope, whose signal is passed on. Page models are children of this object and
 * so cannot outlive it.
 */
#include "ui/mail_settings_model.h"

#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "ui/mail_account_settings_model.h"
#include "ui/mail_reading_preferences_model.h"

#include <QVariantMap>

namespace corvane {
namespace {

// One row of a choice table. The value is the code handed back when the row is chosen, so changing
// it changes what the choose methods and openCategory() receive.
struct Choice {
    const char16_t *value;
    const char16_t *label;
    const char16_t *icon = u"";
};

const Choice kAppearances[] = {
    {u"system", mailTextKey(u"跟随系统")},
    {u"light", mailTextKey(u"纯白")},
    {u"dark", mailTextKey(u"纯黑")},
};

// Only the last label has translations; the others are each language's own name.
const Choice kLanguages[] = {
    {u"zh", mailTextKey(u"简体中文")},
    {u"ja", mailTextKey(u"日本語")},
    {u"en", mailTextKey(u"English")},
    {u"system", mailTextKey(u"跟随系统")},
};

const Choice kCategories[] = {
    {u"accounts", mailTextKey(u"账户"), u"at"},
    {u"sync", mailTextKey(u"同步与刷新"), u"refresh"},
    {u"notifications", mailTextKey(u"通知"), u"bell"},
    {u"compose", mailTextKey(u"写邮件"), u"compose"},
    {u"privacy", mailTextKey(u"隐私与安全"), u"lock"},
    {u"storage", mailTextKey(u"存储"), u"storage"},
    {u"about", mailTextKey(u"关于"), u"info"},
};

template <std::size_t N>
QVariantList choices(const Choice (&table)[N])
{
    QVariantList list;
    for (const Choice &choice : table) {
        QVariantMap entry{{QStringLiteral("value"), QString::fromUtf16(choice.value)},
                          {QStringLiteral("label"), QString::fromUtf16(choice.label)}};
        // The icon key is added only for a row whose icon text has a first character; a reader of
        // the map must allow for its absence.
        if (*choice.icon)
            entry.insert(QStringLiteral("icon"), QString::fromUtf16(choice.icon));
        list.append(entry);
    }
    return list;
}

} // namespace

// The repository is held by reference and the settings by plain pointer, so both must outlive this
// object. The settings may be null, which only leaves out the reading preferences page.
MailSettingsModel::MailSettingsModel(LocalMailRepository &repository, MailUiSettingsScope *settings,
                                     QString appearance, Actions actions, QObject *parent)
    : QObject(parent), repository_(repository), settings_(settings), appearance_(std::move(appearance)),
      actions_(std::move(actions))
{
    connect(&MailLanguageScope::instance(), &MailLanguageScope::languageChanged, this,
            &MailSettingsModel::languageChanged);
}

void MailSettingsModel::setAppearance(const QString &appearance)
{
    // Setting the same value again raises no signal, so the shell may repeat its current
    // appearance freely.
    if (appearance == appearance_)
        return;
    appearance_ = appearance;
    Q_EMIT appearanceChanged();
}

QString MailSettingsModel::language() const { return MailLanguageScope::instance().language(); }

QVariantList MailSettingsModel::appearanceChoices() const { return choices(kAppearances); }

QVariantList MailSettingsModel::languageChoices() const { return choices(kLanguages); }

QVariantList MailSettingsModel::categories() const { return choices(kCategories); }

void MailSettingsModel::chooseAppearance(const QString &appearance)
{
    // Each action is optional and tested first, because calling an empty std::function would
    // throw.
    if (actions_.changeAppearance)
        actions_.changeAppearance(appearance);
}

void MailSettingsModel::chooseLanguage(const QString &code) { MailLanguageScope::instance().changeLanguage(code); }

void MailSettingsModel::openPersonalCenter()
{
    if (actions_.openPersonalCenter)
        actions_.openPersonalCenter();
}

void MailSettingsModel::openReadingPreferences() { Q_EMIT readingPreferencesRequested(); }

void MailSettingsModel::openCategory(const QString &key)
{
    // The account list is requested by signal, which leaves it to the receiver to call
    // createAccountSettingsPage().
    if (key == u"accounts") {
        Q_EMIT accountSettingsRequested();
        return;
    }
    if (actions_.notice)
        actions_.notice(QString::fromUtf16(mailTextKey(u"当前为静态预览；这项能力将在后续阶段接入。")),
                        kPreviewNoticeTime);
}

MailAccountSettingsModel *MailSettingsModel::createAccountSettingsPage()
{
    // The parent keeps the QML engine from collecting the page model. Every call makes another
    // one, which lives until it is deleted or this object goes.
    return new MailAccountSettingsModel(repository_, this);
}

// The result can be null, so the caller has to test it. The page model keeps a reference to the
// settings scope, which must therefore outlive the page as well.
MailReadingPreferencesModel *MailSettingsModel::createReadingPreferencesPage()
{
    // The page works on the current preferences; without them there is nothing to show.
    return settings_ ? new MailReadingPreferencesModel(*settings_, this) : nullptr;
}

} // namespace corvane
