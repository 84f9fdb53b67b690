/*
 * Keeps the fields of one message editable, saved and ready to send. A changed field runs through
 * edited(), which restarts the single autosave timer; the timer, send() and leave() share save(),
 * where an exception from the repository becomes a notice instead of reaching the caller. A
 * successful send stores the outbox item and sets sent_, which locks the fields and the schedule
 * until undo() clears both. The destructor makes a last save unless leave() has settled the page,
 * the message is sent or the fields are empty.
 */
#include "ui/mail_compose_model.h"

#include "application/local_mail_repository.h"
#include "core/mail_models.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "platform/mail_ui_settings_scope.h"

#include <QRegularExpression>

#include <algorithm>

namespace corvane {

namespace {

using namespace std::chrono_literals;

constexpr auto kAutosaveDelay = 600ms;
constexpr auto kQueuedNoticeDelay = 10s;

} // namespace

MailComposeModel::MailComposeModel(LocalMailRepository &repository, MailUiSettingsScope *settings, Start start,
                                   Clock &clock, QObject *parent)
    : QObject(parent), repository_(repository), clock_(clock), accountId_(std::move(start.accountId))
{
    // The notice and the schedule label are translated when read, so a new language needs only
    // these signals.
    connect(&MailLanguageScope::instance(), &MailLanguageScope::activeLanguageChanged, this, [this] {
        Q_EMIT noticeChanged();
        Q_EMIT scheduleChanged();
    });
    // An account id that matches no account leaves senderAddress_ empty.
    for (const MailViewAccount &account : repository_.accounts()) {
        if (account.id == accountId_)
            senderAddress_ = account.address;
    }
    if (!start.draftId.isEmpty()) {
        draftId_ = start.draftId;
        try {
            // The draft is looked up in the account's list; an id that is not there leaves the
            // fields blank, and later saves still use that id.
            for (const LocalDraft &draft : repository_.drafts(accountId_)) {
                if (draft.id == draftId_) {
                    recipients_ = draft.recipients.join(QStringLiteral(", "));
                    subject_ = draft.subject;
                    body_ = draft.body;
                }
            }
        } catch (...) {
            showFailure(std::current_exception());
        }
        // Returning here keeps the signature from being added to a stored draft, and opening one
        // starts no autosave.
        return;
    }
    draftId_ = newLocalId();
    recipients_ = start.recipient;
    subject_ = start.subject;
    const QString signature = settings ? settings->signatureTemplate() : QString();
    // A signature counts as filled text: the new draft is saved after 600 ms even if nothing is
    // typed. Prefills alone start no timer.
    if (!signature.isEmpty()) {
        body_ = QStringLiteral("\n\n") + signature;
        edited();
    }
}

MailComposeModel::~MailComposeModel()
{
    // The callback captures `this`, so the timer goes before anything else.
    autosave_.reset();
    if (left_ || sent_ || !anyFieldFilled())
        return;
    // Calls the repository directly, since save() would emit a notice from an object being
    // destroyed. Nothing may be thrown out of a destructor.
    try {
        repository_.saveDraft(accountId_, body_, draftId_, splitRecipients(recipients_), subject_);
    } catch (...) {
        // Nobody is left to be told; the last successful save stays.
    }
}

QStringList MailComposeModel::splitRecipients(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\r\\n]"));
    QStringList parts;
    for (const QString &part : text.split(separators)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    return parts;
}

void MailComposeModel::setRecipients(const QString &text)
{
    // Equal text stops here, so a control writing back the value it was just given causes neither
    // a signal nor a save.
    if (sent_ || text == recipients_)
        return;
    recipients_ = text;
    Q_EMIT fieldsChanged();
    edited();
}

void MailComposeModel::setSubject(const QString &text)
{
    if (sent_ || text == subject_)
        return;
    subject_ = text;
    Q_EMIT fieldsChanged();
    edited();
}

void MailComposeModel::setBody(const QString &text)
{
    if (sent_ || text == body_)
        return;
    body_ = text;
    Q_EMIT fieldsChanged();
    edited();
}

void MailComposeModel::edited()
{
    // New text means something new to lose, so the next failing leave() refuses again.
    leaveRefused_ = false;
    // Replacing the timer cancels the pending one: quick typing saves once, after the last key.
    autosave_ = clock_.schedule(kAutosaveDelay, false, [this] { save(); });
}

bool MailComposeModel::anyFieldFilled() const
{
    return !recipients_.isEmpty() || !subject_.isEmpty() || !body_.isEmpty();
}

std::optional<LocalDraft> MailComposeModel::save()
{
    try {
        LocalDraft saved = repository_.saveDraft(accountId_, body_, draftId_, splitRecipients(recipients_), subject_);
        // A save that works again takes back the failure shown before.
        if (failureShown_)
            showNotice(QStringView());
        return saved;
    } catch (...) {
        showFailure(std::current_exception());
        return std::nullopt;
    }
}

void MailComposeModel::showNotice(QStringView source)
{
    notice_ = source.toString();
    failureShown_ = false;
    Q_EMIT noticeChanged();
}

void MailComposeModel::showFailure(const std::exception_ptr &error)
{
    // showNotice() clears failureShown_, so the flag is set after it; in the other order save()
    // would never take the failure back.
    showNotice(LocalMailRepository::failureLabel(error));
    failureShown_ = true;
}

void MailComposeModel::setSent(bool sent)
{
    if (sent == sent_)
        return;
    sent_ = sent;
    Q_EMIT sentChanged();
}

QString MailComposeModel::notice() const { return notice_.isEmpty() ? QString() : mailText(notice_); }

QString MailComposeModel::scheduleLabel() const
{
    return scheduled_ ? scheduled_->toString(QStringLiteral("yyyy-MM-dd HH:mm")) : mailText(QStringLiteral("定时发送"));
}

QDate MailComposeModel::firstScheduleDate() const { return clock_.now().toLocalTime().date(); }

QDate MailComposeModel::lastScheduleDate() const { return clock_.now().toLocalTime().addDays(365).date(); }

void MailComposeModel::schedule(QDate date, int hour, int minute)
{
    const QTime time(hour, minute);
    // An hour of 24 or a minute of 60 gives an invalid QTime, and the earlier choice stays in
    // place.
    if (sent_ || !date.isValid() || !time.isValid())
        return;
    scheduled_ = QDateTime(date, time);
    Q_EMIT scheduleChanged();
}

int MailComposeModel::scheduleDayCount() const
{
    // Both ends count: 365 days apart makes 366 choices, from day 0, today, to day 365.
    return static_cast<int>(firstScheduleDate().daysTo(lastScheduleDate())) + 1;
}

QString MailComposeModel::scheduleDayLabel(int day) const
{
    return firstScheduleDate().addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
}

void MailComposeModel::scheduleOnDay(int day, int hour, int minute)
{
    if (day >= 0 && day < scheduleDayCount())
        schedule(firstScheduleDate().addDays(day), hour, minute);
}

int MailComposeModel::currentHour() const { return clock_.now().toLocalTime().time().hour(); }

int MailComposeModel::currentMinute() const { return clock_.now().toLocalTime().time().minute(); }

void MailComposeModel::send()
{
    if (sent_)
        return;
    if (recipients_.trimmed().isEmpty()) {
        showNotice(mailTextKey(u"请填写收件人。"));
        return;
    }
    const QStringList parts = splitRecipients(recipients_);
    if (!std::all_of(parts.begin(), parts.end(), isMailAddressShaped)) {
        showNotice(mailTextKey(u"收件人地址无效。"));
        return;
    }
    // save() stores the same fields now, so the pending autosave has nothing left to do. The draft
    // it returns is the one queued, so the outbox gets what was stored.
    autosave_.reset();
    const std::optional<LocalDraft> saved = save();
    if (!saved)
        return;
    try {
        outboxItem_ = repository_.enqueue(accountId_, *saved, scheduled_);
    } catch (...) {
        // The draft is already saved and sent_ is still false, so the fields stay editable and
        // send() can be repeated.
        showFailure(std::current_exception());
        return;
    }
    // outboxItem_ must be set by now: undoAvailable is announced through sentChanged and is read
    // when that signal goes out.
    setSent(true);
    showNotice(mailTextKey(u"邮件已准备发送 · 10 秒内可撤回"));
    // Each send has its own ten seconds; a notice timer of an earlier, undone send must not
    // overwrite this one's notice early.
    noticeTimer_ = clock_.schedule(kQueuedNoticeDelay, false, [this] {
        if (outboxItem_)
            showNotice(mailTextKey(u"已进入本地发送队列，实际状态见发送队列。"));
    });
}

void MailComposeModel::undo()
{
    if (!outboxItem_)
        return;
    try {
        repository_.undo(accountId_, outboxItem_->id);
    } catch (...) {
        // sent_ and outboxItem_ are left alone, so the fields stay locked.
        showNotice(mailTextKey(u"撤回窗口已结束，请检查发送队列中的真实状态。"));
        return;
    }
    noticeTimer_.reset();
    // Cleared before setSent(false), so that undoAvailable reads false when sentChanged is
    // emitted.
    outboxItem_.reset();
    // The draft is back in storage as it was sent, which is what the fields still show.
    setSent(false);
    showNotice(mailTextKey(u"已取消发送，可继续编辑。"));
}

bool MailComposeModel::leave()
{
    autosave_.reset();
    // The order matters: save() is tried only for an unsent message with some text. If it fails
    // twice without an edit between, the first call returns false and the second true.
    if (sent_ || !anyFieldFilled() || save()) {
        left_ = true;
        return true;
    }
    // The failure is on screen now; a second leave without new edits is the user's choice.
    if (leaveRefused_) {
        // left_ also keeps the destructor from trying the abandoned save again.
        left_ = true;
        return true;
    }
    leaveRefused_ = true;
    return false;
}

} // namespace corvane
