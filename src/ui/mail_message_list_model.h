#pragma once

#include "core/mail_view_records.h"
#include "ui/keyed_list_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace corvane {

class LocalMailRepository;
class MailUiSettingsScope;

// One row of the message list: the message and what the row shows of its account.
struct MailListRowData {
    MailViewMessage message;
    QString accountName;
    QString accountColor;
    bool selected = false;

    QString key() const { return message.id; }
    friend bool operator==(const MailListRowData &, const MailListRowData &) = default;
};

// The shell's visible messages as rows. The shell hands it each new list; only the rows that
// changed reach the view, so a sync page costs the view its new rows and nothing else.
class MailMessageListModel : public KeyedListModel<MailListRowData> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The mail shell provides the message list")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool swipeEnabled READ swipeEnabled NOTIFY preferencesChanged)
    Q_PROPERTY(QString swipeAction READ swipeAction NOTIFY preferencesChanged)
    Q_PROPERTY(int rowPaddingTop READ rowPaddingTop NOTIFY preferencesChanged)
    Q_PROPERTY(int rowPaddingBottom READ rowPaddingBottom NOTIFY preferencesChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SenderRole,
        SubjectRole,
        PreviewRole,
        TimeLabelRole,
        UnreadRole,
        StarredRole,
        HasAttachmentsRole,
        AccountNameRole,
        AccountColorRole,
        // The account has the default colour, which the theme draws as its accent colour.
        AccountColorIsDefaultRole,
        SelectedRole,
        SwipeKeyRole,
    };

    struct Actions {
        std::function<void(const MailViewMessage &)> select;
        std::function<void(const MailViewMessage &, MailMutationType)> mutate;
    };

    MailMessageListModel(LocalMailRepository &repository, MailUiSettingsScope *settings, Actions actions,
                         QObject *parent = nullptr);

    // Shows `visible` with each message's account; `selectedId` is the row drawn selected, none
    // in the compact form.
    void show(QList<MailViewMessage> visible, const QList<MailViewAccount> &accounts,
              const std::optional<QString> &selectedId);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return rowCount(); }
    // "none" without a settings scope.
    QString swipeAction() const;
    // Rows swipe only where the list has a swipe action: the search results have none.
    bool swipeEnabled() const { return actions_.mutate && swipeAction() != QStringLiteral("none"); }
    int rowPaddingTop() const;
    int rowPaddingBottom() const;
    bool refreshing() const { return refreshing_; }

    // A row tap.
    Q_INVOKABLE void select(const QString &id);
    // A completed swipe on the row: archives or stars it by the swipe preference. The row stays
    // where it is; the repository's change moves it.
    Q_INVOKABLE void swipe(const QString &id);
    // Pull to refresh: a manual refresh of every account; `refreshing` holds until it ends.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void countChanged();
    void preferencesChanged();
    void refreshingChanged();

private:
    const MailViewMessage *find(const QString &id) const;
    QCoro::Task<void> runRefresh();

    LocalMailRepository &repository_;
    QPointer<MailUiSettingsScope> settings_;
    Actions actions_;
    bool refreshing_ = false;
};

} // namespace corvane
