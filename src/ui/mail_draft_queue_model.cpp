/*
 * Lists one account's outbox entries followed by its drafts, and keeps the shown states in step
 * with the clock. rebuild() reads both lists anew, whenever the repository reports a change or a
 * time limit passes, and sets one timer for the next moment at which a shown state will differ.
 * Rows hold raw values; data() translates and formats them on reading. undo() and openDraft() act
 * on ids and leave the rows themselves to rebuild().
 */
#include "ui/mail_draft_queue_model.h"

#include "application/local_mail_repository.h"
#include "core/enum_names.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"

#include <chrono>

namespace corvane {

QStringView outboxLabel(OutboxState state)
{
    switch (state) {
    case OutboxState::waitingUndo:
        return mailTextKey(u"等待发送 · 撤回窗口");
    case OutboxState::waitingSchedule:
        return mailTextKey(u"等待计划时间");
    // An entry that is due but not yet being submitted reads the same as one waiting for the
    // device.
    case OutboxState::ready:
    case OutboxState::waitingDevice:
        return mailTextKey(u"等待设备恢复");
    case OutboxState::submitting:
        return mailTextKey(u"正在发送");
    case OutboxState::retryableFailed:
        return mailTextKey(u"网络失败 · 等待重试");
    case OutboxState::blockedAuth:
        return mailTextKey(u"登录失效");
    case OutboxState::submissionUnknown:
        return mailTextKey(u"结果不确定 · 请核对服务商");
    case OutboxState::permanentFailed:
        return mailTextKey(u"发送失败 · 未提交成功");
    case OutboxState::sent:
        return mailTextKey(u"已发送");
    }
    // Reached only by a value outside the enumerators above. Without a default case, compilers can
    // warn when a new state has no label.
    return {};
}

// Works out by the clock what a stored waitingUndo has become; other states pass unchanged. With
// undoUntil 12:00:10 and scheduledFor 12:30, the result is waitingUndo at 12:00:05,
// waitingSchedule from 12:00:10 and ready from 12:30.
OutboxState displayedOutboxState(const LocalOutboxItem &item, const QDateTime &now)
{
    if (item.state != OutboxState::waitingUndo || now < item.undoUntil)
        return item.state;
    return now < item.scheduledFor ? OutboxState::waitingSchedule : OutboxState::ready;
}

MailDraftQueueModel::MailDraftQueueModel(LocalMailRepository &repository, QString accountId, Clock &clock,
                                         QObject *parent)
    : KeyedListModel(parent), repository_(repository), accountId_(std::move(accountId)), clock_(clock)
{
    connect(&repository_, &LocalMailRepository::changed, this, &MailDraftQueueModel::rebuild);
    connect(&MailLanguageScope::instance(), &MailLanguageScope::activeLanguageChanged, this, [this] {
        // Just the roles that go through mailText(); the subject is among them because of its
        // placeholder for an empty one.
        rolesChanged({SectionTitleRole, SubjectRole, StateLabelRole});
        Q_EMIT noticeChanged();
    });
    rebuild();
}

MailDraftQueueModel::~MailDraftQueueModel() = default;

void MailDraftQueueModel::rebuild()
{
    // The old timer belongs to the old rows; if no limit lies ahead, none is left running.
    boundary_.reset();
    QList<LocalOutboxItem> queue;
    QList<LocalDraft> drafts;
    try {
        // If drafts() throws after queue() succeeded, the outbox rows are still shown, without
        // drafts; if queue() throws, both lists are empty.
        queue = repository_.queue(accountId_);
        drafts = repository_.drafts(accountId_);
    } catch (...) {
        showNotice(LocalMailRepository::failureLabel(std::current_exception()));
    }
    const QDateTime now = clock_.now();
    std::optional<QDateTime> next;
    // Keeps the earliest moment still ahead. In a queue with limits at 12:00:10 and 12:30, a
    // rebuild at 12:00:05 picks 12:00:10, the one that follows picks 12:30, and the next finds
    // none.
    const auto consider = [&](const QDateTime &moment) {
        if (now < moment && (!next || moment < *next))
            next = moment;
    };
    QList<MailDraftQueueRow> rows;
    rows.reserve(queue.size() + drafts.size());
    for (const LocalOutboxItem &item : queue) {
        if (item.state == OutboxState::waitingUndo) {
            consider(item.undoUntil);
            consider(item.scheduledFor);
        }
        // The displayed state and the undo flag use the same `now`, so a row cannot offer undo
        // while showing a later state.
        rows.append({true, item.id, item.draft.subject, displayedOutboxState(item, now), item.scheduledFor,
                     item.state == OutboxState::waitingUndo && now < item.undoUntil});
    }
    for (const LocalDraft &draft : drafts)
        rows.append({false, draft.id, draft.subject});
    // Both counts are taken before the rows are replaced, so that countsChanged is emitted only
    // when one of them differs.
    const int draftsBefore = draftCount();
    const int outboxBefore = outboxCount_;
    outboxCount_ = static_cast<int>(queue.size());
    replaceRows(std::move(rows));
    if (outboxCount_ != outboxBefore || draftCount() != draftsBefore)
        Q_EMIT countsChanged();
    if (next) {
        const auto delay = std::chrono::milliseconds(std::max<qint64>(now.msecsTo(*next), 0));
        // One shot is enough, since the rebuild it triggers sets the timer for the following
        // limit.
        boundary_ = clock_.schedule(delay, false, [this] { rebuild(); });
    }
}

QVariant MailDraftQueueModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const MailDraftQueueRow &row = rows().at(index.row());
    switch (role) {
    case IdRole:
        return row.id;
    case SectionRole:
        return row.outbox ? QStringLiteral("outbox") : QStringLiteral("drafts");
    case SectionTitleRole:
        return row.outbox ? mailText(QStringLiteral("发送队列")) : mailText(QStringLiteral("草稿"));
    case SubjectRole:
        return row.subject.isEmpty() ? mailText(QStringLiteral("无主题")) : row.subject;
    case StateRole:
        // Passed on without translation, unlike the label below. Drafts have no outbox state and
        // give an empty string, as they do for the scheduled time.
        return row.outbox ? enumName(row.state) : QString();
    case StateLabelRole:
        return row.outbox ? mailText(outboxLabel(row.state).toString()) : QString();
    case ScheduledForRole:
        // The stored time is converted to local time only here, for display.
        return row.outbox ? row.scheduledFor.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                          : QString();
    case CanUndoRole:
        return row.canUndo;
    default:
        return {};
    }
}

QHash<int, QByteArray> MailDraftQueueModel::roleNames() const
{
    return {
        {IdRole, "entryId"},       {SectionRole, "section"},       {SectionTitleRole, "sectionTitle"},
        {SubjectRole, "subject"},  {StateRole, "state"},           {StateLabelRole, "stateLabel"},
        {ScheduledForRole, "scheduledFor"}, {CanUndoRole, "canUndo"},
    };
}

QString MailDraftQueueModel::notice() const { return notice_.isEmpty() ? QString() : mailText(notice_); }

void MailDraftQueueModel::showNotice(QStringView source)
{
    notice_ = source.toString();
    Q_EMIT noticeChanged();
}

void MailDraftQueueModel::undo(const QString &outboxId)
{
    try {
        repository_.undo(accountId_, outboxId);
        showNotice(mailTextKey(u"已取消发送，可继续编辑。"));
    } catch (...) {
        showNotice(mailTextKey(u"撤回窗口已结束，请检查发送队列中的真实状态。"));
        // The entry may have moved on meanwhile; show where it is now.
        rebuild();
    }
}

// Opens nothing itself: the account id goes along so that the receiver can find the draft.
void MailDraftQueueModel::openDraft(const QString &draftId) { Q_EMIT draftOpenRequested(accountId_, draftId); }

} // namespace corvane
