/*
 * Joins messages with their accounts into list rows and carries taps, swipes and pulls back out.
 * show builds the rows and hands them to the base class, and data serves their fields, translating
 * the unknown-sender text on each read. select and swipe look the message up by id and pass it to
 * a callback without touching the row. refresh starts a coroutine that may still be waiting on the
 * repository after the model is gone.
 */
#include "ui/mail_message_list_model.h"

#include "application/local_mail_repository.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "platform/mail_ui_settings_scope.h"
#include "core/quiet_task.h"

namespace corvane {

namespace {

const QString kDefaultAccountColor = QStringLiteral("#315F88");

} // namespace

MailMessageListModel::MailMessageListModel(LocalMailRepository &repository, MailUiSettingsScope *settings,
                                           Actions actions, QObject *parent)
    : KeyedListModel(parent), repository_(repository), settings_(settings), actions_(std::move(actions))
{
    if (settings)
        connect(settings, &MailUiSettingsScope::preferencesChanged, this, &MailMessageListModel::preferencesChanged);
    // The sender is the only role that data translates, so the other roles need no new read.
    connect(&MailLanguageScope::instance(), &MailLanguageScope::activeLanguageChanged, this,
            [this] { rolesChanged({SenderRole}); });
}

void MailMessageListModel::show(QList<MailViewMessage> visible, const QList<MailViewAccount> &accounts,
                                const std::optional<QString> &selectedId)
{
    // These pointers lead into `accounts` and are used only during this call; the rows copy the
    // name and colour instead of keeping a pointer.
    QHash<QString, const MailViewAccount *> byId;
    for (const MailViewAccount &account : accounts)
        byId.insert(account.id, &account);
    QList<MailListRowData> rows;
    rows.reserve(visible.size());
    for (MailViewMessage &message : visible) {
        // Null for a message whose account is not in the list; its row then gets an empty name and
        // the default colour.
        const MailViewAccount *account = byId.value(message.accountId);
        // Worked out before the message is moved into the row, since its id cannot be relied on
        // afterwards.
        const bool selected = selectedId && *selectedId == message.id;
        rows.append(MailListRowData{
            .message = std::move(message),
            .accountName = account ? account->displayName : QString(),
            .accountColor = account ? account->color : kDefaultAccountColor,
            .selected = selected,
        });
    }
    // The count is compared across the replacement: 20 rows giving way to 20 others send no
    // countChanged.
    const int before = count();
    replaceRows(std::move(rows));
    if (count() != before)
        Q_EMIT countChanged();
}

QVariant MailMessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const MailListRowData &row = rows().at(index.row());
    const MailViewMessage &message = row.message;
    switch (role) {
    case IdRole:
        return message.id;
    case SenderRole:
        return message.senderUnknown ? mailText(QStringLiteral("未知发件人")) : message.senderLabel;
    case SubjectRole:
        return message.subject;
    case PreviewRole:
        return message.preview;
    case TimeLabelRole:
        return message.timeLabel;
    case UnreadRole:
        return !message.isRead;
    case StarredRole:
        return message.isStarred;
    case HasAttachmentsRole:
        return message.hasAttachments;
    case AccountNameRole:
        return row.accountName;
    case AccountColorRole:
        return row.accountColor;
    case AccountColorIsDefaultRole:
        // Ignores case, so "#315f88" counts as the default too, as does the colour filled in for a
        // missing account.
        return row.accountColor.compare(kDefaultAccountColor, Qt::CaseInsensitive) == 0;
    case SelectedRole:
        return row.selected;
    case SwipeKeyRole:
        return QStringLiteral("swipe-") + message.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> MailMessageListModel::roleNames() const
{
    return {
        {IdRole, "messageId"},
        {SenderRole, "sender"},
        {SubjectRole, "subject"},
        {PreviewRole, "preview"},
        {TimeLabelRole, "timeLabel"},
        {UnreadRole, "unread"},
        {StarredRole, "starred"},
        {HasAttachmentsRole, "hasAttachments"},
        {AccountNameRole, "accountName"},
        {AccountColorRole, "accountColor"},
        {AccountColorIsDefaultRole, "accountColorIsDefault"},
        {SelectedRole, "selected"},
        {SwipeKeyRole, "swipeKey"},
    };
}

QString MailMessageListModel::swipeAction() const
{
    return settings_ ? settings_->swipeAction() : QStringLiteral("none");
}

int MailMessageListModel::rowPaddingTop() const
{
    // Compact rows get 8 above and 8 below; any other density, or no settings scope, gives 15
    // above and 16 below.
    return settings_ && settings_->listDensity() == QStringLiteral("compact") ? 8 : 15;
}

int MailMessageListModel::rowPaddingBottom() const
{
    return settings_ && settings_->listDensity() == QStringLiteral("compact") ? 8 : 16;
}

// The pointer leads into the current rows, so it must not be kept past the next replacement of
// them. Null when no row has the id, which makes a tap or swipe on a vanished row do nothing.
const MailViewMessage *MailMessageListModel::find(const QString &id) const
{
    for (const MailListRowData &row : rows()) {
        if (row.message.id == id)
            return &row.message;
    }
    return nullptr;
}

void MailMessageListModel::select(const QString &id)
{
    if (const MailViewMessage *message = find(id))
        actions_.select(*message);
}

void MailMessageListModel::swipe(const QString &id)
{
    const MailViewMessage *message = find(id);
    if (!message || !actions_.mutate)
        return;
    // Read at the time of the swipe, so a changed preference applies at once. Values other than
    // "archive" and "star", such as "none", send nothing.
    const QString action = swipeAction();
    if (action == QStringLiteral("archive"))
        actions_.mutate(*message, MailMutationType::archive);
    else if (action == QStringLiteral("star"))
        actions_.mutate(*message, message->isStarred ? MailMutationType::unstar : MailMutationType::star);
}

void MailMessageListModel::refresh()
{
    // A second pull while one is running would only wait for the same refresh.
    if (refreshing_)
        return;
    runQuietly(runRefresh());
}

QCoro::Task<void> MailMessageListModel::runRefresh()
{
    // The model can be destroyed while the coroutine is suspended. After the co_await, members may
    // only be touched once self has been found non-null.
    QPointer<MailMessageListModel> self(this);
    // Set before the first suspension, so a second refresh call already finds it true.
    refreshing_ = true;
    Q_EMIT refreshingChanged();
    // Holds the exception back so that refreshing_ is cleared after a failure as well as after a
    // success. It lives in the coroutine's frame, so it can be rethrown even when the model no
    // longer exists.
    std::exception_ptr failure;
    try {
        auto refreshing = repository_.refresh(false);
        co_await std::move(refreshing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        refreshing_ = false;
        Q_EMIT refreshingChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace corvane
