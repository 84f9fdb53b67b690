/*
 * Turns the state of the identity and the settings sync into the texts and flags the page binds
 * to. The getters ask those objects anew at each call, and the one `changed` signal, raised for
 * either of them or for a new language, makes the page read everything again. Both objects may be
 * absent or go first, so they are tested before use. Page models made here belong to the QML
 * engine; only the sign-in page is remembered, so that it can be closed from here.
 */
#include "ui/mail_personal_center.h"

#include "identity/mail_corvane_account.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "core/quiet_task.h"

#include <QQmlEngine>

namespace corvane {

MailPersonalCenterModel::MailPersonalCenterModel(MailCorvaneAccount *identity, AccountWebsiteLauncher *website,
                                                 MailSettingsSyncScope *settingsSync, SettingsSyncPage settingsSyncPage,
                                                 QObject *parent)
    : QObject(parent), identity_(identity), launcher_(website), settingsSync_(settingsSync),
      settingsSyncPage_(std::move(settingsSyncPage)), website_(new MailAccountWebsiteOpener(website, this))
{
    if (identity_)
        connect(identity_, &MailCorvaneAccount::changed, this, &MailPersonalCenterModel::changed);
    if (settingsSync_)
        connect(settingsSync_, &MailSettingsSyncScope::changed, this, &MailPersonalCenterModel::changed);
    // The lines pass through mailText when read, so a language change has to make the page read
    // them again.
    connect(&MailLanguageScope::instance(), &MailLanguageScope::activeLanguageChanged, this,
            &MailPersonalCenterModel::changed);
}

MailPersonalCenterModel::~MailPersonalCenterModel()
{
    closeSignIn();
}

void MailPersonalCenterModel::closeSignIn()
{
    // The guarded pointer turns null once the engine has deleted the page, so this may be called
    // at any time and more than once.
    if (login_)
        login_->close();
}

bool MailPersonalCenterModel::signedIn() const
{
    return identity_ && identity_->profile().has_value();
}

bool MailPersonalCenterModel::busy() const
{
    return identity_ && identity_->busy();
}

QString MailPersonalCenterModel::accountLine() const
{
    if (signedIn())
        return identity_->profile()->username;
    // Also shown when there is no identity object at all, since signedIn() is false then.
    return mailText(QStringLiteral("未登录 · 邮箱功能无需 CORVANE 账号"));
}

QString MailPersonalCenterModel::maskedEmail() const
{
    return signedIn() ? identity_->profile()->maskedEmail : QString();
}

QString MailPersonalCenterModel::syncLine() const
{
    if (!signedIn() || (settingsSync_ && settingsSync_->sync().enabled()))
        return {};
    return mailText(QStringLiteral("轻量设置同步尚未开启"));
}

QString MailPersonalCenterModel::signInLabel() const
{
    return busy() ? mailText(QStringLiteral("正在检查登录状态…")) : mailText(QStringLiteral("CORVANE 登录"));
}

QString MailPersonalCenterModel::signOutLabel() const
{
    return busy() ? mailText(QStringLiteral("正在退出…")) : mailText(QStringLiteral("退出 CORVANE"));
}

QString MailPersonalCenterModel::message() const
{
    return identity_ && identity_->message() ? mailText(*identity_->message()) : QString();
}

QString MailPersonalCenterModel::heading() const
{
    // The account's own name, the same in every language.
    return QStringLiteral("CORVANE Account");
}

MailCorvaneLoginPageModel *MailPersonalCenterModel::createLoginPage()
{
    // Made without a parent, because the engine does not collect an object that has one.
    auto *page = new MailCorvaneLoginPageModel(identity_, launcher_);
    QQmlEngine::setObjectOwnership(page, QQmlEngine::JavaScriptOwnership);
    login_ = page;
    return page;
}

void MailPersonalCenterModel::signOut()
{
    // While the identity is busy the request is dropped, not queued.
    if (identity_ && !identity_->busy())
        runQuietly(identity_->signOut());
}

MailSettingsSyncPageModel *MailPersonalCenterModel::createSettingsSyncPage()
{
    // Covers an empty page factory too; calling an empty std::function would throw.
    if (!settingsSyncAvailable())
        return nullptr;
    MailSettingsSyncPageModel *page = settingsSyncPage_();
    if (page)
        QQmlEngine::setObjectOwnership(page, QQmlEngine::JavaScriptOwnership);
    return page;
}

} // namespace corvane
