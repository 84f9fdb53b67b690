/*
 * Offers the default sender and the pinned folders for choosing and writes a choice back through
 * the settings scope. Reads combine three sources: account hints from the synchronised remote
 * document, the repository's accounts for naming them, and the current preferences. The model
 * keeps no copy of its own; a change in a source is passed on as the one changed signal, upon
 * which the view reads the properties again. The two scopes are held weakly, so once they are gone
 * reads give empty results and writes do nothing.
 */
#include "ui/mail_sync_contents_page.h"

#include "application/local_mail_repository.h"
#include "identity/mail_settings_sync.h"
#include "identity/mail_settings_sync_scope.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "platform/mail_ui_settings_scope.h"
#include "ui/mail_settings_sync_page.h"

#include <QVariantMap>

namespace corvane {
namespace {

struct Folder {
    const char16_t *id;
    const char16_t *label;
};

// The order here is the order of the choices shown, and the ids double as the list of folders
// setPinned accepts.
const Folder kFolders[] = {{u"inbox", mailTextKey(u"收件箱")},
                           {u"drafts", mailTextKey(u"草稿")},
                           {u"sent", mailTextKey(u"已发送")},
                           {u"archive", mailTextKey(u"归档")}};

QVariantMap choice(const QString &value, const QString &label)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("label"), label}};
}

} // namespace

MailSyncContentsPageModel::MailSyncContentsPageModel(MailSettingsSyncScope &scope, LocalMailRepository &repository,
                                                     MailUiSettingsScope &settings, QObject *parent)
    : QObject(parent), scope_(&scope), repository_(repository), settings_(&settings)
{
    // A language switch counts as a change too, because the sender labels are translated when they
    // are built.
    connect(&scope, &MailSettingsSyncScope::changed, this, &MailSyncContentsPageModel::changed);
    connect(&repository, &LocalMailRepository::changed, this, &MailSyncContentsPageModel::changed);
    connect(&settings, &MailUiSettingsScope::preferencesChanged, this, &MailSyncContentsPageModel::changed);
    connect(&MailLanguageScope::instance(), &MailLanguageScope::activeLanguageChanged, this,
            &MailSyncContentsPageModel::changed);
}

QString MailSyncContentsPageModel::defaultSender() const
{
    return settings_ ? settings_->defaultSenderAccount() : QString();
}

QVariantList MailSyncContentsPageModel::senderChoices() const
{
    QList<MailAccountDisplayHint> hints;
    // Without a remote document the hints stay empty, leaving the automatic choice and perhaps the
    // current sender.
    if (scope_ && scope_->sync().remote())
        hints = scope_->sync().remote()->document.accounts();
    const QString current = defaultSender();
    QVariantList choices{choice(QString(), mailText(QStringLiteral("自动选择")))};
    const bool known = std::any_of(hints.begin(), hints.end(),
                                   [&](const MailAccountDisplayHint &hint) { return sameMappingId(hint.localMappingId, current); });
    // A saved sender that no hint matches still gets an entry, so the current value has a label.
    // With "a" saved and hints for "b" and "c", the list is automatic, "a" to be reconnected, "b",
    // "c".
    if (!current.isEmpty() && !known)
        choices.append(choice(current, mailText(QStringLiteral("邮箱需要重新连接"))));
    const QList<MailViewAccount> accounts = hints.isEmpty() ? QList<MailViewAccount>() : repository_.accounts();
    for (const MailAccountDisplayHint &hint : hints)
        choices.append(
            choice(hint.localMappingId, mailShownHintName(hint, accounts) + QStringLiteral(" · ") + hint.maskedEmail));
    return choices;
}

QVariantList MailSyncContentsPageModel::folderChoices() const
{
    QVariantList choices;
    for (const Folder &folder : kFolders)
        choices.append(choice(QString::fromUtf16(folder.id), QString::fromUtf16(folder.label)));
    return choices;
}

QStringList MailSyncContentsPageModel::pinnedFolders() const
{
    return settings_ ? settings_->pinnedFolders() : QStringList();
}

void MailSyncContentsPageModel::chooseDefaultSender(const QString &mappingId)
{
    // Choosing the current sender again saves nothing; an empty id returns to the automatic
    // choice.
    if (settings_ && mappingId != defaultSender())
        settings_->change({{QStringLiteral("defaultSenderAccount"), mappingId}});
}

void MailSyncContentsPageModel::setPinned(const QString &folder, bool pinned)
{
    const bool known = std::any_of(std::begin(kFolders), std::end(kFolders),
                                   [&](const Folder &choice) { return folder == QString::fromUtf16(choice.id); });
    if (!settings_ || !known)
        return;
    QStringList folders = pinnedFolders();
    // A folder already in the wanted state is left alone, which avoids a needless save and a
    // duplicate entry. Pinning "drafts" onto "sent", "inbox" gives "sent", "inbox", "drafts": the
    // order is that of ticking, not of the table.
    if (pinned == folders.contains(folder))
        return;
    if (pinned)
        folders.append(folder);
    else
        folders.removeAll(folder);
    settings_->change({{QStringLiteral("pinnedFolders"), folders}});
}

} // namespace corvane
