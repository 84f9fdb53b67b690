#pragma once

#include <QMap>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

namespace corvane::testing {

// The mail peers the test fixture started (Dovecot, SMTP submission servers, a test CA); see
// tests/peers/peers-up.sh. Users are made per test, so tests never share a mailbox.
class MailPeers {
public:
    static MailPeers &instance();

    quint16 port(const char *name) const;
    QString certificate(const char *file) const; // a file in the certificate folder
    // Trusts only the test CA.
    QSslConfiguration tls() const;

    // A Dovecot user no other test of this run has had, with an empty mailbox; the password is
    // "secret".
    QString addUser();
    // Writes `count` plain messages (after the charset and multipart samples when `samples`)
    // into the user's inbox; `fresh` delivers to new/ as mail that just arrived.
    void seed(const QString &user, int count, bool samples = false, bool fresh = false);
    // Delivers one raw message into the user's inbox.
    void save(const QString &user, const QByteArray &message) const;
    // Runs doveadm against the test instance and returns its output.
    QString doveadm(const QStringList &arguments) const;
    // Closes every IMAP connection of the user at the server and returns once they are gone.
    void kick(const QString &user) const;
    // Stops the user's IMAP processes at the server, or lets them go on: their connections stay
    // open and answer nothing meanwhile, as a server that is slow to answer.
    void pause(const QString &user, bool paused) const;
    // The successful logins of the user at the Dovecot instance with change tracking, as its log
    // tells them; waits for the log to catch up with `atLeast`.
    int logins(const QString &user, int atLeast = 1) const;
    // Messages the good SMTP server accepted, oldest first, as raw bytes.
    QList<QByteArray> acceptedMessages() const;
    // One accepted message with its envelope (JSON with "mail_from", "rcpt_tos", "mail_options").
    struct Accepted {
        QByteArray message;
        QByteArray envelope;
    };
    // The accepted messages whose bytes contain `marker` (their Message-ID, say), oldest first.
    // Other test programs send through the same server at the same time, so a test picks out its
    // own messages instead of counting all of them.
    QList<Accepted> acceptedContaining(const QByteArray &marker) const;

private:
    MailPeers();
    // The server's processes for the user's open IMAP connections.
    QList<int> imapProcesses(const QString &user) const;

    QString dir_;
    QMap<QString, QString> env_;
    int users_ = 0;
};

} // namespace corvane::testing
