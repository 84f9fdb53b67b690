#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// Mailbox names on the wire (RFC 3501 5.1.3): printable ASCII as itself, "&" as "&-", and other
// text as "&" + modified Base64 of its UTF-16 + "-".
QByteArray encodeMailboxName(const QString &name);
// Nothing for a name that is not valid modified UTF-7.
std::optional<QString> decodeMailboxName(const QByteArray &wire);

} // namespace corvane
