/*
 * Drives the mail home screen, turning window size, stored preferences and user commands into pane
 * geometry, pane contents, repository calls and page requests. Two methods do most of the work:
 * rearrange() recomputes the pane layout, and rebuild() refills the list, rail and detail models
 * from the repository. Commands change the selection or view fields and then call one of them,
 * while repository, preference and language changes arrive through connections made in the
 * constructor. Slow work runs in coroutines that check through a QPointer that the shell still
 * exists before touching it again. Page models are created as children of the shell, passed out by
 * signal or return value, and released through closePage().
 */
#include "ui/mail_shell_model.h"

#include "application/local_mail_repository.h"
#include "identity/mail_light_sync.h"
#include "l10n/mail_language_scope.h"
#include "l10n/mail_strings.h"
#include "platform/mail_ui_settings_scope.h"
#include "ui/mail_account_rail_model.h"
#include "ui/mail_message_detail_model.h"
#include "ui/mail_message_list_model.h"
#include "core/quiet_task.h"

#include <algorithm>

namespace corvane {

namespace {

// Returns a copy of the first message with the id, so the result stays usable after the searched
// list is gone.
std::optional<MailViewMessage> findMessage(const QList<MailViewMessage> &messages, const QString &id)
{
    for (const MailViewMessage &message : messages) {
        if (message.id == id)
            return message;
    }
    return std::nullopt;
}

} // namespace

// The three pane models must exist before rearrange() and rebuild() run at the end, because
// rebuild() calls into all of them without null checks.
MailShellModel::MailShellModel(LocalMailRepository &repository, MailUiSettingsScope *settings, Options options,
                               QObject *parent)
    : QObject(parent), repository_(repository), settings_(settings), options_(std::move(options)),
      appearance_(options_.appearance)
{
    const auto mutate = [this](const MailViewMessage &message, MailMutationType type) { this->mutate(message, type); };
    list_ = new MailMessageListModel(
        repository, settings,
        {.select = [this](const MailViewMessage &message) { selectMessage(message.id); }, .mutate = mutate}, this);
    rail_ = new MailAccountRailModel(
        {
            .selectAccount = [this](std::optional<QString> id) { selectAccount(id); },
            .openFolder = [this](QString folder) { openFolder(folder); },
            .addAccount = [this] { openAddAccount(); },
            .openSettings = [this] { openSettings(); },
        },
        this);
    detail_ = new MailMessageDetailModel(
        {.reply = [this](const MailViewMessage &message) { reply(message); }, .mutate = mutate}, this);

    takePanePreferences();
    if (settings) {
        connect(settings, &MailUiSettingsScope::preferencesChanged, this, [this] {
            // The widths are taken first because rearrange() works from the fields, not from the
            // preferences. The explicit rebuild is needed for the pinned folders, since
            // rearrange() rebuilds only when the single-pane form is entered or left.
            takePanePreferences();
            rearrange();
            rebuild();
        });
    }
    connect(&repository, &LocalMailRepository::changed, this, &MailShellModel::rebuild);
    connect(&MailLanguageScope::instance(), &MailLanguageScope::activeLanguageChanged, this, [this] {
        rebuild();
        Q_EMIT contentChanged();
    });
    rearrange();
    rebuild();
}

MailShellModel::~MailShellModel() = default;

const MailUiPreferences &MailShellModel::preferences() const
{
    // settings_ is a QPointer, so the defaults also apply once a scope that was passed in has been
    // destroyed.
    return settings_ ? settings_->preferences() : MailUiPreferences::defaults();
}

void MailShellModel::takePanePreferences()
{
    const MailUiPreferences &current = preferences();
    // These fields are the working copies that drags and toggles change. What is actually
    // displayed is in arrangement_, which may differ when the window is narrow.
    sidebarWidth_ = current.sidebarWidth;
    listWidth_ = current.listWidth;
    sidebarVisible_ = current.sidebarVisible;
    listVisible_ = current.listVisible;
}

// --- Arrangement ------------------------------------------------------------------------------

void MailShellModel::setAvailableSize(double width, double height)
{
    size_ = QSizeF(width, height);
    rearrange();
}

void MailShellModel::rearrange()
{
    // Kept to detect a move into or out of the single-pane form. A change between two wide forms
    // emits arrangementChanged but does not rebuild the rows.
    const MailPaneLayout before = layout_;
    layout_ = MailBreakpoints::layoutFor(size_, preferences().layoutMode);
    arrangement_ = MailPaneArrangement::arrange(layout_, size_.width(), sidebarWidth_, listWidth_, sidebarVisible_,
                                                listVisible_);
    Q_EMIT arrangementChanged();
    // Rows are drawn selected only in the wide forms.
    if ((before == MailPaneLayout::single) != (layout_ == MailPaneLayout::single))
        rebuild();
}

void MailShellModel::dragSidebarHandle(double delta)
{
    // The delta is added to the stored width, and the result is kept within the fixed limits
    // before the panes are arranged again.
    sidebarWidth_ = std::clamp(sidebarWidth_ + delta, MailPaneArrangement::kMinSidebar, MailPaneArrangement::kMaxSidebar);
    rearrange();
}

void MailShellModel::dragListHandle(double delta)
{
    // The upper limit comes from the previous arrangement. std::clamp is undefined when its upper
    // bound is below its lower one, so the bound is raised to the minimum: if the minimum were 300
    // and the largest width 250, the list would stay at 300.
    listWidth_ = std::clamp(listWidth_ + delta, MailPaneArrangement::kMinList,
                            std::max(MailPaneArrangement::kMinList, arrangement_.largestListWidth));
    rearrange();
}

// Drag movements change only the fields and the arrangement; saving waits for the end of the drag,
// so a single drag does not cause a store update per movement.
void MailShellModel::endHandleDrag() { saveWindowChrome(); }

void MailShellModel::toggleSidebar()
{
    sidebarVisible_ = !sidebarVisible_;
    rearrange();
    saveWindowChrome();
}

void MailShellModel::toggleList()
{
    listVisible_ = !listVisible_;
    rearrange();
    saveWindowChrome();
}

// Writes both widths, both visibility flags, the theme and the language together, whichever of
// them changed. A caller that adds a new stored field here must make sure its member is current on
// each of these calls.
void MailShellModel::saveWindowChrome(std::optional<MailAppearance> appearanceOverride)
{
    if (!settings_)
        return;
    // Applied to the latest stored record behind any save still running, so that quick toggles
    // are all stored, in order.
    MailUiPreferencesChange change;
    change.sidebarWidth = sidebarWidth_;
    change.listWidth = listWidth_;
    change.sidebarVisible = sidebarVisible_;
    change.listVisible = listVisible_;
    change.theme = enumName(appearanceOverride.value_or(appearance_));
    change.language = MailLanguageScope::instance().language();
    runQuietly(settings_->store().update(change));
}

// --- Content ----------------------------------------------------------------------------------

void MailShellModel::rebuild()
{
    // The order matters: addressOf() and title() read accounts_, and displayedMessage() reads the
    // rows that list_->show() has just replaced. Asking for the displayed message before filling
    // the list would answer from the old rows.
    accounts_ = repository_.accounts();
    unreadCount_ = repository_.inboxUnreadCount(selectedAccount_);
    list_->show(visibleMessages(repository_.messages(), selectedAccount_, primary_, quick_), accounts_,
                compact() ? std::nullopt : selectedMessage_);
    rail_->show(accounts_, selectedAccount_, preferences().pinnedFolders);
    const std::optional<MailViewMessage> shown = displayedMessage();
    detail_->show(shown, shown ? addressOf(shown->accountId) : QString());
    // The loading mark needs both a pending body and a load started for this very message, so a
    // message shown merely as the fallback first row does not appear to be loading.
    detail_->setLoadingBody(shown && shown->bodyPending && paneLoadingId_ == shown->id);
    Q_EMIT contentChanged();
}

QString MailShellModel::addressOf(const QString &accountId) const
{
    for (const MailViewAccount &account : accounts_) {
        if (account.id == accountId)
            return account.address;
    }
    return QString();
}

// Searches the rows of the list model, so a message that the current account or view filters out
// is not found even if the repository holds it.
std::optional<MailViewMessage> MailShellModel::visibleMessage(const QString &id) const
{
    for (const MailListRowData &row : list_->rows()) {
        if (row.message.id == id)
            return row.message;
    }
    return std::nullopt;
}

// Falls back to the first row without changing selectedMessage_. For example, the initial
// selection "welcome" stays recorded when no row has that id, while the detail pane shows the
// first message.
std::optional<MailViewMessage> MailShellModel::displayedMessage() const
{
    if (selectedMessage_) {
        if (auto selected = visibleMessage(*selectedMessage_))
            return selected;
    }
    if (list_->rows().isEmpty())
        return std::nullopt;
    return list_->rows().first().message;
}

// No selected account means the unified inbox. An id that is no longer among the accounts gives an
// empty title. The display name is copied because remove() edits the string in place.
QString MailShellModel::title() const
{
    if (!selectedAccount_)
        return mailText(QStringLiteral("统一收件箱"));
    for (const MailViewAccount &account : accounts_) {
        if (account.id == *selectedAccount_)
            return QString(account.displayName).remove(QStringLiteral(" · 示例"));
    }
    return QString();
}

QString MailShellModel::listStatus() const
{
    const std::optional<QString> status = repository_.status();
    return status ? mailText(*status) : mailText(QStringLiteral("直接连接服务商 · 本地加密缓存"));
}

QString MailShellModel::moreStatus() const
{
    const std::optional<QString> status = repository_.status();
    return status ? mailText(*status) : mailText(QStringLiteral("本地优先 · 添加邮箱开始"));
}

QString MailShellModel::unreadLabel() const
{
    const QString label = mailText(QStringLiteral("未读"));
    // The optional is tested, not the number: a count of 0 still gives the label followed by " 0",
    // while an absent count gives the label alone.
    return unreadCount_ ? label + QLatin1Char(' ') + QString::number(*unreadCount_) : label;
}

bool MailShellModel::busy() const { return repository_.busy(); }

// --- Selection --------------------------------------------------------------------------------

void MailShellModel::selectFirstVisible()
{
    // Filters the repository's messages directly because the list model still holds the rows of
    // the previous account or view until rebuild() runs below.
    const QList<MailViewMessage> visible = visibleMessages(repository_.messages(), selectedAccount_, primary_, quick_);
    selectedMessage_ = visible.isEmpty() ? std::nullopt : std::optional<QString>(visible.first().id);
    Q_EMIT selectionChanged();
    rebuild();
}

void MailShellModel::selectAccount(const QString &accountId)
{
    selectAccount(accountId.isEmpty() ? std::nullopt : std::optional<QString>(accountId));
}

void MailShellModel::selectAccount(const std::optional<QString> &accountId)
{
    selectedAccount_ = accountId;
    selectFirstVisible();
}

void MailShellModel::selectPrimary(const QString &view)
{
    // An unknown name returns before anything is assigned, so the current view and the selected
    // message both stay as they were.
    const auto chosen = enumFromName<MailPrimaryView>(view);
    if (!chosen)
        return;
    primary_ = *chosen;
    selectFirstVisible();
}

void MailShellModel::selectQuick(const QString &view)
{
    const auto chosen = enumFromName<MailQuickView>(view);
    if (!chosen)
        return;
    quick_ = *chosen;
    selectFirstVisible();
}

void MailShellModel::selectMessage(const QString &messageId)
{
    // The message is held by value, since the rebuild below replaces the list's rows and it is
    // still needed afterwards to open the page or load the body.
    const std::optional<MailViewMessage> message = visibleMessage(messageId);
    if (!message)
        return;
    selectedMessage_ = message->id;
    Q_EMIT selectionChanged();
    rebuild();
    if (layout_ == MailPaneLayout::single)
        openMessagePage(*message);
    else
        loadBodyInPane(*message);
}

void MailShellModel::loadBodyInPane(const MailViewMessage &message)
{
    // Records the latest load, replacing any earlier one. It is set before the task starts because
    // the task compares against it when it finishes.
    paneLoadingId_ = message.id;
    detail_->setLoadingBody(message.bodyPending && displayedMessage() && displayedMessage()->id == message.id);
    runQuietly(runPaneBodyLoad(message));
}

QCoro::Task<void> MailShellModel::runPaneBodyLoad(MailViewMessage message)
{
    // The shell may be destroyed while the load is suspended. The message is a by-value parameter
    // so that it lives in the coroutine frame rather than referring to a caller's object.
    QPointer<MailShellModel> self(this);
    // loadBody reports its own failures through the repository's status.
    auto loading = repository_.loadBody(message);
    co_await std::move(loading);
    // If message A is chosen and then B before A has loaded, paneLoadingId_ holds B when A
    // finishes, and A must leave B's loading mark alone.
    if (!self || paneLoadingId_ != message.id)
        co_return;
    paneLoadingId_.reset();
    detail_->setLoadingBody(false);
}

void MailShellModel::openFolder(const QString &folder)
{
    // Unlike selectPrimary(), this keeps the selected message; if it is not in the new view,
    // displayedMessage() falls back to the first row. Any folder name other than these two leads
    // to the draft queue.
    if (folder == u"inbox" || folder == u"archive") {
        primary_ = folder == u"inbox" ? MailPrimaryView::primary : MailPrimaryView::archive;
        Q_EMIT selectionChanged();
        rebuild();
        return;
    }
    openDraftQueue();
}

void MailShellModel::openMenu()
{
    if (layout_ == MailPaneLayout::triple)
        toggleSidebar();
    else
        openAccountSheet();
}

// --- Pages ------------------------------------------------------------------------------------

void MailShellModel::recordUsage(MailUsageEvent event)
{
    // The ledger is optional, and without one the events are dropped.
    if (options_.usage)
        runQuietly(options_.usage->record(event));
}

void MailShellModel::openCompose()
{
    // The preference holds a mapping id, whereas compose requests carry the account's own id, so
    // the loop translates one into the other.
    const QString defaultSender = preferences().defaultSenderAccount;
    std::optional<QString> sender;
    if (!defaultSender.isEmpty()) {
        for (const MailViewAccount &account : accounts_) {
            if (sameMappingId(account.mappingId, defaultSender)) {
                sender = account.id;
                break;
            }
        }
    }
    if (!selectedAccount_ && !defaultSender.isEmpty() && !sender) {
        // The default sender is an account known only from another device; adding it here is
        // where to start.
        openAddAccount();
        return;
    }
    // Recorded before the check for accounts, so an attempt with no account still counts, while
    // the return above for an unknown default sender does not.
    recordUsage(MailUsageEvent::composeOpen);
    if (accounts_.isEmpty()) {
        openAddAccount();
        return;
    }
    // The selected account comes first, then the default sender, then the first account. The
    // arguments of value_or are evaluated even when unused, so first() relies on the empty check
    // above.
    Q_EMIT composeRequested(selectedAccount_.value_or(sender.value_or(accounts_.first().id)));
}

void MailShellModel::openSearch()
{
    recordUsage(MailUsageEvent::searchOpen);
    Q_EMIT searchRequested();
}

MailSearchModel *MailShellModel::createSearchPage()
{
    return new MailSearchModel(
        repository_, settings_.data(), [this](const MailViewMessage &message) { openMessagePage(message); }, this);
}

MailSettingsModel *MailShellModel::createSettingsPage()
{
    auto *page = new MailSettingsModel(
        repository_, settings_.data(), appearance(),
        {.changeAppearance = [this](const QString &appearance) { changeAppearance(appearance); },
         .notice = options_.notice,
         .openPersonalCenter = [this] { Q_EMIT personalCenterRequested(); }},
        this);
    // The page is the connection's context object, so the connection ends when the page is deleted
    // and the captured pointer is not used after that.
    connect(this, &MailShellModel::appearanceChanged, page, [this, page] { page->setAppearance(appearance()); });
    return page;
}

void MailShellModel::closePage(QObject *page)
{
    // The panes' own models stay with the shell.
    if (page == list_ || page == rail_ || page == detail_)
        return;
    // Walks up the parents, so a page opened by another page is accepted too: a child of the
    // settings model reaches the shell in two steps. A null page skips the loop. deleteLater()
    // defers the deletion to the event loop, so code of the page that is still running can finish.
    for (QObject *owner = page ? page->parent() : nullptr; owner; owner = owner->parent()) {
        if (owner == this) {
            page->deleteLater();
            return;
        }
    }
}

void MailShellModel::openSettings() { Q_EMIT settingsRequested(); }

void MailShellModel::openAddAccount()
{
    Q_EMIT addAccountRequested(new MailAddAccountModel(repository_, std::nullopt, {}, this));
}

void MailShellModel::openReconnect(const MailAccountDisplayHint &hint)
{
    Q_EMIT addAccountRequested(new MailAddAccountModel(repository_, hint, {}, this));
}

void MailShellModel::openDraftQueue()
{
    // In the unified inbox the first account's queue is requested; with no accounts nothing
    // happens.
    if (selectedAccount_) {
        Q_EMIT draftQueueRequested(*selectedAccount_);
        return;
    }
    if (!accounts_.isEmpty())
        Q_EMIT draftQueueRequested(accounts_.first().id);
}

void MailShellModel::openMore() { Q_EMIT moreSheetRequested(); }

void MailShellModel::openAccountSheet() { Q_EMIT accountSheetRequested(); }

void MailShellModel::reply(const MailViewMessage &message)
{
    Q_EMIT replyRequested(message.accountId, message.sender, QStringLiteral("Re: ") + message.subject);
}

// A message whose body is stored gets its page at once, and the load runs behind it. Otherwise
// runMessagePageOpening() fetches the body first and the page follows.
void MailShellModel::openMessagePage(const MailViewMessage &message)
{
    if (openingMessage_)
        return;
    std::optional<MailViewMessage> stored;
    try {
        stored = repository_.storedMessage(message.id);
    } catch (...) {
        // An unreadable row opens like one without a cached body.
    }
    if (stored && !stored->bodyPending) {
        pushMessagePage(*stored);
        // Opening still marks the message read at the provider.
        runQuietly(repository_.loadBody(message));
        return;
    }
    runQuietly(runMessagePageOpening(message));
}

QCoro::Task<void> MailShellModel::runMessagePageOpening(MailViewMessage message)
{
    QPointer<MailShellModel> self(this);
    // QCoro tasks start eagerly, so the flag is set before openMessagePage() returns and a second
    // request is turned away there.
    openingMessage_ = true;
    Q_EMIT openingMessageChanged();
    std::exception_ptr failure;
    try {
        auto loading = repository_.loadBody(message);
        co_await std::move(loading);
    } catch (...) {
        // The failure is kept rather than handled here so that success and failure share the steps
        // below: check that the shell exists, clear the flag, then report. Leaving the flag set
        // would block further page openings.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    openingMessage_ = false;
    Q_EMIT openingMessageChanged();
    if (failure) {
        showSnackBar(LocalMailRepository::failureLabel(failure));
        co_return;
    }
    // The list window carries the body when the message is in it; a search result from outside
    // the window is read back from its database, where the body now is.
    std::optional<MailViewMessage> opened = findMessage(repository_.messages(), message.id);
    if (!opened) {
        try {
            opened = repository_.storedMessage(message.id);
        } catch (...) {
        }
    }
    // If neither lookup finds the message, the page opens with the copy originally passed in.
    pushMessagePage(opened.value_or(message));
}

void MailShellModel::pushMessagePage(const MailViewMessage &message)
{
    auto *page = new MailMessageDetailModel(
        {.reply = [this](const MailViewMessage &shown) { reply(shown); },
         .mutate = [this](const MailViewMessage &shown, MailMutationType type) { mutate(shown, type); }},
        this);
    // The page is filled before the signal hands it over. Later calls of rebuild() update the
    // pane's detail model, not this one.
    page->show(message, addressOf(message.accountId));
    Q_EMIT messagePageRequested(page);
}

// --- Commands ---------------------------------------------------------------------------------

void MailShellModel::mutate(const MailViewMessage &message, MailMutationType type)
{
    runQuietly(runMutation(message, type));
}

// Success needs no step here, because the panes are refreshed by rebuild() when the repository
// emits changed. A failure is shown in the snack bar if the shell still exists.
QCoro::Task<void> MailShellModel::runMutation(MailViewMessage message, MailMutationType type)
{
    QPointer<MailShellModel> self(this);
    try {
        auto mutating = repository_.mutate(message, type);
        co_await std::move(mutating);
    } catch (...) {
        if (self)
            self->showSnackBar(LocalMailRepository::failureLabel(std::current_exception()));
    }
}

QString MailShellModel::snackBarText() const
{
    return snackBarSource_.isEmpty() ? QString() : mailText(snackBarSource_);
}

void MailShellModel::showSnackBar(const QString &text)
{
    // The source text is stored and translated when snackBarText() is read.
    snackBarSource_ = text;
    Q_EMIT snackBarTextChanged();
}

void MailShellModel::dismissSnackBar()
{
    if (snackBarSource_.isEmpty())
        return;
    snackBarSource_.clear();
    Q_EMIT snackBarTextChanged();
}

void MailShellModel::syncMailboxes()
{
    // While the repository is busy the command is dropped, not queued; loadOlder() follows the
    // same rule.
    if (!repository_.busy())
        runQuietly(repository_.refresh(false));
}

void MailShellModel::loadOlder()
{
    if (!repository_.busy())
        runQuietly(repository_.loadOlder());
}

void MailShellModel::changeAppearance(const QString &appearance)
{
    const auto chosen = enumFromName<MailAppearance>(appearance);
    if (!chosen)
        return;
    // Assigned before the signal because an open settings page answers it by reading appearance().
    // Saving at the end also stores the current pane widths and visibility.
    appearance_ = *chosen;
    Q_EMIT appearanceChanged();
    if (options_.appearanceChanged)
        options_.appearanceChanged(*chosen);
    saveWindowChrome(*chosen);
}

void MailShellModel::firstFrameShown()
{
    if (firstFrameRefreshed_)
        return;
    // Set before the refresh starts and not cleared afterwards, so a later call does nothing even
    // if the refresh failed.
    firstFrameRefreshed_ = true;
    runQuietly(repository_.refresh(true));
}

} // namespace corvane
