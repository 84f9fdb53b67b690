/*
 * Starts a browser launch for QML and turns a failure into a notice that clears itself. open()
 * runs the opened() coroutine without waiting for it; a failure sets failed_, from which notice()
 * makes its text when read.
 */
#include "ui/mail_account_website_opener.h"

#include "core/clock.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "core/quiet_task.h"
#include "web/account_website_launcher.h"

#include <QPointer>

namespace corvane {

namespace {
constexpr auto kNoticeDuration = std::chrono::seconds(4);
}

MailAccountWebsiteOpener::MailAccountWebsiteOpener(AccountWebsiteLauncher *launcher, QObject *parent)
    : QObject(parent), launcher_(launcher)
{
    // notice() translates on each read, so a change of language has to announce it again.
    connect(&MailLanguageScope::instance(), &MailLanguageScope::activeLanguageChanged, this,
            &MailAccountWebsiteOpener::noticeChanged);
}

MailAccountWebsiteOpener::~MailAccountWebsiteOpener() = default;

bool MailAccountWebsiteOpener::lightCoreAvailable() const
{
    return launcher_ && launcher_->lightCoreAvailable();
}

QString MailAccountWebsiteOpener::notice() const
{
    return failed_ ? mailText(QStringLiteral("无法打开所选浏览器，请选择另一浏览器重试。")) : QString();
}

void MailAccountWebsiteOpener::open(const QString &browser, bool registration, const QString &view)
{
    runQuietly([](QCoro::Task<bool> opening) -> QCoro::Task<void> { co_await std::move(opening); }(
        opened(browser, registration, view)));
}

QCoro::Task<bool> MailAccountWebsiteOpener::opened(QString browser, bool registration, QString view)
{
    if (!launcher_)
        co_return false;
    // The launch may outlast this object, so after the await only the guarded pointer is used; a
    // failure is still returned as false when the object is gone.
    QPointer<MailAccountWebsiteOpener> self(this);
    const QString address = launcher_->address(MailLanguageScope::instance().activeLanguage(), registration, view);
    bool failed = false;
    try {
        auto opening = launcher_->open(address, browser);
        co_await std::move(opening);
    } catch (...) {
        failed = true;
    }
    if (!self || !failed)
        co_return !failed;
    self->failed_ = true;
    Q_EMIT self->noticeChanged();
    // The callback looks at the pointer again, since the object can go within the four seconds.
    self->noticeTimer_ = Clock::system().schedule(kNoticeDuration, false, [self] {
        if (!self)
            return;
        self->failed_ = false;
        Q_EMIT self->noticeChanged();
    });
    co_return false;
}

} // namespace corvane
