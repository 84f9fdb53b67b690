// libFuzzer target for the IMAP response reader: the bytes go through the framer in uneven
// pieces, and every response it cuts goes to the parser. Any crash, hang or sanitizer report is
// a finding; parse errors and refused sizes are the expected outcomes.
#include "providers/imap/imap_framer.h"
#include "providers/imap/imap_response.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    corvane::ImapFramer::Limits limits;
    limits.literalBytes = 8192;
    limits.responseBytes = 16384;
    corvane::ImapFramer framer(limits);
    // The first byte picks the piece size, so splits inside literals and CRLFs get explored.
    const qsizetype piece = 1 + static_cast<unsigned char>(bytes.at(0)) % 64;
    for (qsizetype i = 1; i < bytes.size(); i += piece) {
        framer.feed(bytes.mid(i, piece));
        while (auto response = framer.next()) {
            try {
                corvane::parseImapResponse(*response);
            } catch (const corvane::ImapParseError &) {
            }
        }
        if (framer.broken())
            break;
    }
    return 0;
}
