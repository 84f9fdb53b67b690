/*
 * Runs a search of the local repository for each new text and fills a message list that it owns.
 * Only setText() refills that list, and phase() is derived from its count and from whether there
 * was a query.
 */
#include "ui/mail_search_model.h"

#include "application/local_mail_repository.h"

namespace corvane {

MailSearchModel::MailSearchModel(LocalMailRepository &repository, MailUiSettingsScope *settings,
                                 std::function<void(const MailViewMessage &)> open, QObject *parent)
    : QObject(parent), repository_(repository),
      results_(new MailMessageListModel(repository, settings, {.select = std::move(open), .mutate = {}}, this))
{
}

QString MailSearchModel::searchQuery(const QString &text) { return text.trimmed(); }

QString MailSearchModel::phase() const
{
    if (!searched_)
        return QStringLiteral("start");
    return results_->count() > 0 ? QStringLiteral("results") : QStringLiteral("none");
}

void MailSearchModel::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    const QString query = searchQuery(text);
    // Text of white space alone is no query: the repository is not searched and the list is
    // emptied.
    searched_ = !query.isEmpty();
    results_->show(searched_ ? repository_.search(query) : QList<MailViewMessage>(), repository_.accounts(),
                   std::nullopt);
    // Comes after the list is filled, since phase() reads its count.
    Q_EMIT resultsChanged();
}

} // namespace corvane
