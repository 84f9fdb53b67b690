#pragma once

#include "core/mail_view_records.h"
#include "ui/keyed_list_model.h"

#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace corvane {

// One entry of the account rail, top to bottom: the unified inbox, the "账户" section with one
// entry per account, add mailbox, the "文件夹" section with the folders, and settings.
struct MailRailEntry {
    QString kind; // "unified", "section", "account", "addAccount", "folder", "settings"
    QString id;   // account id, folder id, "accounts" or "folders" for the sections; empty for the others
    QString title;
    QString subtitle;
    QString icon;
    QString providerIcon;
    qint64 badge = 0;
    bool selected = false;
    bool pinned = false;
    // Inside the account sheet, choosing the entry closes the sheet (folders leave it open).
    bool closesSheet = false;

    QString key() const { return kind + QLatin1Char(':') + id; }
    friend bool operator==(const MailRailEntry &, const MailRailEntry &) = default;
};

// The folder entries for the pinned folders: first the pinned ones in their order, then the
// rest in table order; "archive" only when pinned. Titles are source texts.
QList<MailRailEntry> mailRailFolders(const QStringList &pinnedFolders);

// The account rail, shown beside the list in `triple` and inside the account sheet otherwise.
class MailAccountRailModel : public KeyedListModel<MailRailEntry> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The mail shell provides the account rail")

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        EntryIdRole,
        TitleRole,
        SubtitleRole,
        IconRole,
        ProviderIconRole,
        BadgeRole,
        SelectedRole,
        PinnedRole,
        HighlightedRole,
        ClosesSheetRole,
    };

    struct Actions {
        std::function<void(std::optional<QString>)> selectAccount;
        std::function<void(QString)> openFolder;
        std::function<void()> addAccount;
        std::function<void()> openSettings;
    };

    explicit MailAccountRailModel(Actions actions, QObject *parent = nullptr);

    // Rebuilds the entries in the current language.
    void show(const QList<MailViewAccount> &accounts, const std::optional<QString> &selectedAccount,
              const QStringList &pinnedFolders);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Runs the entry's action: an account or the unified inbox is selected, a folder opened,
    // add mailbox and settings open their pages. Sections do nothing.
    Q_INVOKABLE void choose(int row);

private:
    Actions actions_;
};

} // namespace corvane
