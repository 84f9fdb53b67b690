// libFuzzer target for the IMAP client as a whole: a server on loopback sends the input, in
// uneven pieces, to a client with commands of every kind in flight. Whatever arrives, the data
// the replies keep stays within the client's budget, a LIST keeps at most its entry limit, a
// reply keeps one EXISTS at most, and the client ends every exchange.
#include "core/task_outcome.h"
#include "providers/imap/imap_client.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

QTcpServer *server = nullptr;

ImapFramer::Limits limits()
{
    ImapFramer::Limits small;
    small.literalBytes = 4096;
    small.responseBytes = 16384;
    return small;
}

// Runs the event loop until `done`. libFuzzer's time limit per input is the one ceiling: a client
// that never ends an exchange is reported as a timeout, and a loaded machine cannot turn an answer
// that comes late into a finding.
template <typename Done>
void runUntil(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

void check(bool fact, const char *what)
{
    if (!fact) {
        std::fprintf(stderr, "broken bound: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    server = new QTcpServer;
    server->listen(QHostAddress::LocalHost, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    ImapClient client(QSslConfiguration::defaultConfiguration(), limits());
    auto connected = std::make_shared<TaskOutcome<void>>();
    auto connecting = settleInto<void>(client.connectToServer(QStringLiteral("127.0.0.1"), server->serverPort(), false, 2s),
                                       connected);
    runUntil([] { return server->hasPendingConnections(); });
    QTcpSocket *peer = server->nextPendingConnection();
    peer->write("* OK ready\r\n");
    runUntil([&] { return connected->done; });
    if (connected->failure) {
        delete peer;
        return 0;
    }

    std::vector<std::unique_ptr<ImapExchange>> exchanges;
    for (const char *name : {"LIST", "SELECT", "UID SEARCH", "UID FETCH", "STATUS", "NOOP"})
        exchanges.push_back(client.send(ImapCommand(name), 2s));
    // The first byte picks the piece size, so splits inside literals and CRLFs get explored.
    const qsizetype piece = 1 + static_cast<unsigned char>(bytes.at(0)) % 64;
    for (qsizetype i = 1; i < bytes.size() && peer->state() == QAbstractSocket::ConnectedState; i += piece) {
        peer->write(bytes.mid(i, piece));
        peer->flush();
        QCoreApplication::processEvents();
    }
    // Answers to every command, then the end of the connection, so that each exchange ends.
    for (std::size_t i = 1; i <= exchanges.size(); ++i)
        peer->write("a" + QByteArray::number(qulonglong(i)) + " OK done\r\n");
    peer->disconnectFromHost();
    const auto allDone = [&] {
        for (const auto &exchange : exchanges)
            if (!exchange->done())
                return false;
        return true;
    };
    runUntil(allDone);

    std::vector<ImapReply> replies;
    for (auto &exchange : exchanges) {
        try {
            replies.push_back(exchange->take());
        } catch (const ImapError &) {
        }
    }
    qsizetype kept = 0;
    for (const ImapReply &reply : replies) {
        for (const ImapUntaggedData &item : reply.data)
            kept += imapFootprint(item);
        check(reply.all<ImapListEntry>().size() <= std::size_t(kImapListEntryLimit), "entries of one LIST");
        check(reply.all<ImapExists>().size() <= 1, "one EXISTS per reply");
    }
    check(kept <= limits().responseBytes, "kept data within the budget");
    delete peer;
    return 0;
}
