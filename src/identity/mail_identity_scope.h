#pragma once

#include "identity/mail_corvane_account.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace corvane {

// Carries the cloud identity to every screen for the life of the application, and tells its
// dependents to redraw whenever the identity notifies.
class MailIdentityScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application provides the identity scope")

public:
    explicit MailIdentityScope(std::unique_ptr<MailCorvaneAccount> identity, QObject *parent = nullptr)
        : QObject(parent), identity_(std::move(identity))
    {
        connect(identity_.get(), &MailCorvaneAccount::changed, this, &MailIdentityScope::changed);
    }
    ~MailIdentityScope() override { identity_->dispose(); }

    MailCorvaneAccount &identity() const { return *identity_; }

Q_SIGNALS:
    void changed();

private:
    std::unique_ptr<MailCorvaneAccount> identity_;
};

} // namespace corvane
