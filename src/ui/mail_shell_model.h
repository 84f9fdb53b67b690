#pragma once

#include "analytics/mail_usage.h"
#include "core/mail_view_records.h"
#include "platform/mail_ui_preferences.h"
#include "ui/mail_account_rail_model.h"
#include "ui/mail_add_account_model.h"
#include "ui/mail_message_detail_model.h"
#include "ui/mail_message_list_model.h"
#include "ui/mail_navigation.h"
#include "ui/mail_search_model.h"
#include "ui/mail_settings_model.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

class LocalMailRepository;
class MailUiSettingsScope;

// The home screen's state and commands: how many panes the window has room for and how wide
// they are, which account, views and message are chosen, and every command of the panes, each
// turned into a repository call or a request for a page. Pages are opened by the screen in
// answer to the request signals; the model never holds a page.
class MailShellModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application state provides the mail shell")

    Q_PROPERTY(QString layout READ layout NOTIFY arrangementChanged)
    Q_PROPERTY(bool compact READ compact NOTIFY arrangementChanged)
    Q_PROPERTY(bool paneTogglesShown READ paneTogglesShown NOTIFY arrangementChanged)
    Q_PROPERTY(bool sidebarShown READ sidebarShown NOTIFY arrangementChanged)
    Q_PROPERTY(bool listShown READ listShown NOTIFY arrangementChanged)
    Q_PROPERTY(double sidebarWidth READ sidebarWidth NOTIFY arrangementChanged)
    Q_PROPERTY(double listWidth READ listWidth NOTIFY arrangementChanged)
    Q_PROPERTY(double detailWidth READ detailWidth NOTIFY arrangementChanged)

    Q_PROPERTY(QString primaryView READ primaryView NOTIFY selectionChanged)
    Q_PROPERTY(QString quickView READ quickView NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedAccountId READ selectedAccountId NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedMessageId READ selectedMessageId NOTIFY selectionChanged)

    Q_PROPERTY(QString title READ title NOTIFY contentChanged)
    Q_PROPERTY(QString listStatus READ listStatus NOTIFY contentChanged)
    Q_PROPERTY(QString moreStatus READ moreStatus NOTIFY contentChanged)
    Q_PROPERTY(QString unreadLabel READ unreadLabel NOTIFY contentChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY contentChanged)
    Q_PROPERTY(bool hasAccounts READ hasAccounts NOTIFY contentChanged)

    Q_PROPERTY(bool openingMessage READ openingMessage NOTIFY openingMessageChanged)
    Q_PROPERTY(QString snackBarText READ snackBarText NOTIFY snackBarTextChanged)
    Q_PROPERTY(QString appearance READ appearance NOTIFY appearanceChanged)

    Q_PROPERTY(MailMessageListModel *messages READ messages CONSTANT)
    Q_PROPERTY(MailAccountRailModel *rail READ rail CONSTANT)
    Q_PROPERTY(MailMessageDetailModel *detail READ detail CONSTANT)

public:
    struct Options {
        MailAppearance appearance = MailAppearance::system;
        // The application state stores the new appearance and rebuilds with its theme.
        std::function<void(MailAppearance)> appearanceChanged;
        MailUsageLedger *usage = nullptr;
        // Shows a source text in the window's message bar for the given time.
        std::function<void(const QString &, std::chrono::milliseconds)> notice;
    };

    // Without a settings scope the shell runs on the default preferences and saves nothing.
    MailShellModel(LocalMailRepository &repository, MailUiSettingsScope *settings, Options options,
                   QObject *parent = nullptr);
    ~MailShellModel() override;

    QString layout() const { return enumName(layout_); }
    MailPaneLayout paneLayout() const { return layout_; }
    bool compact() const { return layout_ == MailPaneLayout::single; }
    bool paneTogglesShown() const { return layout_ == MailPaneLayout::triple; }
    bool sidebarShown() const { return arrangement_.sidebarShown; }
    bool listShown() const { return arrangement_.listShown; }
    double sidebarWidth() const { return arrangement_.sidebarWidth; }
    double listWidth() const { return arrangement_.listWidth; }
    double detailWidth() const { return arrangement_.detailWidth; }
    // The widths as stored, which display clamps never change.
    double storedSidebarWidth() const { return sidebarWidth_; }
    double storedListWidth() const { return listWidth_; }

    QString primaryView() const { return enumName(primary_); }
    QString quickView() const { return enumName(quick_); }
    QString selectedAccountId() const { return selectedAccount_.value_or(QString()); }
    QString selectedMessageId() const { return selectedMessage_.value_or(QString()); }
    std::optional<MailViewMessage> displayedMessage() const;

    QString title() const;
    QString listStatus() const;
    QString moreStatus() const;
    QString unreadLabel() const;
    bool busy() const;
    bool hasAccounts() const { return !accounts_.isEmpty(); }
    bool openingMessage() const { return openingMessage_; }
    QString snackBarText() const;
    // The shown failure text before translation, for a snack bar that outlives a language change.
    const QString &snackBarSource() const { return snackBarSource_; }
    QString appearance() const { return enumName(appearance_); }

    MailMessageListModel *messages() const { return list_; }
    MailAccountRailModel *rail() const { return rail_; }
    MailMessageDetailModel *detail() const { return detail_; }

    // The space the window gives the shell, less the system insets.
    Q_INVOKABLE void setAvailableSize(double width, double height);
    // Drag movements of the two resize handles, then the end of a drag, which stores the widths.
    Q_INVOKABLE void dragSidebarHandle(double delta);
    Q_INVOKABLE void dragListHandle(double delta);
    Q_INVOKABLE void endHandleDrag();
    Q_INVOKABLE void toggleSidebar();
    Q_INVOKABLE void toggleList();

    // An empty id selects the unified inbox.
    Q_INVOKABLE void selectAccount(const QString &accountId);
    void selectAccount(const std::optional<QString> &accountId);
    // Unknown view names are ignored.
    Q_INVOKABLE void selectPrimary(const QString &view);
    Q_INVOKABLE void selectQuick(const QString &view);
    Q_INVOKABLE void selectMessage(const QString &messageId);
    Q_INVOKABLE void openFolder(const QString &folder);
    // The list pane's menu button: the sidebar in `triple`, the account sheet otherwise.
    Q_INVOKABLE void openMenu();

    // Ctrl+N and Ctrl+F.
    Q_INVOKABLE void openCompose();
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openAddAccount();
    // The add-account page prefilled from an account another device announced.
    void openReconnect(const MailAccountDisplayHint &hint);
    Q_INVOKABLE void openDraftQueue();
    Q_INVOKABLE void openMore();
    Q_INVOKABLE void openAccountSheet();
    // Opens the message page for a message of the list or of a search. While one opening waits
    // for its body, further ones are ignored; a cached body opens the page at once.
    void openMessagePage(const MailViewMessage &message);

    // The more sheet's commands.
    Q_INVOKABLE void syncMailboxes();
    Q_INVOKABLE void loadOlder();
    // The settings page's theme choice.
    Q_INVOKABLE void changeAppearance(const QString &appearance);
    // Once, after the shell's first frame: an automatic refresh of every account.
    Q_INVOKABLE void firstFrameShown();
    Q_INVOKABLE void dismissSnackBar();
    // The models of the pages the screen opens in answer to the requests. Each is the shell's
    // child until the screen hands it back through closePage when the page closes.
    Q_INVOKABLE corvane::MailSearchModel *createSearchPage();
    Q_INVOKABLE corvane::MailSettingsModel *createSettingsPage();
    // A page has gone: its model goes, whichever request brought it (a search, the settings, a
    // message page, the add-account page, or a page one of them opened). Anything but a page
    // model of this shell (or of one of its pages) is left alone, the panes' own among them.
    Q_INVOKABLE void closePage(QObject *page);

Q_SIGNALS:
    void arrangementChanged();
    void selectionChanged();
    void contentChanged();
    void openingMessageChanged();
    void snackBarTextChanged();
    void appearanceChanged();

    // Requests for pages and sheets; the screen opens them.
    void settingsRequested();
    // The page's model is a child of the shell; the screen hands it back through closePage when
    // the page closes.
    void addAccountRequested(MailAddAccountModel *page);
    void searchRequested();
    void composeRequested(const QString &accountId);
    void replyRequested(const QString &accountId, const QString &recipient, const QString &subject);
    void draftQueueRequested(const QString &accountId);
    // Likewise.
    void messagePageRequested(MailMessageDetailModel *page);
    void moreSheetRequested();
    // The settings page's personal-center row.
    void personalCenterRequested();
    void accountSheetRequested();

private:
    void rebuild();
    void rearrange();
    void takePanePreferences();
    void selectFirstVisible();
    // The message of a row of the list, which holds the visible messages.
    std::optional<MailViewMessage> visibleMessage(const QString &id) const;
    QString addressOf(const QString &accountId) const;
    void saveWindowChrome(std::optional<MailAppearance> appearanceOverride = std::nullopt);
    void reply(const MailViewMessage &message);
    void mutate(const MailViewMessage &message, MailMutationType type);
    void showSnackBar(const QString &text);
    void loadBodyInPane(const MailViewMessage &message);
    void pushMessagePage(const MailViewMessage &message);
    void recordUsage(MailUsageEvent event);
    const MailUiPreferences &preferences() const;
    QCoro::Task<void> runMutation(MailViewMessage message, MailMutationType type);
    QCoro::Task<void> runPaneBodyLoad(MailViewMessage message);
    QCoro::Task<void> runMessagePageOpening(MailViewMessage message);

    LocalMailRepository &repository_;
    QPointer<MailUiSettingsScope> settings_;
    Options options_;
    MailAppearance appearance_;

    QSizeF size_;
    MailPaneLayout layout_ = MailPaneLayout::single;
    MailPaneArrangement arrangement_;
    double sidebarWidth_ = 0;
    double listWidth_ = 0;
    bool sidebarVisible_ = true;
    bool listVisible_ = true;

    MailPrimaryView primary_ = MailPrimaryView::primary;
    MailQuickView quick_ = MailQuickView::all;
    std::optional<QString> selectedAccount_;
    std::optional<QString> selectedMessage_ = QStringLiteral("welcome");

    QList<MailViewAccount> accounts_;
    std::optional<qint64> unreadCount_;
    std::optional<QString> paneLoadingId_;

    bool openingMessage_ = false;
    bool firstFrameRefreshed_ = false;
    QString snackBarSource_;

    MailMessageListModel *list_;
    MailAccountRailModel *rail_;
    MailMessageDetailModel *detail_;
};

} // namespace corvane
