#pragma once

#include "core/mail_view_records.h"
#include "ui/mail_message_body_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace corvane {

// One message as the detail pane or the message page shows it, or none (the pane's empty
// prompt). The pane's model follows the shell's displayed message; a page's model keeps the
// message it was opened with. The body is always plain text.
class MailMessageDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The mail shell provides message details")
    Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY messageChanged)
    Q_PROPERTY(QString messageId READ messageId NOTIFY messageChanged)
    Q_PROPERTY(QString route READ route NOTIFY messageChanged)
    Q_PROPERTY(QString subject READ subject NOTIFY messageChanged)
    Q_PROPERTY(QString senderName READ senderName NOTIFY textsChanged)
    Q_PROPERTY(QString senderAddress READ senderAddress NOTIFY messageChanged)
    Q_PROPERTY(QString avatarText READ avatarText NOTIFY messageChanged)
    Q_PROPERTY(QString accountAddress READ accountAddress NOTIFY messageChanged)
    Q_PROPERTY(QString timeLabel READ timeLabel NOTIFY messageChanged)
    Q_PROPERTY(QString bodyText READ bodyText NOTIFY textsChanged)
    Q_PROPERTY(MailMessageBodyModel *bodyBlocks READ bodyBlocks CONSTANT)
    Q_PROPERTY(bool bodyPending READ bodyPending NOTIFY messageChanged)
    Q_PROPERTY(bool loadingBody READ loadingBody NOTIFY loadingBodyChanged)
    Q_PROPERTY(bool hasAttachments READ hasAttachments NOTIFY messageChanged)
    Q_PROPERTY(bool isStarred READ isStarred NOTIFY messageChanged)
    Q_PROPERTY(bool canStar READ canStar CONSTANT)

public:
    struct Actions {
        std::function<void(const MailViewMessage &)> reply;
        // None: the star button is disabled.
        std::function<void(const MailViewMessage &, MailMutationType)> mutate;
    };

    explicit MailMessageDetailModel(Actions actions, QObject *parent = nullptr);

    // `accountAddress` is the address of the account the message belongs to.
    void show(const std::optional<MailViewMessage> &message, const QString &accountAddress);
    const std::optional<MailViewMessage> &message() const { return message_; }
    // The shell sets this while the shown message's body is being fetched.
    void setLoadingBody(bool loading);

    bool hasMessage() const { return message_.has_value(); }
    QString messageId() const;
    // "/mail/message/" and the id, the route of the message page.
    QString route() const;
    QString subject() const;
    // The sender's name, translated when the sender is unknown.
    QString senderName() const;
    QString senderAddress() const;
    // The first user-perceived character of the sender label, "?" when it is empty.
    QString avatarText() const;
    QString accountAddress() const { return accountAddress_; }
    QString timeLabel() const;
    // The body, or the translated not-downloaded notice while it is pending.
    QString bodyText() const;
    // The body text in blocks, for a view that lays out only what it shows.
    MailMessageBodyModel *bodyBlocks() { return &bodyBlocks_; }
    bool bodyPending() const;
    bool loadingBody() const { return loadingBody_; }
    bool hasAttachments() const;
    bool isStarred() const;
    bool canStar() const { return static_cast<bool>(actions_.mutate); }

    Q_INVOKABLE void reply();
    // Stars the message, or takes the star off when it has one.
    Q_INVOKABLE void star();

Q_SIGNALS:
    void messageChanged();
    void textsChanged();
    void loadingBodyChanged();

private:
    void updateTexts();

    Actions actions_;
    std::optional<MailViewMessage> message_;
    QString accountAddress_;
    bool loadingBody_ = false;
    MailMessageBodyModel bodyBlocks_;
};

} // namespace corvane
