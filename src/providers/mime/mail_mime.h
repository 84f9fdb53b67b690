#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// Reading and writing mail text. Charset labels are read the way browsers read them, since
// real mail mislabels: GB2312 and GBK as GB18030, Shift_JIS as windows-31j, Latin-1 and ASCII as
// windows-1252, the Korean labels as windows-949. Raw 8-bit text is UTF-8 when valid, else
// GB18030.

// A header value: RFC 2047 encoded words decoded, raw 8-bit bytes read as above.
QString decodeHeaderText(const QByteArray &raw);

// A fetched text section: transfer encoding undone ("base64", "quoted-printable", …), then the
// charset converted.
QString decodeTextSection(const QByteArray &bytes, const QByteArray &transferEncoding, const QByteArray &charset);

// An RFC 5322 date, or nothing when it cannot be read.
std::optional<QDateTime> parseMailDate(const QByteArray &raw);

struct OutgoingMail {
    QString from;
    QStringList to;
    QString subject;
    QString body;
    QString messageId; // without the angle brackets
    QDateTime date;
};

// The message as sent: CRLF lines, the subject in RFC 2047 words when it is not ASCII, a UTF-8
// plain-text body in a 7-bit transfer encoding.
QByteArray composePlainTextMessage(const OutgoingMail &mail);

} // namespace corvane
