#pragma once

#include "core/mail_view_records.h"
#include "ui/keyed_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace corvane {

class LocalMailRepository;
class MailAccountDetailsModel;

// The icon a provider's mark is drawn with, by provider id.
QString mailProviderIcon(const QString &providerId);

struct MailAccountSettingsRow {
    MailViewAccount account;

    QString key() const { return account.id; }
    friend bool operator==(const MailAccountSettingsRow &, const MailAccountSettingsRow &) = default;
};

// The account list of the settings: one row per open account in the repository's order, rebuilt
// at every change of the repository.
class MailAccountSettingsModel : public KeyedListModel<MailAccountSettingsRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page provides the account list")
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)

public:
    enum Role {
        AccountIdRole = Qt::UserRole + 1,
        AddressRole,
        // The provider's name or "Other email", then the account's status, translated.
        SubtitleRole,
        IconRole,
    };

    explicit MailAccountSettingsModel(LocalMailRepository &repository, QObject *parent = nullptr);

    bool empty() const { return rowCount() == 0; }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The details page of one listed account; none for an id the list does not hold.
    Q_INVOKABLE corvane::MailAccountDetailsModel *createDetailsPage(const QString &accountId);

Q_SIGNALS:
    void emptyChanged();

private:
    void rebuild();

    LocalMailRepository &repository_;
};

// One account's details: its address, and the server settings read once from its stored
// authorization, shown in a section that starts closed. Never a password or a token.
class MailAccountDetailsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The account list provides the details page")
    Q_PROPERTY(QString address READ address CONSTANT)
    Q_PROPERTY(QString icon READ icon CONSTANT)
    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged)
    // "loading", "failed" or "ready".
    Q_PROPERTY(QString phase READ phase NOTIFY detailsChanged)
    // Each entry a map of "label" (a source text for mailText) and "value".
    Q_PROPERTY(QVariantList details READ details NOTIFY detailsChanged)

public:
    MailAccountDetailsModel(LocalMailRepository &repository, MailViewAccount account, QObject *parent = nullptr);

    QString address() const { return account_.address; }
    QString icon() const { return mailProviderIcon(account_.providerId); }
    bool expanded() const { return expanded_; }
    QString phase() const { return phase_; }
    QVariantList details() const { return details_; }

    Q_INVOKABLE void toggleExpanded();

Q_SIGNALS:
    void expandedChanged();
    void detailsChanged();

private:
    static QCoro::Task<void> load(QPointer<MailAccountDetailsModel> self, QCoro::Task<QList<std::pair<QString, QString>>> reading);

    MailViewAccount account_;
    bool expanded_ = false;
    QString phase_ = QStringLiteral("loading");
    QVariantList details_;
};

} // namespace corvane
