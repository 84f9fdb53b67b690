/*
 * Lets a host test treat an asynchronous channel call as a plain function call and check the reply
 * against an expected one. callChannel runs a local event loop until the reply is there; ok, fails
 * and notImplemented build the expectation, matches compares and describe words the failure.
 */
#pragma once

#include "channel/channel_messenger.h"

#include <QEventLoop>

#include <ostream>

namespace corvane::testing {

// Sends one call through the messenger and waits for its reply.
inline MethodReply callChannel(ChannelMessenger &messenger, const QString &channel, const QString &method,
                               const QVariant &arguments = {})
{
    auto pending = messenger.send(channel, method, arguments);
    // Events keep running while the call is pending. There is no time limit: the loop ends only
    // with the finished signal.
    QEventLoop loop;
    QObject::connect(pending.get(), &PendingMethodReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return pending->reply();
}

// What a test expects back: the kind, then the value or the error's code and message.
struct ExpectedReply {
    MethodReply::Kind kind;
    QVariant value;
    QString code;
    QString message;
};

inline ExpectedReply ok(QVariant value = {})
{
    return {MethodReply::Kind::success, std::move(value), {}, {}};
}

inline ExpectedReply fails(const char *code, const char *message)
{
    return {MethodReply::Kind::error, {}, QString::fromUtf8(code), QString::fromUtf8(message)};
}

inline ExpectedReply notImplemented()
{
    return {MethodReply::Kind::notImplemented, {}, {}, {}};
}

inline bool matches(const MethodReply &reply, const ExpectedReply &expected)
{
    // The value counts only when a success is expected; code and message are compared for every
    // kind.
    return reply.kind == expected.kind && reply.code == expected.code && reply.message == expected.message &&
           (expected.kind != MethodReply::Kind::success || reply.value == expected.value);
}

inline std::string describe(const MethodReply &reply)
{
    switch (reply.kind) {
    case MethodReply::Kind::success:
        // Cut to 40 characters, which keeps a 2560-character credential out of the log.
        return "success(" + reply.value.toString().left(40).toStdString() + ")";
    case MethodReply::Kind::error:
        return "error(" + reply.code.toStdString() + ", " + reply.message.toStdString() + ")";
    case MethodReply::Kind::notImplemented:
        break;
    }
    return "notImplemented";
}

} // namespace corvane::testing
