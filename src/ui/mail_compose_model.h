#pragma once

#include "core/clock.h"
#include "storage/local_mail_records.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace corvane {

class LocalMailRepository;
class MailUiSettingsScope;

// The compose page: a new message, a reply or a stored draft of one account. Every edit is saved
// as a local draft 600 ms after the last keystroke; sending saves once more and queues the draft,
// after which it may be taken back while the outbox's undo window is open. A failed save or
// queueing is shown as the notice and leaves the fields as they are.
class MailComposeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application state opens compose pages")
    Q_PROPERTY(QString accountId READ accountId CONSTANT)
    Q_PROPERTY(QString senderAddress READ senderAddress CONSTANT)
    Q_PROPERTY(QString draftId READ draftId CONSTANT)
    Q_PROPERTY(QString recipients READ recipients WRITE setRecipients NOTIFY fieldsChanged)
    Q_PROPERTY(QString subject READ subject WRITE setSubject NOTIFY fieldsChanged)
    Q_PROPERTY(QString body READ body WRITE setBody NOTIFY fieldsChanged)
    Q_PROPERTY(bool hasSchedule READ hasSchedule NOTIFY scheduleChanged)
    Q_PROPERTY(QDateTime scheduledTime READ scheduledTime NOTIFY scheduleChanged)
    Q_PROPERTY(QString scheduleLabel READ scheduleLabel NOTIFY scheduleChanged)
    Q_PROPERTY(QDate firstScheduleDate READ firstScheduleDate NOTIFY scheduleChanged)
    Q_PROPERTY(QDate lastScheduleDate READ lastScheduleDate NOTIFY scheduleChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool sent READ sent NOTIFY sentChanged)
    Q_PROPERTY(bool undoAvailable READ undoAvailable NOTIFY sentChanged)

public:
    // What the page starts from. With a draft id the stored draft is opened and the prefills are
    // not used; without one a new draft is started from the prefills (a reply gives both).
    struct Start {
        QString accountId;
        QString draftId;
        QString recipient;
        QString subject;
    };

    // The repository outlives the page. `clock` is the repository's clock, so that the autosave and notice timers and the outbox's
    // undo window are measured alike. Without a settings scope no signature is added.
    MailComposeModel(LocalMailRepository &repository, MailUiSettingsScope *settings, Start start,
                     Clock &clock = Clock::system(), QObject *parent = nullptr);
    // A page closed without `leave` still keeps its last edit.
    ~MailComposeModel() override;

    QString accountId() const { return accountId_; }
    QString senderAddress() const { return senderAddress_; }
    QString draftId() const { return draftId_; }
    QString recipients() const { return recipients_; }
    QString subject() const { return subject_; }
    QString body() const { return body_; }
    // Edits are ignored while the message is sent.
    void setRecipients(const QString &text);
    void setSubject(const QString &text);
    void setBody(const QString &text);

    bool hasSchedule() const { return scheduled_.has_value(); }
    QDateTime scheduledTime() const { return scheduled_.value_or(QDateTime()); }
    // "定时发送" without a time, else the time as year-month-day hours:minutes.
    QString scheduleLabel() const;
    // The range the date picker offers: today to 365 days from now.
    QDate firstScheduleDate() const;
    QDate lastScheduleDate() const;
    QString notice() const;
    bool sent() const { return sent_; }
    bool undoAvailable() const { return outboxItem_.has_value(); }
    // The outbox entry of the last send while it is held; empty otherwise.
    QString outboxItemId() const { return outboxItem_ ? outboxItem_->id : QString(); }

    // The pickers' choice: that local date at that hour and minute. Ignored while sent.
    Q_INVOKABLE void schedule(QDate date, int hour, int minute);
    // The date picker's days, counted from the first selectable date, and the time picker's start.
    Q_INVOKABLE int scheduleDayCount() const;
    Q_INVOKABLE QString scheduleDayLabel(int day) const;
    Q_INVOKABLE void scheduleOnDay(int day, int hour, int minute);
    Q_INVOKABLE int currentHour() const;
    Q_INVOKABLE int currentMinute() const;
    Q_INVOKABLE void send();
    Q_INVOKABLE void undo();
    // Saves what is left unsaved. False when that save failed: the failure is shown and the page
    // should stay; leaving again without further edits gives the edit up.
    Q_INVOKABLE bool leave();

    // "a@x.org; b@y.org,\n" → the trimmed, non-empty parts.
    static QStringList splitRecipients(const QString &text);

Q_SIGNALS:
    void fieldsChanged();
    void scheduleChanged();
    void noticeChanged();
    void sentChanged();

private:
    void edited();
    // Saves the fields as the draft's next revision; on failure shows it and returns none.
    std::optional<LocalDraft> save();
    bool anyFieldFilled() const;
    void showNotice(QStringView source);
    void showFailure(const std::exception_ptr &error);
    void setSent(bool sent);

    LocalMailRepository &repository_;
    Clock &clock_;
    QString accountId_;
    QString senderAddress_;
    QString draftId_;
    QString recipients_;
    QString subject_;
    QString body_;
    std::optional<QDateTime> scheduled_;
    std::optional<LocalOutboxItem> outboxItem_;
    // The notice as its untranslated source, so that it follows the language.
    QString notice_;
    bool failureShown_ = false;
    bool sent_ = false;
    bool left_ = false;
    bool leaveRefused_ = false;
    std::unique_ptr<ClockTimer> autosave_;
    std::unique_ptr<ClockTimer> noticeTimer_;
};

} // namespace corvane
