#pragma once

#include <QByteArray>

#include <optional>

namespace corvane {

// Cuts the server's byte stream into complete responses: a line, with every "{n}" literal that
// ends a line read in full, up to the line that ends the response. Sizes are checked before
// anything is buffered, so a hostile server can never make the client hold more than the caps.
class ImapFramer {
public:
    struct Limits {
        qsizetype lineBytes = 64 * 1024;       // one line without its literals
        qsizetype literalBytes = 16 * 1024 * 1024;
        qsizetype responseBytes = 32 * 1024 * 1024;
    };

    ImapFramer();
    explicit ImapFramer(Limits limits);

    // Appends received bytes. Once a limit is passed the framer is broken for good.
    void feed(const QByteArray &bytes);
    // The next complete response (ending in CRLF), if one is there.
    std::optional<QByteArray> next();
    bool broken() const { return broken_; }

private:
    // Scans from scanned_ for the end of the pending response.
    bool scan();

    Limits limits_;
    QByteArray buffer_;
    qsizetype scanned_ = 0;   // bytes of buffer_ known to belong to the current response
    qsizetype lineStart_ = 0; // where the current line of that response began
    qsizetype responseEnd_ = -1;
    bool broken_ = false;
};

} // namespace corvane
