/*
 * Builds one IMAP command as a list of typed arguments and turns it into the byte pieces to send.
 * The adders append to the list and return the command, so calls can be chained; wire syntax is
 * decided later, in serialize(). Atoms go out as they are, while strings are escaped and quoted or
 * sent as length-prefixed literals.
 */
#include "providers/imap/imap_command.h"

#include "providers/imap/modified_utf7.h"
#include "providers/mail_oauth_tokens.h"

namespace corvane {

namespace {
// Quoted strings take printable 7-bit text without CR, LF and NUL; anything else is a literal.
bool canQuote(const QByteArray &bytes)
{
    // Longer text goes out as a literal; exactly 1000 bytes may still be quoted, and so may an
    // empty string.
    if (bytes.size() > 1000)
        return false;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e)
            return false;
    }
    return true;
}
} // namespace

ImapCommand &ImapCommand::atom(QByteArray text)
{
    arguments_ << Atom{std::move(text)};
    return *this;
}

ImapCommand &ImapCommand::string(QByteArray bytes)
{
    arguments_ << String{std::move(bytes)};
    return *this;
}

ImapCommand &ImapCommand::mailbox(const QString &name)
{
    return string(encodeMailboxName(name));
}

QList<QByteArray> ImapCommand::serialize(const QByteArray &tag, bool literalPlus) const
{
    QList<QByteArray> pieces;
    QByteArray current = tag + ' ' + name_;
    for (const Argument &argument : arguments_) {
        current += ' ';
        if (const auto *a = std::get_if<Atom>(&argument)) {
            current += a->text;
            continue;
        }
        const QByteArray &bytes = std::get<String>(argument).bytes;
        if (canQuote(bytes)) {
            QByteArray escaped = bytes;
            // Backslashes go first, or those added before quotes would be doubled: a"b becomes
            // a\"b.
            escaped.replace('\\', "\\\\").replace('"', "\\\"");
            current += '"' + escaped + '"';
            continue;
        }
        current += '{' + QByteArray::number(bytes.size()) + (literalPlus ? "+}\r\n" : "}\r\n");
        if (!literalPlus) {
            // The sender must pause here. With tag a1, a two-byte non-ASCII user and password x,
            // LOGIN yields "a1 LOGIN {2}" with CRLF, then the two bytes, a space, "x" and CRLF.
            pieces << current;
            current.clear();
        }
        current += bytes;
    }
    current += "\r\n";
    pieces << current;
    return pieces;
}

ImapCommand ImapCommand::login(const QString &user, const QString &password)
{
    return ImapCommand("LOGIN").string(user).string(password);
}

ImapCommand ImapCommand::authenticateXoauth2(const QString &user, const QString &accessToken)
{
    return ImapCommand("AUTHENTICATE").atom("XOAUTH2").atom(xoauth2InitialResponse(user, accessToken));
}

} // namespace corvane
