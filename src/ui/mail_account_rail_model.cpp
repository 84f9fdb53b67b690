/*
 * Builds the rows of the account rail and turns a chosen row into an action. `show` makes the
 * whole list anew from the accounts, the selection and the pinned folders, and `replaceRows` works
 * out what the views need to hear. Texts are translated while the rows are built, so another
 * language appears only after `show` runs again. `choose` maps the kind of a row to one of the
 * callbacks given at construction.
 */
#include "ui/mail_account_rail_model.h"

#include "l10n/mail_strings.h"
#include "providers/mail_provider_registry.h"

#include <algorithm>

namespace corvane {

namespace {

struct Folder {
    const char16_t *id;
    const char16_t *title;
    const char16_t *icon;
};

// The order here is the order of the unpinned folders in the rail.
constexpr Folder kFolders[] = {
    {u"inbox", mailTextKey(u"收件箱"), u"inbox"},
    {u"drafts", mailTextKey(u"草稿"), u"noteEdit"},
    {u"sent", mailTextKey(u"已发送"), u"send"},
    {u"archive", mailTextKey(u"归档"), u"archive"},
};

// `closesSheet` keeps its default of false here, unlike in `plainEntry`, and the pin takes the
// place of the folder's own icon.
MailRailEntry folderEntry(const Folder &folder, bool pinned)
{
    return MailRailEntry{
        .kind = QStringLiteral("folder"),
        .id = QString::fromUtf16(folder.id),
        .title = QString::fromUtf16(folder.title),
        .icon = pinned ? QStringLiteral("pin") : QString::fromUtf16(folder.icon),
        .pinned = pinned,
    };
}

MailRailEntry plainEntry(const QString &kind, const QString &title, const QString &icon, const QString &id = {})
{
    return MailRailEntry{.kind = kind, .id = id, .title = title, .icon = icon, .closesSheet = kind != u"section"};
}

} // namespace

QList<MailRailEntry> mailRailFolders(const QStringList &pinnedFolders)
{
    QList<MailRailEntry> entries;
    // This matters in the second loop, where an unpinned archive would otherwise be added with the
    // rest.
    const auto inTable = [&](const Folder &folder) {
        return QStringView(folder.id) != u"archive" || pinnedFolders.contains(QStringLiteral("archive"));
    };
    // The outer loop runs over the pins so that their order wins over the table's. A pin that
    // matches no folder adds nothing, and `taken` drops a repeated one, which keeps the row keys
    // unique. Pins of archive, sent, archive give archive and sent here, then inbox and drafts
    // below.
    for (const QString &pinned : pinnedFolders) {
        for (const Folder &folder : kFolders) {
            const bool taken = std::any_of(entries.cbegin(), entries.cend(),
                                           [&](const MailRailEntry &entry) { return entry.id == pinned; });
            if (pinned == QStringView(folder.id) && inTable(folder) && !taken)
                entries.append(folderEntry(folder, true));
        }
    }
    for (const Folder &folder : kFolders) {
        if (!pinnedFolders.contains(QString::fromUtf16(folder.id)) && inTable(folder))
            entries.append(folderEntry(folder, false));
    }
    return entries;
}

MailAccountRailModel::MailAccountRailModel(Actions actions, QObject *parent)
    : KeyedListModel(parent), actions_(std::move(actions))
{
}

void MailAccountRailModel::show(const QList<MailViewAccount> &accounts, const std::optional<QString> &selectedAccount,
                                const QStringList &pinnedFolders)
{
    QList<MailRailEntry> entries;
    MailRailEntry unified = plainEntry(QStringLiteral("unified"), mailText(QStringLiteral("统一收件箱")), QStringLiteral("allInboxes"));
    unified.selected = !selectedAccount;
    entries.append(unified);
    // The ids keep the keys of the two section rows apart, `section:accounts` and
    // `section:folders`. With equal keys `replaceRows` would reset the model on every call.
    entries.append(plainEntry(QStringLiteral("section"), mailText(QStringLiteral("账户")), QString(), QStringLiteral("accounts")));
    for (const MailViewAccount &account : accounts) {
        const MailProviderDefinition *provider = MailProviderRegistry::byId(account.providerId);
        const QString providerName = provider ? mailText(provider->name) : mailText(QStringLiteral("其他邮箱"));
        // An empty selection equals no account id, so no account is marked while the unified inbox
        // is. An unknown unread count becomes 0.
        entries.append(MailRailEntry{
            .kind = QStringLiteral("account"),
            .id = account.id,
            .title = account.displayName,
            .subtitle = providerName + QStringLiteral(" · ") + mailText(account.status),
            // "imap" is left only where no known provider serves the address.
            .providerIcon = provider && account.providerId != u"imap" ? provider->id : QStringLiteral("other"),
            .badge = account.unreadCount.value_or(0),
            .selected = selectedAccount == account.id,
            .closesSheet = true,
        });
    }
    entries.append(plainEntry(QStringLiteral("addAccount"), mailText(QStringLiteral("添加邮箱")), QStringLiteral("plus")));
    entries.append(plainEntry(QStringLiteral("section"), mailText(QStringLiteral("文件夹")), QString(), QStringLiteral("folders")));
    // Taken as a copy so that the title can be translated in place; the key uses only kind and id
    // and so does not depend on the language.
    for (MailRailEntry folder : mailRailFolders(pinnedFolders)) {
        folder.title = mailText(folder.title);
        entries.append(folder);
    }
    entries.append(plainEntry(QStringLiteral("settings"), mailText(QStringLiteral("设置")), QStringLiteral("tune")));
    // Selecting another account keeps the keys in order, so only rows whose values differ are
    // announced. Pinning sent moves it ahead of inbox and drafts, which breaks the order of the
    // kept rows and resets the model.
    replaceRows(std::move(entries));
}

QVariant MailAccountRailModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const MailRailEntry &entry = rows().at(index.row());
    switch (role) {
    case KindRole:
        return entry.kind;
    case EntryIdRole:
        return entry.id;
    case TitleRole:
        return entry.title;
    case SubtitleRole:
        return entry.subtitle;
    case IconRole:
        return entry.icon;
    case ProviderIconRole:
        return entry.providerIcon;
    case BadgeRole:
        return entry.badge;
    case SelectedRole:
        return entry.selected;
    case PinnedRole:
        return entry.pinned;
    case HighlightedRole:
        // The inbox folder is always drawn highlighted.
        return entry.kind == u"folder" && entry.id == u"inbox";
    case ClosesSheetRole:
        return entry.closesSheet;
    default:
        return {};
    }
}

QHash<int, QByteArray> MailAccountRailModel::roleNames() const
{
    return {
        {KindRole, "kind"},         {EntryIdRole, "entryId"},   {TitleRole, "title"},
        {SubtitleRole, "subtitle"}, {IconRole, "icon"},         {ProviderIconRole, "providerIcon"},
        {BadgeRole, "badge"},       {SelectedRole, "selected"}, {PinnedRole, "pinned"},
        {HighlightedRole, "highlighted"}, {ClosesSheetRole, "closesSheet"},
    };
}

void MailAccountRailModel::choose(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    // Copied so that the entry stays whole if an action leads back to `show`, which replaces the
    // rows. The callback for the chosen kind must be set, since calling an empty std::function
    // throws.
    const MailRailEntry entry = rows().at(row);
    if (entry.kind == u"unified")
        actions_.selectAccount(std::nullopt);
    else if (entry.kind == u"account")
        actions_.selectAccount(entry.id);
    else if (entry.kind == u"folder")
        actions_.openFolder(entry.id);
    else if (entry.kind == u"addAccount")
        actions_.addAccount();
    else if (entry.kind == u"settings")
        actions_.openSettings();
}

} // namespace corvane
