#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// Reads one HTTP/1.1 answer as it streams in, for a client that sent "Connection: close" and
// wants nothing but a 200 with a small text body. It gives up as soon as the answer cannot be
// that: another status (redirects included), a declared or received body over the limit, or
// malformed framing. Bodies may be delimited by Content-Length, chunked or by the close.
class HttpResponseReader {
public:
    enum class State { reading, complete, refused };

    explicit HttpResponseReader(qsizetype bodyLimit);

    State feed(const QByteArray &bytes);
    // The peer closed the connection: an answer delimited by the close is complete now.
    State close();
    State state() const { return state_; }
    // The body decoded as strict UTF-8, once complete; malformed text gives none.
    std::optional<QString> text() const;

private:
    enum class Part { statusLine, headers, fixedBody, chunkSize, chunkData, chunkEnd, trailers, bodyToClose };

    State refuse();
    bool headerLine(const QByteArray &line);
    bool startBody();
    bool appendBody(const QByteArray &bytes);
    std::optional<QByteArray> takeLine();

    qsizetype bodyLimit_;
    State state_ = State::reading;
    Part part_ = Part::statusLine;
    QByteArray pending_;
    QByteArray body_;
    qsizetype headerBytes_ = 0;
    std::optional<qint64> contentLength_;
    bool chunked_ = false;
    qint64 remaining_ = 0;
};

} // namespace corvane
