#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <variant>

namespace corvane {

// A command as data: its name and arguments; the client adds the tag. Strings are always sent
// quoted or as literals, so no argument can change the shape of the command.
class ImapCommand {
public:
    struct Atom {
        QByteArray text; // sequence sets, flag lists, item lists: built by us, never from input
    };
    struct String {
        QByteArray bytes;
    };
    using Argument = std::variant<Atom, String>;

    explicit ImapCommand(QByteArray name) : name_(std::move(name)) {}

    ImapCommand &atom(QByteArray text);
    ImapCommand &string(QByteArray bytes);
    ImapCommand &string(const QString &text) { return string(text.toUtf8()); }
    ImapCommand &mailbox(const QString &name);

    const QByteArray &name() const { return name_; }

    // The bytes on the wire, cut where a synchronising literal must wait for the server's "+".
    // With `literalPlus` every literal is non-synchronising and there is one piece.
    QList<QByteArray> serialize(const QByteArray &tag, bool literalPlus) const;

    // Login secrets stay out of every printable form of a command.
    static ImapCommand login(const QString &user, const QString &password);
    static ImapCommand authenticateXoauth2(const QString &user, const QString &accessToken);

private:
    QByteArray name_;
    QList<Argument> arguments_;
};

} // namespace corvane
