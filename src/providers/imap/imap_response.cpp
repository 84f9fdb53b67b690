/*
 * Parses one complete IMAP response into typed data and estimates how much memory that data holds.
 * parseImapResponse() tells continuation, untagged and tagged responses apart, and a single Reader
 * then moves through the bytes from front to back. Nested syntax first becomes a tree of
 * ImapValue, from which the envelope, address and body structure functions build their results
 * without touching the bytes again. Errors are thrown as ImapParseError; fetch() catches those
 * from envelopes and body structures, so that the other attributes survive. imapFootprint() works
 * on the finished data and adds up its heap blocks.
 */
#include "providers/imap/imap_response.h"

namespace corvane {

namespace {

// Bounds the recursion of value() and bodyPart(), so that the nesting of a response cannot decide
// how much stack is used. Depth counts from 0, so a list at depth 48 is still read and one at
// depth 49 is not.
constexpr int kMaxDepth = 48;

// A cursor over bytes it does not own: the array given to the constructor must outlive the reader.
// Reading methods leave pos_ just behind what they consumed, and errors report the position
// reached.
class Reader {
public:
    explicit Reader(const QByteArray &bytes) : bytes_(bytes) {}

    // Being noreturn lets callers such as bracketed() end in fail() without returning a value.
    [[noreturn]] void fail(const char *what) const { throw ImapParseError(QString::fromLatin1(what), pos_); }

    // A CR counts as the end only when it is the second to last byte, so a line break in the
    // middle of a response is not mistaken for its end.
    bool atEnd() const { return pos_ >= bytes_.size() || (bytes_.at(pos_) == '\r' && pos_ + 2 == bytes_.size()); }
    // Yields NUL past the end, which is why expect() and take() need no bounds check of their own
    // for the printable characters they are asked for.
    char peek() const { return pos_ < bytes_.size() ? bytes_.at(pos_) : '\0'; }
    void expect(char c)
    {
        if (peek() != c)
            fail("unexpected character");
        ++pos_;
    }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }
    void space() { expect(' '); }
    void skipSpaces()
    {
        while (peek() == ' ')
            ++pos_;
    }

    // Up to the next space, parenthesis, quote, brace or line end; a "[…]" part (a section
    // or a response code) is taken whole, as in BODY[HEADER.FIELDS (SUBJECT)]<0>.
    QByteArray atom()
    {
        const qsizetype start = pos_;
        while (pos_ < bytes_.size()) {
            const char c = bytes_.at(pos_);
            if (c == '[') {
                // Jumping to the bracket's end keeps the space and parentheses of
                // BODY[HEADER.FIELDS (SUBJECT)]<0> in one atom. The loop then goes on, so the <0>
                // is included too. A "]" behind the next CR belongs to later data, such as a
                // literal, and must not close this bracket.
                const qsizetype close = bytes_.indexOf(']', pos_);
                const qsizetype lineEnd = bytes_.indexOf('\r', pos_);
                if (close < 0 || (lineEnd >= 0 && close > lineEnd))
                    fail("unterminated bracket");
                pos_ = close + 1;
                continue;
            }
            // A backslash is not in this list, so flags such as \Seen are read as atoms.
            if (c == ' ' || c == '(' || c == ')' || c == '"' || c == '\r' || c == '\n' || c == '{' || c == ']')
                break;
            // Without the cast, bytes above 0x7f would be negative where char is signed and be
            // refused as control characters; as written they are accepted.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                fail("control character in atom");
            ++pos_;
        }
        // An atom is never empty. Loops that call value() until the end rely on this: each call
        // either moves the cursor or throws.
        if (pos_ == start)
            fail("expected an atom");
        return bytes_.mid(start, pos_ - start);
    }

    // Returns the content without the outer quotes and with escapes resolved: "a\"b" gives a"b.
    // Running out of bytes before the closing quote is an error, not a short result.
    QByteArray quoted()
    {
        expect('"');
        QByteArray out;
        while (true) {
            if (pos_ >= bytes_.size())
                fail("unterminated string");
            const char c = bytes_.at(pos_++);
            if (c == '"')
                return out;
            if (c == '\\') {
                if (pos_ >= bytes_.size())
                    fail("unterminated string");
                out += bytes_.at(pos_++);
            } else if (c == '\r' || c == '\n') {
                fail("line break in quoted string");
            } else {
                out += c;
            }
        }
    }

    // Reads "{5}", CRLF and then exactly five bytes, whatever they are: quotes, parentheses and
    // line breaks in them have no meaning here. The "{5+}" form is read the same way.
    QByteArray literal()
    {
        expect('{');
        const qsizetype close = bytes_.indexOf('}', pos_);
        if (close < 0)
            fail("unterminated literal size");
        QByteArray digits = bytes_.mid(pos_, close - pos_);
        if (digits.endsWith('+'))
            digits.chop(1);
        bool ok = false;
        const qint64 size = digits.toLongLong(&ok);
        if (!ok || size < 0)
            fail("bad literal size");
        pos_ = close + 1;
        expect('\r');
        expect('\n');
        // Compares with what is left instead of computing pos_ + size, which could overflow for a
        // huge announced size.
        if (bytes_.size() - pos_ < size)
            fail("literal longer than the response");
        QByteArray out = bytes_.mid(pos_, size);
        pos_ += size;
        return out;
    }

    // Reads one value of any kind, chosen by its first byte, and calls itself for the items of a
    // list. depth is the number of lists around this value.
    ImapValue value(int depth)
    {
        ImapValue v;
        // The list is stepped over rather than refused, which leaves the cursor behind it so that
        // the values that follow can still be read. Strings and atoms at this depth are read as
        // usual, since they do not recurse.
        if (depth > kMaxDepth && peek() == '(') {
            skipList();
            v.kind = ImapValue::Kind::unreadable;
            return v;
        }
        switch (peek()) {
        case '(':
            ++pos_;
            v.kind = ImapValue::Kind::list;
            skipSpaces();
            // Spaces between items are optional, because address lists and multipart bodies put
            // lists side by side, as in "(a)(b)". An empty "()" gives a list without items.
            while (!take(')')) {
                if (atEnd())
                    fail("unterminated list");
                v.items.push_back(value(depth + 1));
                skipSpaces();
            }
            return v;
        case '"':
            v.kind = ImapValue::Kind::string;
            v.text = quoted();
            return v;
        case '{':
            v.kind = ImapValue::Kind::string;
            v.text = literal();
            return v;
        default:
            v.text = atom();
            // Just the bare word is nil, in any case; a quoted "NIL" took the branch above and
            // stays a string.
            v.kind = v.text.compare("NIL", Qt::CaseInsensitive) == 0 ? ImapValue::Kind::nil : ImapValue::Kind::atom;
            if (v.kind == ImapValue::Kind::nil)
                v.text.clear();
            return v;
        }
    }

    // Steps over a list of any depth without recursion; strings and literals inside it may hold
    // parentheses of their own.
    void skipList()
    {
        // The caller has seen a "(", so the first pass raises this to 1 and the loop ends at the
        // matching parenthesis. For "(a (b))" it goes 1, 2, 1, 0.
        qsizetype depth = 0;
        do {
            if (atEnd())
                fail("unterminated list");
            switch (peek()) {
            case '(':
                ++depth;
                ++pos_;
                break;
            case ')':
                --depth;
                ++pos_;
                break;
            case '"':
                // Called to move the cursor; the returned bytes are dropped. Stepping through the
                // string byte by byte would count a parenthesis inside it.
                quoted();
                break;
            case '{':
                literal();
                break;
            default:
                ++pos_;
                break;
            }
        } while (depth > 0);
    }

    // Takes everything left except the final CRLF and puts the cursor at the very end, so nothing
    // can be read after it.
    QByteArray rest()
    {
        qsizetype end = bytes_.size();
        if (bytes_.endsWith("\r\n"))
            end -= 2;
        QByteArray out = pos_ < end ? bytes_.mid(pos_, end - pos_) : QByteArray();
        pos_ = bytes_.size();
        return out;
    }

    // The bytes up to the "]" that closes a response code, parentheses respected.
    QByteArray bracketed()
    {
        expect('[');
        const qsizetype start = pos_;
        int depth = 0;
        while (pos_ < bytes_.size()) {
            const char c = bytes_.at(pos_);
            // A response code must close on its own line.
            if (c == '\r')
                break;
            // While a parenthesis is open, "]" is ordinary text. A surplus ")" makes depth
            // negative, which still lets the next "]" close the code.
            if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            else if (c == ']' && depth <= 0) {
                QByteArray out = bytes_.mid(start, pos_ - start);
                ++pos_;
                return out;
            }
            ++pos_;
        }
        fail("unterminated response code");
    }

private:
    const QByteArray &bytes_;
    qsizetype pos_ = 0;
};

QByteArray lower(QByteArray text)
{
    return text.toLower();
}

// No value means the word is not a status, which untagged() uses to go on to the data keywords.
std::optional<ImapStatus> statusOf(const QByteArray &word)
{
    const QByteArray upper = word.toUpper();
    if (upper == "OK")
        return ImapStatus::ok;
    if (upper == "NO")
        return ImapStatus::no;
    if (upper == "BAD")
        return ImapStatus::bad;
    if (upper == "BYE")
        return ImapStatus::bye;
    if (upper == "PREAUTH")
        return ImapStatus::preauth;
    return std::nullopt;
}

// Expects the status word to be consumed already. For "[UIDNEXT 4392] Predicted" the code is
// UIDNEXT, the one argument is 4392 and the text is "Predicted".
ImapStatusResponse statusResponse(Reader &reader, ImapStatus status)
{
    ImapStatusResponse response;
    response.status = status;
    reader.skipSpaces();
    if (reader.peek() == '[') {
        const QByteArray code = reader.bracketed().simplified();
        const qsizetype space = code.indexOf(' ');
        response.code = (space < 0 ? code : code.left(space)).toUpper();
        if (space >= 0) {
            QByteArray arguments = code.mid(space + 1);
            // Parentheses become spaces, so a list is flattened into the arguments:
            // "PERMANENTFLAGS (\Seen \Deleted)" gives two of them, \Seen and \Deleted.
            arguments.replace('(', ' ').replace(')', ' ');
            for (const QByteArray &argument : arguments.simplified().split(' '))
                if (!argument.isEmpty())
                    response.codeArguments << argument;
        }
        reader.skipSpaces();
    }
    response.text = reader.rest();
    return response;
}

// Flattens nil, lists and unreadable values to empty bytes. Use bytes() directly where absent and
// empty must be told apart.
QByteArray textOf(const ImapValue &value)
{
    return value.bytes().value_or(QByteArray());
}

// A value that is not a list, such as NIL, gives no addresses. Of the four fields of an entry, the
// second is not kept.
QList<ImapAddress> addresses(const ImapValue &value)
{
    QList<ImapAddress> out;
    if (!value.isList())
        return out;
    for (const ImapValue &entry : value.items) {
        // An entry that is not an address is left out; the rest of the list still counts.
        if (!entry.isList() || entry.items.size() != 4)
            continue;
        // Group markers (no host) carry no address of their own.
        if (entry.items[3].kind == ImapValue::Kind::nil)
            continue;
        out << ImapAddress{textOf(entry.items[0]), textOf(entry.items[2]), textOf(entry.items[3])};
    }
    return out;
}

// The ten fields are taken by position: date, subject, six address lists, then the in-reply-to and
// message ids. Fewer are an error, further ones are ignored. The offset is 0 because the tree no
// longer knows where its values stood.
ImapEnvelope envelope(const ImapValue &value)
{
    if (!value.isList() || value.items.size() < 10)
        throw ImapParseError(QStringLiteral("bad envelope"), 0);
    const auto &f = value.items;
    return ImapEnvelope{textOf(f[0]),   textOf(f[1]),   addresses(f[2]), addresses(f[3]),
                        addresses(f[4]), addresses(f[5]), addresses(f[6]), addresses(f[7]),
                        textOf(f[8]),   textOf(f[9])};
}

// The list alternates names and values: ("CHARSET" "UTF-8") becomes charset with the value UTF-8,
// whose case is kept. A last name without a value is dropped, and a repeated name keeps its last
// value.
std::map<QByteArray, QByteArray> parameters(const ImapValue &value)
{
    std::map<QByteArray, QByteArray> out;
    if (!value.isList())
        return out;
    for (std::size_t i = 0; i + 1 < value.items.size(); i += 2)
        out[lower(textOf(value.items[i]))] = textOf(value.items[i + 1]);
    return out;
}

// Expects a list of the type and its parameters. For NIL the part stays as it was, so a missing
// disposition is simply empty.
void disposition(const ImapValue &value, ImapBodyPart &part)
{
    if (!value.isList() || value.items.empty())
        return;
    part.disposition = lower(textOf(value.items[0]));
    if (value.items.size() > 1)
        part.dispositionParameters = parameters(value.items[1]);
}

// Builds the dotted part number: parent "" and index 2 give "2", parent "2" and index 1 give
// "2.1".
QByteArray childSection(const QByteArray &parent, int index)
{
    const QByteArray number = QByteArray::number(index);
    return parent.isEmpty() ? number : parent + '.' + number;
}

// Turns a body structure value into a tree of parts, recursing for the children of a multipart.
// One bad part throws through all levels, so the caller gets a whole tree or none.
ImapBodyPart bodyPart(const ImapValue &value, const QByteArray &section, int depth)
{
    if (depth > kMaxDepth || !value.isList() || value.items.empty())
        throw ImapParseError(QStringLiteral("bad body structure"), 0);
    // A field that value() skipped for its depth would otherwise read as empty text and leave a
    // part that looks complete.
    for (const ImapValue &item : value.items)
        if (item.kind == ImapValue::Kind::unreadable)
            throw ImapParseError(QStringLiteral("body structure nested too deeply"), 0);
    ImapBodyPart part;
    part.section = section;
    const auto &f = value.items;
    // A multipart begins with its children, a single part with its type as a string. For a list of
    // a plain and an HTML part followed by "ALTERNATIVE", the children get sections 1 and 2 and
    // the subtype is alternative.
    if (f[0].isList()) {
        part.type = "multipart";
        std::size_t i = 0;
        int index = 1;
        for (; i < f.size() && f[i].isList(); ++i, ++index)
            part.children.push_back(bodyPart(f[i], childSection(section, index), depth + 1));
        // What follows the children is optional but ordered: subtype, parameters, disposition.
        // Each step moves i on, so a shorter list just leaves the later fields empty.
        if (i < f.size())
            part.subtype = lower(textOf(f[i++]));
        if (i < f.size())
            part.parameters = parameters(f[i++]);
        if (i < f.size())
            disposition(f[i], part);
        return part;
    }
    if (f.size() < 7)
        throw ImapParseError(QStringLiteral("bad body part"), 0);
    part.type = lower(textOf(f[0]));
    part.subtype = lower(textOf(f[1]));
    part.parameters = parameters(f[2]);
    part.encoding = lower(textOf(f[5]));
    part.size = f[6].number();
    // Index of the first extension field, which depends on the type. An image has it at 7 and its
    // disposition at 8; text has a line count at 7, so its disposition is at 9; message/rfc822 has
    // three more fields and its disposition at 11.
    std::size_t next = 7;
    if (part.type == "text")
        next = 8; // line count
    else if (part.type == "message" && part.subtype == "rfc822")
        next = 10; // envelope, body, line count
    // Extension data: MD5, then the disposition.
    if (next + 1 < f.size())
        disposition(f[next + 1], part);
    return part;
}

// Reads the attribute list behind "FETCH" as name and value pairs. Unknown names are passed over
// together with their value, and attributes the server did not send stay unset in the result.
ImapFetch fetch(Reader &reader, qint64 sequence)
{
    ImapFetch out;
    out.sequence = sequence;
    reader.skipSpaces();
    const ImapValue attributes = reader.value(0);
    if (!attributes.isList())
        reader.fail("FETCH without attributes");
    const auto &items = attributes.items;
    for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
        const QByteArray name = items[i].text.toUpper();
        const ImapValue &value = items[i + 1];
        if (name == "UID") {
            out.uid = value.number();
        } else if (name == "FLAGS") {
            // Assigned even when the list is empty, so "FLAGS ()" differs from a response without
            // flags.
            QByteArrayList flags;
            for (const ImapValue &flag : value.items)
                flags << flag.text;
            out.flags = flags;
        } else if (name == "ENVELOPE") {
            // A bad envelope costs just the envelope. Its name goes into unreadable, which lets a
            // caller tell it from one that was not sent, and the UID and flags of the message are
            // still delivered.
            try {
                out.envelope = envelope(value);
            } catch (const ImapParseError &) {
                out.unreadable << "ENVELOPE";
            }
        } else if (name == "INTERNALDATE") {
            out.internalDate = value.bytes();
        } else if (name == "RFC822.SIZE") {
            out.size = value.number();
        } else if (name == "MODSEQ") {
            // The number comes wrapped in a list of its own, as in "MODSEQ (917)".
            if (value.isList() && value.items.size() == 1)
                out.modseq = value.items.front().number();
        } else if (name == "BODYSTRUCTURE" || name == "BODY") {
            // BODY without a bracket carries the same kind of structure, and a failure of either
            // is recorded under the one name BODYSTRUCTURE.
            try {
                out.bodyStructure = bodyPart(value, QByteArray(), 0);
            } catch (const ImapParseError &) {
                out.unreadable << "BODYSTRUCTURE";
            }
        } else if (name.startsWith("BODY[")) {
            // The key is what stands between the brackets, in upper case, and an offset behind
            // them is not part of it: "BODY[TEXT]<0>" is stored as TEXT. NIL content is stored as
            // empty bytes.
            const qsizetype close = name.indexOf(']');
            out.sections[name.mid(5, close - 5)] = value.bytes().value_or(QByteArray());
        }
    }
    return out;
}

// Handles what follows "* ". A leading number means the keyword comes second, as in "12 EXISTS";
// otherwise the first word is the keyword. Keywords not handled here end as ImapOtherData with
// just their name, not as an error.
ImapUntaggedData untagged(Reader &reader)
{
    const QByteArray first = reader.atom();
    bool isNumber = false;
    const qint64 number = first.toLongLong(&isNumber);
    if (isNumber) {
        reader.space();
        const QByteArray name = reader.atom().toUpper();
        if (name == "EXISTS")
            return ImapExists{number};
        if (name == "FETCH")
            return fetch(reader, number);
        return ImapOtherData{name};
    }
    const QByteArray name = first.toUpper();
    // All five status words are accepted here, while a tagged response may not carry BYE or
    // PREAUTH.
    if (const auto status = statusOf(name))
        return statusResponse(reader, *status);
    if (name == "CAPABILITY") {
        ImapCapabilities capabilities;
        for (const QByteArray &word : reader.rest().simplified().split(' '))
            if (!word.isEmpty())
                capabilities.names << word.toUpper();
        return capabilities;
    }
    if (name == "LIST" || name == "LSUB") {
        ImapListEntry entry;
        reader.space();
        const ImapValue flags = reader.value(0);
        for (const ImapValue &flag : flags.items)
            entry.flags << flag.text;
        reader.space();
        // A NIL delimiter becomes empty bytes. The name below is kept as the server sent it, with
        // no decoding of its mailbox encoding.
        entry.delimiter = textOf(reader.value(0));
        reader.space();
        const ImapValue mailbox = reader.value(0);
        entry.name = textOf(mailbox);
        return entry;
    }
    if (name == "SEARCH") {
        ImapSearch search;
        reader.skipSpaces();
        while (!reader.atEnd()) {
            const ImapValue value = reader.value(0);
            // Values that are not numbers, such as a trailing "(MODSEQ 917)", are read and
            // dropped.
            if (const auto n = value.number()) {
                // Checked before adding, so a result of exactly the limit passes and the next
                // number fails the whole response.
                if (search.numbers.size() == kImapSearchResultLimit)
                    reader.fail("too many search results");
                search.numbers << *n;
            }
            reader.skipSpaces();
        }
        return search;
    }
    if (name == "STATUS") {
        ImapMailboxStatus status;
        reader.space();
        status.mailbox = textOf(reader.value(0));
        reader.skipSpaces();
        const ImapValue items = reader.value(0);
        // Names and numbers alternate: "(MESSAGES 231 UIDNEXT 44292)" gives two entries. A value
        // that is not a valid number is stored as -1, which number() itself never returns.
        for (std::size_t i = 0; i + 1 < items.items.size(); i += 2)
            status.items[items.items[i].text.toUpper()] = items.items[i + 1].number().value_or(-1);
        return status;
    }
    return ImapOtherData{name};
}

// What the allocator adds to every block, with the header of Qt's shared arrays.
constexpr qsizetype kBlockOverhead = 48;

// Counts capacity rather than size, since the spare room is allocated too. The heapOf() overloads
// count just what a value owns on the heap; the object itself is counted by whoever holds it.
qsizetype heapOf(const QByteArray &bytes)
{
    return bytes.isEmpty() ? 0 : bytes.capacity() + kBlockOverhead;
}

qsizetype heapOf(const QByteArrayList &list)
{
    qsizetype total = list.isEmpty() ? 0 : list.capacity() * qsizetype(sizeof(QByteArray)) + kBlockOverhead;
    for (const QByteArray &bytes : list)
        total += heapOf(bytes);
    return total;
}

template <typename Value>
qsizetype heapOf(const std::map<QByteArray, Value> &map)
{
    qsizetype total = 0;
    for (const auto &[key, value] : map) {
        total += qsizetype(sizeof(std::pair<const QByteArray, Value>)) + 32 + kBlockOverhead + heapOf(key);
        // Other value types, such as the numbers of a mailbox status, lie inside the pair already
        // counted above.
        if constexpr (std::is_same_v<Value, QByteArray>)
            total += heapOf(value);
    }
    return total;
}

qsizetype heapOf(const QList<ImapAddress> &addresses)
{
    qsizetype total = addresses.isEmpty() ? 0 : addresses.capacity() * qsizetype(sizeof(ImapAddress)) + kBlockOverhead;
    for (const ImapAddress &address : addresses)
        total += heapOf(address.name) + heapOf(address.mailbox) + heapOf(address.host);
    return total;
}

qsizetype heapOf(const ImapBodyPart &part)
{
    qsizetype total = heapOf(part.type) + heapOf(part.subtype) + heapOf(part.parameters) + heapOf(part.encoding) +
                      heapOf(part.disposition) + heapOf(part.dispositionParameters) + heapOf(part.section);
    // The capacity covers the child objects themselves, and the recursion below adds what each of
    // them owns, so nothing is counted twice. The depth check in bodyPart() bounds this recursion
    // as well.
    if (!part.children.empty())
        total += qsizetype(part.children.capacity() * sizeof(ImapBodyPart)) + kBlockOverhead;
    for (const ImapBodyPart &child : part.children)
        total += heapOf(child);
    return total;
}

qsizetype heapOf(const ImapStatusResponse &status)
{
    return heapOf(status.code) + heapOf(status.codeArguments) + heapOf(status.text);
}

qsizetype heapOf(const ImapCapabilities &capabilities)
{
    return heapOf(capabilities.names);
}

qsizetype heapOf(const ImapListEntry &entry)
{
    return heapOf(entry.flags) + heapOf(entry.delimiter) + heapOf(entry.name);
}

qsizetype heapOf(const ImapExists &)
{
    return 0;
}

qsizetype heapOf(const ImapSearch &search)
{
    return search.numbers.isEmpty() ? 0 : search.numbers.capacity() * qsizetype(sizeof(qint64)) + kBlockOverhead;
}

qsizetype heapOf(const ImapFetch &fetch)
{
    qsizetype total = 0;
    if (fetch.flags)
        total += heapOf(*fetch.flags);
    if (fetch.envelope) {
        const ImapEnvelope &envelope = *fetch.envelope;
        total += heapOf(envelope.date) + heapOf(envelope.subject) + heapOf(envelope.inReplyTo) +
                 heapOf(envelope.messageId);
        // Pointers, because an initializer list of the values would copy all six lists.
        for (const auto *list : {&envelope.from, &envelope.sender, &envelope.replyTo, &envelope.to, &envelope.cc,
                                 &envelope.bcc})
            total += heapOf(*list);
    }
    if (fetch.internalDate)
        total += heapOf(*fetch.internalDate);
    if (fetch.bodyStructure)
        total += heapOf(*fetch.bodyStructure);
    return total + heapOf(fetch.sections) + heapOf(fetch.unreadable);
}

qsizetype heapOf(const ImapMailboxStatus &status)
{
    return heapOf(status.mailbox) + heapOf(status.items);
}

qsizetype heapOf(const ImapOtherData &other)
{
    return heapOf(other.name);
}

} // namespace

// An estimate of the memory one untagged item takes, not an exact figure: the variant itself, one
// block around it, and what its current alternative owns. A new alternative in ImapUntaggedData
// needs a heapOf() overload that accepts it.
qsizetype imapFootprint(const ImapUntaggedData &data)
{
    return qsizetype(sizeof(ImapUntaggedData)) + kBlockOverhead +
           std::visit([](const auto &item) { return heapOf(item); }, data);
}

ImapParseError::ImapParseError(const QString &what, qsizetype offset)
    : CorvaneError(QStringLiteral("IMAP response: %1 at %2").arg(what).arg(offset)), offset_(offset)
{
}

// An empty quoted string returns empty bytes, while NIL returns no value at all.
std::optional<QByteArray> ImapValue::bytes() const
{
    if (kind != Kind::atom && kind != Kind::string)
        return std::nullopt;
    return text;
}

// Quoted digits are not a number. Text that does not fit 64 bits or is negative gives no value
// either, so callers need not check the sign.
std::optional<qint64> ImapValue::number() const
{
    if (kind != Kind::atom)
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

// Expects exactly one response with its literals and final CRLF, the form ImapFramer::next()
// returns. The first byte decides the kind: "+" for a continuation, "*" for untagged data,
// anything else begins a tag.
ImapResponse parseImapResponse(const QByteArray &bytes)
{
    // atEnd() and rest() recognise the end by this CRLF, so it is checked before any reading
    // starts.
    if (!bytes.endsWith("\r\n"))
        throw ImapParseError(QStringLiteral("response without line end"), bytes.size());
    Reader reader(bytes);
    ImapResponse response;
    if (reader.take('+')) {
        response.kind = ImapResponse::Kind::continuation;
        reader.skipSpaces();
        response.continuation = reader.rest();
        return response;
    }
    if (reader.take('*')) {
        reader.space();
        response.kind = ImapResponse::Kind::untagged;
        response.data = untagged(reader);
        return response;
    }
    response.kind = ImapResponse::Kind::tagged;
    response.tag = reader.atom();
    reader.space();
    const auto status = statusOf(reader.atom());
    if (!status || *status == ImapStatus::bye || *status == ImapStatus::preauth)
        reader.fail("bad tagged status");
    response.data = statusResponse(reader, *status);
    return response;
}

} // namespace corvane
