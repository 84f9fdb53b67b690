#pragma once

#include "core/clock.h"
#include "storage/local_mail_records.h"
#include "ui/keyed_list_model.h"

#include <QtQml/qqmlregistration.h>

#include <memory>

namespace corvane {

class LocalMailRepository;

// The label of an outbox state, as its untranslated source text.
QStringView outboxLabel(OutboxState state);

// The state an outbox entry is shown in at `now`. An entry still waiting for its undo window
// after that window has closed cannot be taken back any more: it shows as waiting for its
// scheduled time, or as due when that time has come too. Only the display changes; the outbox
// moves the stored state when it runs the entry.
OutboxState displayedOutboxState(const LocalOutboxItem &item, const QDateTime &now);

// One entry of the draft queue page: an outbox entry or a local draft.
struct MailDraftQueueRow {
    bool outbox = false;
    QString id;
    QString subject;
    OutboxState state = OutboxState::waitingUndo;
    QDateTime scheduledFor;
    bool canUndo = false;

    QString key() const { return (outbox ? QStringLiteral("outbox:") : QStringLiteral("draft:")) + id; }
    friend bool operator==(const MailDraftQueueRow &, const MailDraftQueueRow &) = default;
};

// The draft queue page of one account: its outbox entries in the repository's order, then its
// local drafts. It follows the repository, and the clock for the moments an entry's undo window
// or scheduled time passes.
class MailDraftQueueModel : public KeyedListModel<MailDraftQueueRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application state opens the draft queue")
    Q_PROPERTY(QString accountId READ accountId CONSTANT)
    Q_PROPERTY(int outboxCount READ outboxCount NOTIFY countsChanged)
    Q_PROPERTY(int draftCount READ draftCount NOTIFY countsChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // "outbox" or "drafts".
        SectionRole,
        // The translated heading of the row's section.
        SectionTitleRole,
        // The subject, or the translated "no subject".
        SubjectRole,
        // The displayed state's name; empty for drafts.
        StateRole,
        StateLabelRole,
        // The scheduled time in local time, year-month-day hours:minutes:seconds.milliseconds.
        ScheduledForRole,
        CanUndoRole,
    };

    MailDraftQueueModel(LocalMailRepository &repository, QString accountId, Clock &clock = Clock::system(),
                        QObject *parent = nullptr);
    ~MailDraftQueueModel() override;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString accountId() const { return accountId_; }
    int outboxCount() const { return outboxCount_; }
    int draftCount() const { return rowCount() - outboxCount_; }
    QString notice() const;

    // Takes an outbox entry back into a draft while its undo window is open.
    Q_INVOKABLE void undo(const QString &outboxId);
    // A draft's tap: asks for the compose page with that draft.
    Q_INVOKABLE void openDraft(const QString &draftId);

Q_SIGNALS:
    void countsChanged();
    void noticeChanged();
    void draftOpenRequested(const QString &accountId, const QString &draftId);

private:
    void rebuild();
    void showNotice(QStringView source);

    LocalMailRepository &repository_;
    QString accountId_;
    Clock &clock_;
    int outboxCount_ = 0;
    QString notice_;
    // Fires when the next entry's undo window or scheduled time passes.
    std::unique_ptr<ClockTimer> boundary_;
};

} // namespace corvane
