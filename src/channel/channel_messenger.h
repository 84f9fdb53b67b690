#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace corvane {

// The channels between the host program and the app library.
inline const QString kStorageChannel = QStringLiteral("net.corvane.mail/storage");
inline const QString kWindowChannel = QStringLiteral("net.corvane.mail/window");
inline const QString kLocalCredentialsChannel = QStringLiteral("net.corvane.mail/local_credentials");
inline const QString kAccountWebsiteChannel = QStringLiteral("net.corvane.mail/account_website");

// One answer of the standard method codec. Values that cross are null, bool, text and a map of
// text to text; a receiver must still expect (and refuse) any other kind.
struct MethodReply {
    enum class Kind { success, error, notImplemented };

    Kind kind = Kind::notImplemented;
    QVariant value;
    QString code;
    QString message;

    static MethodReply success(QVariant value = {});
    static MethodReply error(QString code, QString message);
    static MethodReply notImplemented();
};

// The codec's null: no value at all, or an explicit null.
bool isCodecNull(const QVariant &value);

// Answers one call on the spot; the host installs one per channel.
using MethodHandler = std::function<MethodReply(const QString &method, const QVariant &arguments)>;

// A call on its way: `finished` is emitted once, from the event loop, when the reply is there.
class PendingMethodReply : public QObject {
    Q_OBJECT
public:
    const MethodReply &reply() const { return reply_; }

Q_SIGNALS:
    void finished();

private:
    friend class ChannelMessenger;
    MethodReply reply_;
};

// Carries method calls from the app to the host's handlers. Delivery goes through the event loop
// both ways, as across a real engine boundary: no caller ever sees a synchronous answer.
class ChannelMessenger : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // An empty handler removes the channel's handler; calls then get the not-implemented answer.
    void setHandler(const QString &channel, MethodHandler handler);

    // Dropping the returned object before it finishes cancels the delivery of its reply.
    std::unique_ptr<PendingMethodReply> send(const QString &channel, const QString &method,
                                             const QVariant &arguments);

private:
    std::map<QString, MethodHandler> handlers_;
};

} // namespace corvane
