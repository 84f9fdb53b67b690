#pragma once

#include "channel/channel_messenger.h"
#include "core/errors.h"

#include <QCoroTask>
#include <QPointer>

namespace corvane {

// An error reply of a host channel: the host's code and message, passed on unchanged.
class PlatformError : public CorvaneError {
public:
    PlatformError(QString code, QString message);
    const QString &code() const noexcept { return code_; }

private:
    QString code_;
};

// The host answered that the channel has no such method.
class MissingMethodError : public CorvaneError {
public:
    using CorvaneError::CorvaneError;
};

// The one way the app calls the host: a named channel over the host's messenger.
class HostChannel {
public:
    HostChannel(ChannelMessenger &messenger, QString name);

    const QString &name() const { return name_; }

    // The success value, or PlatformError / MissingMethodError for the other replies.
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {}) const;

private:
    QPointer<ChannelMessenger> messenger_;
    QString name_;
};

} // namespace corvane
