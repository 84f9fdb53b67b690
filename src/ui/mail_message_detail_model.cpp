/*
 * Holds at most one message and derives the displayed values from it on each read; without a
 * message they are empty or false. show stores a new message and then runs updateTexts, which a
 * language change runs too because the unknown-sender name and the pending-body notice are
 * translated. Replies and star changes leave through the callbacks given at construction, and the
 * held message stays as it is until the next show.
 */
#include "ui/mail_message_detail_model.h"

#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"

#include <QTextBoundaryFinder>

namespace corvane {

MailMessageDetailModel::MailMessageDetailModel(Actions actions, QObject *parent)
    : QObject(parent), actions_(std::move(actions))
{
    connect(&MailLanguageScope::instance(), &MailLanguageScope::activeLanguageChanged, this,
            &MailMessageDetailModel::updateTexts);
}

void MailMessageDetailModel::updateTexts()
{
    // The blocks hold their own copy of the text, so they are refilled before textsChanged goes
    // out.
    bodyBlocks_.setText(bodyText());
    Q_EMIT textsChanged();
}

void MailMessageDetailModel::show(const std::optional<MailViewMessage> &message, const QString &accountAddress)
{
    if (message == message_ && accountAddress == accountAddress_)
        return;
    // Both fields are set before the first signal, so a handler never sees the new message with
    // the old address; bodyBlocks still has the previous text at that point.
    message_ = message;
    accountAddress_ = accountAddress;
    Q_EMIT messageChanged();
    updateTexts();
}

void MailMessageDetailModel::setLoadingBody(bool loading)
{
    if (loading == loadingBody_)
        return;
    loadingBody_ = loading;
    Q_EMIT loadingBodyChanged();
}

QString MailMessageDetailModel::messageId() const { return message_ ? message_->id : QString(); }

QString MailMessageDetailModel::route() const
{
    return message_ ? QStringLiteral("/mail/message/") + message_->id : QString();
}

QString MailMessageDetailModel::subject() const { return message_ ? message_->subject : QString(); }

QString MailMessageDetailModel::senderName() const
{
    if (!message_)
        return {};
    return message_->senderUnknown ? mailText(QStringLiteral("未知发件人")) : message_->senderLabel;
}

QString MailMessageDetailModel::senderAddress() const { return message_ ? message_->sender : QString(); }

QString MailMessageDetailModel::avatarText() const
{
    if (!message_)
        return {};
    const QString &label = message_->senderLabel;
    if (label.isEmpty())
        return QStringLiteral("?");
    // Cuts at a grapheme boundary: for "e" followed by a combining accent, end is 2 and both code
    // units are kept together.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, label);
    const qsizetype end = graphemes.toNextBoundary();
    return label.left(end > 0 ? end : label.size());
}

QString MailMessageDetailModel::timeLabel() const { return message_ ? message_->timeLabel : QString(); }

QString MailMessageDetailModel::bodyText() const
{
    if (!message_)
        return {};
    return message_->bodyPending ? mailText(QStringLiteral("正文尚未下载；打开邮件后按需获取。")) : message_->body;
}

bool MailMessageDetailModel::bodyPending() const { return message_ && message_->bodyPending; }
bool MailMessageDetailModel::hasAttachments() const { return message_ && message_->hasAttachments; }
bool MailMessageDetailModel::isStarred() const { return message_ && message_->isStarred; }

void MailMessageDetailModel::reply()
{
    if (message_ && actions_.reply)
        actions_.reply(*message_);
}

void MailMessageDetailModel::star()
{
    // The type sent is the opposite of the current star; isStarred itself does not change here.
    if (message_ && actions_.mutate)
        actions_.mutate(*message_, message_->isStarred ? MailMutationType::unstar : MailMutationType::star);
}

} // namespace corvane
