// libFuzzer target for mailbox names as servers send them (modified UTF-7): decoding any bytes
// ends cleanly, and whatever a name decodes to, and any text at all read as UTF-16, encodes to
// a name that decodes back to that same text.
#include "providers/imap/modified_utf7.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void roundTrip(const QString &text)
{
    if (corvane::decodeMailboxName(corvane::encodeMailboxName(text)) != text) {
        std::fprintf(stderr, "a name does not come back from its encoding\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (const std::optional<QString> name = corvane::decodeMailboxName(bytes))
        roundTrip(*name);
    QString units;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        units += QChar(static_cast<char16_t>((static_cast<unsigned char>(bytes.at(i)) << 8) |
                                             static_cast<unsigned char>(bytes.at(i + 1))));
    roundTrip(units);
    return 0;
}
