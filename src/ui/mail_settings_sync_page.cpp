/*
 * Drives the settings-sync page: it reports the state of the sync, starts its operations and lists
 * the account hints of the remote document. Changes in the scope, the identity or the repository
 * all lead to rebuild(), which pairs the hints with the mail accounts on this device, fills the
 * row model and then tells the page to read its properties again. The methods that start work on
 * the sync test the same conditions the page can see, so a late click does nothing. Row numbers
 * refer to the rows of the latest rebuild.
 */
#include "ui/mail_settings_sync_page.h"

#include "application/local_mail_repository.h"
#include "core/quiet_task.h"
#include "identity/mail_settings_sync.h"
#include "identity/mail_settings_sync_scope.h"
#include "l10n/mail_date_format.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "platform/mail_ui_settings_scope.h"
#include "ui/mail_sync_contents_page.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace corvane {
namespace {

// Gives the untranslated source text; statusText() translates it at each read, so it follows the
// active language.
const char16_t *statusSource(MailSettingsSyncStatus status)
{
    switch (status) {
    case MailSettingsSyncStatus::off:
        return mailTextKey(u"同步已关闭");
    case MailSettingsSyncStatus::idle:
        return mailTextKey(u"尚未同步");
    case MailSettingsSyncStatus::syncing:
        return mailTextKey(u"正在同步");
    case MailSettingsSyncStatus::synced:
        return mailTextKey(u"已同步");
    case MailSettingsSyncStatus::waitingNetwork:
        return mailTextKey(u"等待网络");
    case MailSettingsSyncStatus::failed:
        // Leaves the switch so that a value outside the enum also ends in the failure text below.
        break;
    }
    return mailTextKey(u"同步失败，邮箱仍可正常使用。");
}

} // namespace

// Matches by mapping id alone, not by name or address. The result points into `accounts`, so it is
// valid only while that list lives unchanged; null means that this device has no such account.
const MailViewAccount *mailAccountOfHint(const MailAccountDisplayHint &hint, const QList<MailViewAccount> &accounts)
{
    for (const MailViewAccount &account : accounts)
        if (sameMappingId(account.mappingId, hint.localMappingId))
            return &account;
    return nullptr;
}

QString mailShownHintName(const MailAccountDisplayHint &hint, const QList<MailViewAccount> &accounts)
{
    const MailViewAccount *account = mailAccountOfHint(hint, accounts);
    // The local account's name stands in only where the hint has none of its own, that is an empty
    // or placeholder name. A hint without a local account keeps its name, even an empty one.
    if (account && (hint.displayName.isEmpty() || hint.displayName == QStringView(kPlaceholderDisplayName)))
        return account->displayName;
    return hint.displayName;
}

// --- The hint rows ---------------------------------------------------------------------------------

QVariant MailSyncHintListModel::data(const QModelIndex &index, int role) const
{
    // A null QVariant answers an index with no row behind it, such as one kept from a longer list.
    if (!index.isValid() || index.row() >= rows().size())
        return {};
    const MailSyncHintRow &row = rows()[index.row()];
    switch (role) {
    case MappingIdRole:
        return row.hint.localMappingId;
    case DisplayNameRole:
        return row.shownName;
    case DetailRole:
        return row.hint.providerType + QStringLiteral(" · ") + row.hint.maskedEmail;
    case InUseRole:
        return row.inUse;
    default:
        return {};
    }
}

QHash<int, QByteArray> MailSyncHintListModel::roleNames() const
{
    return {{MappingIdRole, "mappingId"}, {DisplayNameRole, "displayName"}, {DetailRole, "detail"}, {InUseRole, "inUse"}};
}

// --- The hint editor -------------------------------------------------------------------------------

MailHintEditorModel::MailHintEditorModel(MailSettingsSync &sync, MailAccountDisplayHint hint, QObject *parent)
    : QObject(parent), sync_(&sync), hint_(std::move(hint)), name_(hint_.displayName.left(kNameLimit)),
      sortOrder_(hint_.sortOrder)
{
}

void MailHintEditorModel::setName(const QString &name)
{
    // Cut before the comparison, so typing past the limit leaves the name as it was and raises no
    // signal.
    const QString limited = name.left(kNameLimit);
    if (limited == name_)
        return;
    name_ = limited;
    Q_EMIT changed();
}

void MailHintEditorModel::setSortOrder(int order)
{
    if (order == sortOrder_)
        return;
    sortOrder_ = order;
    Q_EMIT changed();
}

QVariantList MailHintEditorModel::orderChoices() const
{
    const auto choice = [](int order) {
        // Orders count from 0 but are shown from 1: order 0 is labelled "1", while the value keeps
        // the 0.
        return QVariantMap{{QStringLiteral("value"), order}, {QStringLiteral("label"), QString::number(order + 1)}};
    };
    QVariantList choices;
    // A position further down than the offered ones stays choosable, first.
    if (hint_.sortOrder > kLastOfferedOrder)
        choices.append(choice(hint_.sortOrder));
    for (int order = 0; order <= kLastOfferedOrder; ++order)
        choices.append(choice(order));
    return choices;
}

// False means that the name was refused and nothing was sent. True means only that the name
// passed, as the update runs on its own and its outcome is not reported here.
bool MailHintEditorModel::save()
{
    const QString name = name_.trimmed();
    // A name of white space alone is empty after trimming. Refusing "@" keeps a full mail address
    // from being saved as the display name.
    if (name.isEmpty() || name.contains(u'@'))
        return false;
    // Edits a copy, so the hint's other fields are sent unchanged and hint_ still gives
    // orderChoices() the original position.
    MailAccountDisplayHint edited = hint_;
    edited.displayName = name;
    edited.sortOrder = sortOrder_;
    // A refused edit shows nothing; the hint stays as the sync has it.
    if (sync_)
        runQuietly(sync_->updateAccountHint(std::move(edited)));
    return true;
}

// --- The page --------------------------------------------------------------------------------------

MailSettingsSyncPageModel::MailSettingsSyncPageModel(MailSettingsSyncScope &scope, LocalMailRepository &repository,
                                                     MailUiSettingsScope *settings, QObject *parent)
    : QObject(parent), scope_(&scope), repository_(repository), settings_(settings),
      hints_(new MailSyncHintListModel(this))
{
    connect(&scope, &MailSettingsSyncScope::changed, this, &MailSettingsSyncPageModel::rebuild);
    connect(&scope.sync().identity(), &MailCorvaneAccount::changed, this, &MailSettingsSyncPageModel::rebuild);
    connect(&repository, &LocalMailRepository::changed, this, &MailSettingsSyncPageModel::rebuild);
    // A new language alters texts but no row, so this only signals and skips the rebuild.
    connect(&MailLanguageScope::instance(), &MailLanguageScope::activeLanguageChanged, this,
            &MailSettingsSyncPageModel::changed);
    // Fills the rows for the first time; otherwise the list would stay empty until one of the
    // signals came.
    rebuild();
}

// Needs a scope: callers test scope_ first, directly or through a flag such as canOperate() that
// includes the test.
MailSettingsSync &MailSettingsSyncPageModel::sync() const
{
    return scope_->sync();
}

void MailSettingsSyncPageModel::rebuild()
{
    if (!scope_)
        return;
    QList<MailSyncHintRow> rows;
    // Without a remote document the rows stay empty, and setRows() below then clears what was
    // listed before.
    if (const auto &remote = sync().remote()) {
        // Fetched once and kept in a local list, because the account pointers looked up for each
        // hint point into it.
        const QList<MailViewAccount> accounts = repository_.accounts();
        for (const MailAccountDisplayHint &hint : remote->document.accounts())
            rows.append({hint, mailShownHintName(hint, accounts), mailAccountOfHint(hint, accounts) != nullptr});
    }
    // The rows are replaced before the signal, so a page that reacts to it already finds the new
    // ones.
    hints_->setRows(std::move(rows));
    Q_EMIT changed();
}

bool MailSettingsSyncPageModel::enabled() const
{
    return scope_ && sync().enabled();
}

bool MailSettingsSyncPageModel::switchEnabled() const
{
    // A sync that is on can be switched off even when it may not act at the moment; switching it
    // on requires mayAct().
    return scope_ && (sync().mayAct() || sync().enabled());
}

bool MailSettingsSyncPageModel::signedIn() const
{
    return scope_ && sync().identity().profile().has_value();
}

bool MailSettingsSyncPageModel::syncing() const
{
    return scope_ && sync().syncing();
}

QString MailSettingsSyncPageModel::statusText() const
{
    const auto status = scope_ ? sync().status() : MailSettingsSyncStatus::off;
    return mailText(QString::fromUtf16(statusSource(status)));
}

QString MailSettingsSyncPageModel::lastSyncText() const
{
    if (!scope_ || !sync().lastSync())
        return {};
    // The stored time is a count of milliseconds since the Unix epoch, so it is read as UTC and
    // not as local time.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(*sync().lastSync(), Qt::UTC);
    return mailText(QStringLiteral("上次同步时间")) + QStringLiteral(" · ")
           + mailMediumDateTime(at, MailLanguageScope::instance().activeLanguage());
}

bool MailSettingsSyncPageModel::canOperate() const
{
    return scope_ && sync().canOperate();
}

// Asks for mayAct() alone; this class does not also require that the sync is switched on.
bool MailSettingsSyncPageModel::deleteEnabled() const
{
    return scope_ && sync().mayAct();
}

bool MailSettingsSyncPageModel::reconnectAvailable() const
{
    return scope_ && scope_->canReconnect();
}

void MailSettingsSyncPageModel::setEnabled(bool on)
{
    // A switch that reports the state it already has, for instance after a redraw, starts no task.
    if (switchEnabled() && on != enabled())
        runQuietly(sync().setEnabled(on));
}

void MailSettingsSyncPageModel::synchronize()
{
    if (canOperate())
        runQuietly(sync().synchronize());
}

void MailSettingsSyncPageModel::deleteCloudData()
{
    if (deleteEnabled())
        runQuietly(sync().deleteCloudData());
}

void MailSettingsSyncPageModel::reconnect(int row)
{
    // A row in use already has its mail account on this device, so there is nothing to reconnect.
    // The bounds are tested before the row is read, as the list may have shrunk since the page
    // drew it.
    if (!reconnectAvailable() || row < 0 || row >= hints_->rows().size() || hints_->rows()[row].inUse)
        return;
    scope_->reconnect(hints_->rows()[row].hint);
}

MailHintEditorModel *MailSettingsSyncPageModel::editHint(int row)
{
    if (!canOperate() || row < 0 || row >= hints_->rows().size())
        return nullptr;
    // The editor gets its own copy of the hint, so a rebuild during editing does not change what
    // is being edited. It has no parent, which lets the engine collect it.
    auto *editor = new MailHintEditorModel(sync(), hints_->rows()[row].hint);
    QQmlEngine::setObjectOwnership(editor, QQmlEngine::JavaScriptOwnership);
    return editor;
}

MailSyncContentsPageModel *MailSettingsSyncPageModel::createContentsPage()
{
    // The contents page takes the settings by reference, so without them there is no page and the
    // caller gets null.
    if (!scope_ || !settings_)
        return nullptr;
    auto *page = new MailSyncContentsPageModel(*scope_, repository_, *settings_);
    QQmlEngine::setObjectOwnership(page, QQmlEngine::JavaScriptOwnership);
    return page;
}

} // namespace corvane
