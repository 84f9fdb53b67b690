#pragma once

#include "core/mail_view_records.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace corvane {

class LocalMailRepository;

// The repository's accounts as a list: name, address, colour and status line (translated).
class MailAccountListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home screen provides its account list")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { DisplayNameRole = Qt::UserRole + 1, AddressRole, ColorRole, StatusRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes the new list; rows whose account stayed in place are updated where they are.
    void setAccounts(QList<MailViewAccount> accounts);
    // The status texts are shown in the current language.
    void retranslate();

Q_SIGNALS:
    void countChanged();

private:
    QList<MailViewAccount> accounts_;
};

// The home screen until the mail shell takes its place: the open accounts and the repository's
// status line, rebuilt whenever the repository changes.
class MailHome : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the home screen")
    Q_PROPERTY(MailAccountListModel *accounts READ accounts CONSTANT)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    explicit MailHome(LocalMailRepository &repository, QObject *parent = nullptr);

    MailAccountListModel *accounts() { return &accounts_; }
    // The repository's status line in the current language; empty while there is none.
    QString status() const;

    // The screen's first frame: asks the repository to bring every account up to date, as the
    // home screen does each time it is first shown.
    Q_INVOKABLE void shown();

Q_SIGNALS:
    void statusChanged();

private:
    void rebuild();

    QPointer<LocalMailRepository> repository_;
    MailAccountListModel accounts_;
    bool shown_ = false;
};

} // namespace corvane
