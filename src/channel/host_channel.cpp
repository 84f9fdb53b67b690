/*
 * Turns a call to the host into a coroutine: the request goes out through the messenger, the
 * coroutine waits for the reply, and the reply's kind decides between a returned value and a
 * thrown error.
 */
#include "channel/host_channel.h"

#include <QCoroSignal>

namespace corvane {

PlatformError::PlatformError(QString code, QString message)
    : CorvaneError(std::move(message)), code_(std::move(code))
{
}

HostChannel::HostChannel(ChannelMessenger &messenger, QString name)
    : messenger_(&messenger), name_(std::move(name))
{
}

QCoro::Task<QVariant> HostChannel::invokeMethod(QString method, QVariant arguments) const
{
    if (!messenger_)
        throw StateError(QStringLiteral("Host channels are closed"));
    // Copied into the coroutine frame because this HostChannel may be gone when the reply arrives;
    // after the wait no member is touched.
    const QString channel = name_;
    std::unique_ptr<PendingMethodReply> pending = messenger_->send(channel, method, arguments);
    co_await qCoro(pending.get(), &PendingMethodReply::finished);
    const MethodReply &reply = pending->reply();
    switch (reply.kind) {
    case MethodReply::Kind::success:
        co_return reply.value;
    case MethodReply::Kind::error:
        throw PlatformError(reply.code, reply.message);
    case MethodReply::Kind::notImplemented:
        break;
    }
    throw MissingMethodError(QStringLiteral("No implementation found for method %1 on channel %2")
                                 .arg(method, channel));
}

} // namespace corvane
