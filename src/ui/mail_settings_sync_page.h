#pragma once

#include "core/mail_view_records.h"
#include "identity/mail_light_sync.h"
#include "ui/keyed_list_model.h"
#include "ui/mail_sync_contents_page.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace corvane {

class LocalMailRepository;
class MailSettingsSync;
class MailSettingsSyncScope;
class MailUiSettingsScope;

// The name a hint is shown by here: an account of this device that was published under the
// placeholder name shows as it does in the account list, by its address.
QString mailShownHintName(const MailAccountDisplayHint &hint, const QList<MailViewAccount> &accounts);

// The open account of this device that carries the hint (mapping ids compared ignoring case),
// or none.
const MailViewAccount *mailAccountOfHint(const MailAccountDisplayHint &hint, const QList<MailViewAccount> &accounts);

// One account display hint of the service's last snapshot, as its row shows it.
struct MailSyncHintRow {
    MailAccountDisplayHint hint;
    QString shownName;
    // An open account of this device already carries the hint.
    bool inUse = false;

    QString key() const { return hint.localMappingId; }
    friend bool operator==(const MailSyncHintRow &, const MailSyncHintRow &) = default;
};

// The hints of the last snapshot, in its order.
class MailSyncHintListModel : public KeyedListModel<MailSyncHintRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings-sync page provides its hints")
public:
    enum Role { MappingIdRole = Qt::UserRole + 1, DisplayNameRole, DetailRole, InUseRole };
    using KeyedListModel::KeyedListModel;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void setRows(QList<MailSyncHintRow> rows) { replaceRows(std::move(rows)); }
};

// The editor of one hint's display name and position. It keeps its text and choice only while
// it is open; saving hands the edited hint to the settings sync.
class MailHintEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings-sync page opens the hint editor")
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(int nameLimit READ nameLimit CONSTANT)
    Q_PROPERTY(int sortOrder READ sortOrder WRITE setSortOrder NOTIFY changed)
    // Each a map of "value" (a sort order) and "label" (the position shown).
    Q_PROPERTY(QVariantList orderChoices READ orderChoices CONSTANT)

public:
    static constexpr int kNameLimit = 80;
    // Positions 1 to 21 stand for the sort orders 0 to 20.
    static constexpr int kLastOfferedOrder = 20;

    MailHintEditorModel(MailSettingsSync &sync, MailAccountDisplayHint hint, QObject *parent = nullptr);

    QString name() const { return name_; }
    void setName(const QString &name);
    int nameLimit() const { return kNameLimit; }
    int sortOrder() const { return sortOrder_; }
    void setSortOrder(int order);
    QVariantList orderChoices() const;

    // Refused, and the editor stays open, while the name holds "@" or only white space;
    // otherwise the edited hint goes to the settings sync and the editor may close.
    Q_INVOKABLE bool save();

Q_SIGNALS:
    void changed();

private:
    QPointer<MailSettingsSync> sync_;
    MailAccountDisplayHint hint_;
    QString name_;
    int sortOrder_;
};

// The Zoviv Irir page: the switch, the status with the last sync time, sync now, the hints of
// the last snapshot with their reconnect buttons and editor, and the deletion of the cloud copy.
// It redraws from the settings sync, the identity and the accounts each time one changes.
class MailSettingsSyncPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The personal center opens the settings-sync page")
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool switchEnabled READ switchEnabled NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool syncing READ syncing NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString lastSyncText READ lastSyncText NOTIFY changed)
    Q_PROPERTY(bool canOperate READ canOperate NOTIFY changed)
    Q_PROPERTY(bool deleteEnabled READ deleteEnabled NOTIFY changed)
    Q_PROPERTY(bool reconnectAvailable READ reconnectAvailable CONSTANT)
    Q_PROPERTY(MailSyncHintListModel *hints READ hints CONSTANT)

public:
    // Without a settings scope the contents page cannot be opened.
    MailSettingsSyncPageModel(MailSettingsSyncScope &scope, LocalMailRepository &repository,
                              MailUiSettingsScope *settings, QObject *parent = nullptr);

    bool enabled() const;
    // Turning on needs a sync that may act; turning off is always possible.
    bool switchEnabled() const;
    bool signedIn() const;
    bool syncing() const;
    QString statusText() const;
    // "Last synced · <date> <time>", empty before the first success.
    QString lastSyncText() const;
    bool canOperate() const;
    bool deleteEnabled() const;
    bool reconnectAvailable() const;
    MailSyncHintListModel *hints() const { return hints_; }

    Q_INVOKABLE void setEnabled(bool on);
    Q_INVOKABLE void synchronize();
    // After the confirmation.
    Q_INVOKABLE void deleteCloudData();
    // The add-account page for the hint of that row; nothing for a hint an open account carries.
    Q_INVOKABLE void reconnect(int row);
    // The editor for the hint of that row while the sync can operate, else none; the caller
    // shows it and owns it.
    Q_INVOKABLE corvane::MailHintEditorModel *editHint(int row);
    // The sync contents page; the caller shows it and owns it.
    Q_INVOKABLE corvane::MailSyncContentsPageModel *createContentsPage();

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    MailSettingsSync &sync() const;

    QPointer<MailSettingsSyncScope> scope_;
    LocalMailRepository &repository_;
    QPointer<MailUiSettingsScope> settings_;
    MailSyncHintListModel *hints_;
};

} // namespace corvane
