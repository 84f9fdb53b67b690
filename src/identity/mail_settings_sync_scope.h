#pragma once

#include "identity/mail_light_sync.h"
#include "identity/mail_settings_sync.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace corvane {

// Carries the settings sync to every screen for the life of the application, with the way to
// the add-account page for an account another device announced. Dependents redraw whenever the
// sync notifies.
class MailSettingsSyncScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application provides the settings-sync scope")

public:
    // Opens the add-account page prefilled from the hint.
    using ReconnectPage = std::function<void(const MailAccountDisplayHint &)>;

    MailSettingsSyncScope(std::shared_ptr<MailSettingsSync> sync, ReconnectPage reconnectPage, QObject *parent = nullptr)
        : QObject(parent), sync_(std::move(sync)), reconnectPage_(std::move(reconnectPage))
    {
        connect(sync_.get(), &MailSettingsSync::changed, this, &MailSettingsSyncScope::changed);
    }
    // Steps still running end without effect.
    ~MailSettingsSyncScope() override { sync_->dispose(); }

    MailSettingsSync &sync() const { return *sync_; }
    bool canReconnect() const { return static_cast<bool>(reconnectPage_); }
    void reconnect(const MailAccountDisplayHint &hint) const
    {
        if (reconnectPage_)
            reconnectPage_(hint);
    }

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<MailSettingsSync> sync_;
    ReconnectPage reconnectPage_;
};

} // namespace corvane
