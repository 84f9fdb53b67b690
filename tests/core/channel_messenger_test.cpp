/*
 * Exercises method calls from a caller to the handler of a named channel within one process,
 * including the failures a caller sees. Sending only queues the call; the handler runs and the
 * reply arrives once events are processed. The messenger tests process events by hand, while the
 * channel test uses a helper that waits for the outcome, either a value or an exception.
 */
#include "channel/host_channel.h"
#include "support/error_message.h"
#include "support/wait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::testing::messageOf;
using corvane::testing::wait;

namespace {

TEST(ChannelMessengerTest, RepliesArriveOnlyThroughTheEventLoop)
{
    ChannelMessenger messenger;
    int handled = 0;
    messenger.setHandler(QStringLiteral("c"), [&](const QString &method, const QVariant &arguments) {
        ++handled;
        return MethodReply::success(method + arguments.toString());
    });
    auto pending = messenger.send(QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("!"));
    bool finished = false;
    // Connecting after the send misses nothing, because the reply cannot arrive before events are
    // processed below.
    QObject::connect(pending.get(), &PendingMethodReply::finished, [&] { finished = true; });
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(finished);
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(finished);
    EXPECT_EQ(pending->reply().value.toString(), QStringLiteral("m!"));
}

TEST(ChannelMessengerTest, ADroppedCallIsNeverHandled)
{
    ChannelMessenger messenger;
    int handled = 0;
    messenger.setHandler(QStringLiteral("c"), [&](const QString &, const QVariant &) {
        ++handled;
        return MethodReply::success();
    });
    // The returned handle is the caller's hold on the call: resetting it before events are
    // processed withdraws the call, so a caller must keep it until the reply is in.
    messenger.send(QStringLiteral("c"), QStringLiteral("m"), {}).reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
}

TEST(HostChannelTest, TurnsRepliesIntoValuesAndErrors)
{
    ChannelMessenger messenger;
    messenger.setHandler(QStringLiteral("c"), [](const QString &method, const QVariant &) {
        if (method == QLatin1String("ok"))
            return MethodReply::success(true);
        if (method == QLatin1String("fail"))
            return MethodReply::error(QStringLiteral("code_x"), QStringLiteral("Message X"));
        return MethodReply::notImplemented();
    });
    const HostChannel channel(messenger, QStringLiteral("c"));
    EXPECT_EQ(wait(channel.invokeMethod(QStringLiteral("ok"))), QVariant(true));
    try {
        wait(channel.invokeMethod(QStringLiteral("fail")));
        // Reached only if nothing was thrown; without it, an error reply returned as a plain value
        // would pass unnoticed.
        FAIL();
    } catch (const PlatformError &error) {
        EXPECT_EQ(error.code(), QStringLiteral("code_x"));
        EXPECT_EQ(error.message(), QStringLiteral("Message X"));
    }
    EXPECT_THROW(wait(channel.invokeMethod(QStringLiteral("other"))), MissingMethodError);
    // A channel nobody serves answers like an unknown method.
    EXPECT_THROW(wait(HostChannel(messenger, QStringLiteral("none")).invokeMethod(QStringLiteral("ok"))),
                 MissingMethodError);
}

} // namespace
