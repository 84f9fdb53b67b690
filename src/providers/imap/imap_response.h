#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace corvane {

// A response that does not follow the grammar; carries where parsing stopped.
class ImapParseError : public CorvaneError {
public:
    ImapParseError(const QString &what, qsizetype offset);
    qsizetype offset() const { return offset_; }

private:
    qsizetype offset_;
};

// One value of a response: an atom (numbers and flags included), a string (quoted or literal),
// NIL, or a parenthesised list. A list nested deeper than the reader goes is skipped whole and
// stands as one unreadable value.
struct ImapValue {
    enum class Kind { atom, string, nil, list, unreadable };
    Kind kind = Kind::nil;
    QByteArray text;
    std::vector<ImapValue> items;

    bool isAtom() const { return kind == Kind::atom; }
    bool isList() const { return kind == Kind::list; }
    // Strings and atoms as bytes; NIL as nothing.
    std::optional<QByteArray> bytes() const;
    std::optional<qint64> number() const;
    friend bool operator==(const ImapValue &, const ImapValue &) = default;
};

enum class ImapStatus { ok, no, bad, bye, preauth };

// A status response: tagged completion, or an untagged OK/NO/BAD/BYE/PREAUTH, with its
// optional response code ("[UIDVALIDITY 7]").
struct ImapStatusResponse {
    ImapStatus status = ImapStatus::ok;
    QByteArray code;
    QByteArrayList codeArguments;
    QByteArray text;
    friend bool operator==(const ImapStatusResponse &, const ImapStatusResponse &) = default;
};

struct ImapAddress {
    QByteArray name;
    QByteArray mailbox;
    QByteArray host;
    friend bool operator==(const ImapAddress &, const ImapAddress &) = default;
};

struct ImapEnvelope {
    QByteArray date;
    QByteArray subject;
    QList<ImapAddress> from, sender, replyTo, to, cc, bcc;
    QByteArray inReplyTo;
    QByteArray messageId;
    friend bool operator==(const ImapEnvelope &, const ImapEnvelope &) = default;
};

// One node of a BODYSTRUCTURE; leaves carry a section number ("1.2"), or none for a message
// that is a single part.
struct ImapBodyPart {
    QByteArray type;    // lower case
    QByteArray subtype; // lower case
    std::map<QByteArray, QByteArray> parameters; // names lower case
    QByteArray encoding;                         // lower case
    QByteArray disposition; // lower case
    std::map<QByteArray, QByteArray> dispositionParameters;
    QByteArray section;
    std::vector<ImapBodyPart> children; // multipart only
    std::optional<qint64> size;         // none when the server sent NIL
    bool isMultipart() const { return type == "multipart"; }
    friend bool operator==(const ImapBodyPart &, const ImapBodyPart &) = default;
};

struct ImapFetch {
    qint64 sequence = 0;
    std::optional<qint64> uid;
    std::optional<QByteArrayList> flags;
    std::optional<ImapEnvelope> envelope;
    std::optional<QByteArray> internalDate;
    std::optional<qint64> size;
    std::optional<qint64> modseq; // MODSEQ (n), once CONDSTORE is on
    std::optional<ImapBodyPart> bodyStructure;
    std::map<QByteArray, QByteArray> sections; // "1.2" -> bytes, from BODY[1.2]
    // Items that were there but could not be read ("ENVELOPE", "BODYSTRUCTURE"): one bad item
    // costs its message, never the rest of the response or the connection.
    QByteArrayList unreadable;
    friend bool operator==(const ImapFetch &, const ImapFetch &) = default;
};

struct ImapListEntry {
    QByteArrayList flags;
    QByteArray delimiter; // empty for NIL
    QByteArray name;      // as sent: modified UTF-7
    friend bool operator==(const ImapListEntry &, const ImapListEntry &) = default;
};

struct ImapMailboxStatus {
    QByteArray mailbox;
    std::map<QByteArray, qint64> items; // upper case names
    friend bool operator==(const ImapMailboxStatus &, const ImapMailboxStatus &) = default;
};

struct ImapCapabilities {
    QByteArrayList names; // upper case
    friend bool operator==(const ImapCapabilities &, const ImapCapabilities &) = default;
};

struct ImapExists {
    qint64 count = 0;
    friend bool operator==(const ImapExists &, const ImapExists &) = default;
};

// More results than any search of the adapter needs: a longer answer is a parse error, so that
// a server cannot make one line cost eight bytes of memory for every two it sends.
inline constexpr qsizetype kImapSearchResultLimit = 1'000'000;

struct ImapSearch {
    QList<qint64> numbers;
    friend bool operator==(const ImapSearch &, const ImapSearch &) = default;
};

// Untagged data that nothing here uses (RECENT, FLAGS, EXPUNGE, ENABLED …).
struct ImapOtherData {
    QByteArray name;
    friend bool operator==(const ImapOtherData &, const ImapOtherData &) = default;
};

using ImapUntaggedData = std::variant<ImapStatusResponse, ImapCapabilities, ImapListEntry, ImapExists, ImapSearch,
                                      ImapFetch, ImapMailboxStatus, ImapOtherData>;

struct ImapResponse {
    enum class Kind { tagged, untagged, continuation };
    Kind kind = Kind::untagged;
    QByteArray tag;             // tagged only
    ImapUntaggedData data;      // untagged; tagged responses hold their ImapStatusResponse here
    QByteArray continuation;    // text after "+ "
    const ImapStatusResponse *status() const { return std::get_if<ImapStatusResponse>(&data); }
};

// What an item of untagged data costs in memory, at least: the item itself and every buffer it
// owns, so that a budget of kept data bounds what the process holds.
qsizetype imapFootprint(const ImapUntaggedData &data);

// Parses one complete response as ImapFramer delivers it (ending in CRLF, literals inline).
// Never recursive beyond a fixed depth: a deeper nesting is a parse error.
ImapResponse parseImapResponse(const QByteArray &response);

} // namespace corvane
