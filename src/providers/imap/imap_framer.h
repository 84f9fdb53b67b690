#pragma once

#include <QByteArray>

#include <optional>

namespace corvane {

// Cuts the server's byte stream into complete responses: a line, with every "{n}" literal that
// ends a line read in full, up to the line that ends the response. Sizes are checked before
// anything is buffered, so a hostile server can never make the client hold more than the caps.
// A single line may grow up to the response cap: real servers send SEARCH results, FLAGS lists and
// envelopes far beyond any smaller line limit.
class ImapFramer {
public:
    struct Limits {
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
    // Whether any byte has arrived that no response returned by next() contained.
    bool hasPendingBytes() const { return buffer_.size() > start_; }

private:
    // Scans from scanned_ for the end of the pending response.
    bool scan();
    void breakDown();

    Limits limits_;
    // Responses are read from start_ on; the consumed front is dropped only now and then, so a
    // burst of many small responses is not moved once per response.
    QByteArray buffer_;
    qsizetype start_ = 0;     // where the pending response begins
    qsizetype scanned_ = 0;   // bytes up to here are known to belong to the pending response
    qsizetype lineStart_ = 0; // where the current line of that response began
    qsizetype responseEnd_ = -1;
    bool broken_ = false;
};

} // namespace corvane
