#include "channel/channel_messenger.h"

#include <QPointer>

namespace corvane {

bool isCodecNull(const QVariant &value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

MethodReply MethodReply::success(QVariant value)
{
    return {Kind::success, std::move(value), {}, {}};
}

MethodReply MethodReply::error(QString code, QString message)
{
    return {Kind::error, {}, std::move(code), std::move(message)};
}

MethodReply MethodReply::notImplemented()
{
    return {};
}

void ChannelMessenger::setHandler(const QString &channel, MethodHandler handler)
{
    if (handler)
        handlers_[channel] = std::move(handler);
    else
        handlers_.erase(channel);
}

std::unique_ptr<PendingMethodReply> ChannelMessenger::send(const QString &channel, const QString &method,
                                                           const QVariant &arguments)
{
    auto pending = std::make_unique<PendingMethodReply>();
    // The call is handled on a later turn of the loop and the pending object is the context of
    // the queued call, so a caller that went away is never answered.
    QMetaObject::invokeMethod(
        pending.get(),
        [messenger = QPointer(this), reply = pending.get(), channel, method, arguments] {
            if (messenger) {
                auto handler = messenger->handlers_.find(channel);
                if (handler != messenger->handlers_.end())
                    reply->reply_ = handler->second(method, arguments);
            }
            Q_EMIT reply->finished();
        },
        Qt::QueuedConnection);
    return pending;
}

} // namespace corvane
