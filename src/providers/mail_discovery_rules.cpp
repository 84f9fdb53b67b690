/*
 * Turns published mail settings (autoconfig XML, autodiscover XML and DNS answers in JSON) into
 * server endpoints and login names. Both XML parsers flatten the text into an XmlDocument, look
 * for server entries and pass host, port and socket kind to endpoint(); srv() does the same with
 * the fields of its records. That makes endpoint() the one gate for host names and encryption.
 * Refused input yields an empty optional or list, and nothing is remembered between calls.
 */
#include "providers/mail_discovery_rules.h"

#include "core/json.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <exception>
#include <vector>

namespace corvane {

namespace {

// Needs a letter or digit at both ends, so a trailing dot fails, and has no colon, so IPv6
// literals that MailServerEndpoint would take are refused here.
const QRegularExpression kPublicHostPattern(
    QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9](?:[a-zA-Z0-9.-]*[a-zA-Z0-9])")));
// Matches a label that is a number as a whole: "1" and "0x7f" do, "4u" does not. A bare "0x"
// counts as well.
const QRegularExpression kNumericLabel(QRegularExpression::anchoredPattern(QStringLiteral("(?:0[xX][0-9a-fA-F]*|[0-9]+)")));
const QStringList kLocalSuffixes{QStringLiteral("localhost"), QStringLiteral("local"), QStringLiteral("internal"),
                                 QStringLiteral("home"),      QStringLiteral("lan"),   QStringLiteral("invalid"),
                                 QStringLiteral("test")};
// The product's own web domain: nothing a mail domain publishes may point discovery at it.
const QString kProductWebDomain = QStringLiteral("corvane.net");
constexpr qsizetype kHostCharacterLimit = 253;

// A parsed document kept flat: elements in document order, each knowing where its subtree ends,
// so that no walk or destruction recurses however deep the input nests.
class XmlDocument {
public:
    // Positions are indexes because the vectors may reallocate while they grow. For
    // <a><b>x</b><c/></a>, a is element 0 with end 3, b is 1 with end 2 and c is 2 with end 3; the
    // text range is [0, 1) for a and b, and the empty [1, 1) for c.
    struct Element {
        QString name;
        QXmlStreamAttributes attributes;
        qsizetype end = 0;          // one past the last element of the subtree
        qsizetype firstText = 0;    // the subtree's text pieces: [firstText, endText)
        qsizetype endText = 0;
        qsizetype parent = -1;
    };

    // Appends elements and text as the reader meets them, while `open` holds the indexes of the
    // elements not yet closed, innermost last. An end tag fills in the two end positions of the
    // innermost one.
    static std::optional<XmlDocument> parse(const QString &text)
    {
        // Refused before the reader sees the text, so no declared entity can ever expand. The
        // search is plain, so the same characters inside a comment or CDATA section also refuse
        // the document.
        if (text.size() > MailDiscoveryRules::kAnswerLimit || text.contains(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive)
            || text.contains(QLatin1String("<!ENTITY"), Qt::CaseInsensitive))
            return std::nullopt;
        XmlDocument document;
        QXmlStreamReader reader(text);
        std::vector<qsizetype> open;
        while (!reader.atEnd()) {
            switch (reader.readNext()) {
            case QXmlStreamReader::StartElement: {
                Element element;
                element.name = reader.name().toString();
                element.attributes = reader.attributes();
                element.firstText = document.texts_.size();
                element.parent = open.empty() ? -1 : open.back();
                open.push_back(document.elements_.size());
                document.elements_.push_back(std::move(element));
                break;
            }
            case QXmlStreamReader::EndElement: {
                // The reader reports an end tag only for an element it has opened, so `open` is
                // not empty here. All descendants have been appended by now, which makes the
                // current sizes the ends of the subtree.
                Element &element = document.elements_[open.back()];
                element.end = document.elements_.size();
                element.endText = document.texts_.size();
                open.pop_back();
                break;
            }
            case QXmlStreamReader::Characters:
                if (!open.empty())
                    document.texts_.push_back(reader.text().toString());
                break;
            case QXmlStreamReader::DTD:
            // Skipping an unresolved entity would silently drop a piece of a value, so the whole
            // document is refused.
            case QXmlStreamReader::EntityReference:
                return std::nullopt;
            default:
                break;
            }
        }
        // Input that is cut off also ends the loop, with an error set and its open elements still
        // at end 0; nothing of such a document is used.
        if (reader.hasError() || document.elements_.empty())
            return std::nullopt;
        return document;
    }

    const std::vector<Element> &elements() const { return elements_; }

    // The trimmed text content of the first child element of `at` with that local name.
    std::optional<QString> value(qsizetype at, QStringView name) const
    {
        const Element &parent = elements_[at];
        // Jumping to a child's end steps over its descendants, so only direct children are
        // compared. The first match decides even when it is empty, and its text includes that of
        // nested elements.
        for (qsizetype child = at + 1; child < parent.end; child = elements_[child].end) {
            if (elements_[child].name == name) {
                QString content;
                for (qsizetype piece = elements_[child].firstText; piece < elements_[child].endText; ++piece)
                    content += texts_[piece];
                return content.trimmed();
            }
        }
        return std::nullopt;
    }

private:
    std::vector<Element> elements_;
    std::vector<QString> texts_;
};

QString localPart(const QString &address)
{
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    return at < 0 ? address : address.left(at);
}

QString domainPart(const QString &address)
{
    // Without an '@' the index is -1, so the whole address is returned, as localPart() does.
    return address.mid(address.lastIndexOf(QLatin1Char('@')) + 1);
}

// Settings need both servers; one without the other counts as nothing found.
std::optional<DiscoveredMailSettings> settings(std::optional<std::pair<MailServerEndpoint, QString>> imap,
                                               std::optional<std::pair<MailServerEndpoint, QString>> smtp)
{
    if (!imap || !smtp)
        return std::nullopt;
    return DiscoveredMailSettings{imap->first, smtp->first, imap->second, smtp->second, std::nullopt};
}

} // namespace

bool MailDiscoveryRules::publicHost(const QString &host)
{
    // The pattern allows neighbouring dots, hence the separate test for "..". Requiring a dot
    // turns away single-label names such as "localhost", which the suffix list below would not
    // catch.
    if (host.size() > kHostCharacterLimit || !host.contains(QLatin1Char('.'))
        || !kPublicHostPattern.match(host).hasMatch() || host.contains(QLatin1String("..")))
        return false;
    // Top-level domains are never numeric, and resolvers read a name whose last label is a
    // number (decimal, octal or hex) as an IPv4 address in one of its short forms.
    if (kNumericLabel.match(host.section(QLatin1Char('.'), -1)).hasMatch())
        return false;
    const QString lower = host.toLower();
    for (const QString &suffix : kLocalSuffixes)
        if (lower.endsWith(QLatin1Char('.') + suffix))
            return false;
    return lower != kProductWebDomain && !lower.endsWith(QLatin1Char('.') + kProductWebDomain);
}

std::optional<MailServerEndpoint> MailDiscoveryRules::endpoint(const QString &host, const QString &port,
                                                               const QString &socket)
{
    if (!publicHost(host))
        return std::nullopt;
    // Upper case makes the socket names case-insensitive. An empty or other name, such as "plain",
    // gives no endpoint, so an unencrypted server is never returned.
    const QString kind = socket.toUpper();
    MailTransportSecurity security;
    if (kind == QLatin1String("SSL") || kind == QLatin1String("TLS") || kind == QLatin1String("SSL/TLS"))
        security = MailTransportSecurity::tls;
    else if (kind == QLatin1String("STARTTLS"))
        security = MailTransportSecurity::startTls;
    else
        return std::nullopt;
    bool number = false;
    const int value = port.toInt(&number);
    if (!number)
        return std::nullopt;
    // The port range is left to the constructor: 70000 converts to a number but is refused there,
    // and the caller gets an empty result and can try its next entry.
    try {
        return MailServerEndpoint(host, value, security);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<QString> MailDiscoveryRules::username(const QString &pattern, const QString &address)
{
    QString name = pattern;
    name.replace(QLatin1String("%EMAILADDRESS%"), address)
        .replace(QLatin1String("%EMAILLOCALPART%"), localPart(address))
        .replace(QLatin1String("%EMAILDOMAIN%"), domainPart(address));
    if (name.isEmpty() || name.contains(QLatin1Char('%')) || name.contains(QLatin1Char('\r'))
        || name.contains(QLatin1Char('\n')) || name.contains(QChar(0)))
        return std::nullopt;
    return name;
}

std::optional<DiscoveredMailSettings> MailDiscoveryRules::parseAutoconfig(const QString &xml, const QString &address)
{
    const auto document = XmlDocument::parse(xml);
    if (!document)
        return std::nullopt;
    std::optional<std::pair<MailServerEndpoint, QString>> imap;
    std::optional<std::pair<MailServerEndpoint, QString>> smtp;
    const auto &elements = document->elements();
    // Takes the first usable entry of each kind, in document order and at any depth, and stops
    // once it has both.
    for (qsizetype at = 0; at < qsizetype(elements.size()) && !(imap && smtp); ++at) {
        const auto &element = elements[at];
        const QStringView type = element.attributes.value(QLatin1String("type"));
        const bool isImap = element.name == QLatin1String("incomingServer") && type == QLatin1String("imap");
        const bool isSmtp = element.name == QLatin1String("outgoingServer") && type == QLatin1String("smtp");
        // Skips elements that are no server entry and those whose kind is already filled. Past
        // this point exactly one of isImap and isSmtp is true, which the choice at the end of the
        // loop relies on.
        if ((!isImap || imap) && (!isSmtp || smtp))
            continue;
        const QString authentication = document->value(at, u"authentication").value_or(QString());
        if (authentication != QLatin1String("password-cleartext") && authentication != QLatin1String("plain")
            && authentication != QLatin1String("password"))
            continue;
        // Missing children become empty strings, which endpoint() and username() refuse, so an
        // incomplete entry is passed over and a later one can still fill its place.
        const auto server = endpoint(document->value(at, u"hostname").value_or(QString()),
                                     document->value(at, u"port").value_or(QString()),
                                     document->value(at, u"socketType").value_or(QString()));
        const auto name = username(document->value(at, u"username").value_or(QString()), address);
        if (!server || !name)
            continue;
        (isImap ? imap : smtp).emplace(*server, *name);
    }
    return settings(imap, smtp);
}

std::optional<DiscoveredMailSettings> MailDiscoveryRules::parseAutodiscover(const QString &xml,
                                                                            const QString &address)
{
    const auto document = XmlDocument::parse(xml);
    if (!document)
        return std::nullopt;
    std::optional<std::pair<MailServerEndpoint, QString>> imap;
    std::optional<std::pair<MailServerEndpoint, QString>> smtp;
    const auto &elements = document->elements();
    // Runs through all elements without stopping early, and emplace() replaces an earlier value,
    // so the last usable entry of each kind is kept.
    for (qsizetype at = 0; at < qsizetype(elements.size()); ++at) {
        if (elements[at].name != QLatin1String("Protocol"))
            continue;
        const QString type = document->value(at, u"Type").value_or(QString()).toUpper();
        if (type != QLatin1String("IMAP") && type != QLatin1String("SMTP"))
            continue;
        const bool ssl = document->value(at, u"SSL").value_or(QString()).compare(QLatin1String("on"),
                                                                                  Qt::CaseInsensitive)
                         == 0;
        // SSL "on" wins over Encryption. With neither given, the kind is empty and endpoint()
        // refuses the entry.
        const QString security = ssl ? QStringLiteral("SSL") : document->value(at, u"Encryption").value_or(QString());
        const auto server = endpoint(document->value(at, u"Server").value_or(QString()),
                                     document->value(at, u"Port").value_or(QString()), security);
        if (!server)
            continue;
        const QString login = document->value(at, u"LoginName").value_or(QString());
        (type == QLatin1String("IMAP") ? imap : smtp).emplace(*server, login.isEmpty() ? address : login);
    }
    return settings(imap, smtp);
}

QStringList MailDiscoveryRules::dnsAnswers(const QString &json, const QString &type)
{
    // These are the DNS type numbers of MX and SRV; any `type` other than "MX" is read as SRV.
    const int wanted = type == QLatin1String("MX") ? 15 : 33;
    QStringList answers;
    try {
        const Json document = Json::parse(toUtf8String(json));
        if (!document.is_object() || !document.contains("Status") || !document.at("Status").is_number_integer()
            || document.at("Status").get<qint64>() != 0)
            return {};
        if (!document.contains("Answer"))
            return {};
        const Json &list = document.at("Answer");
        if (!list.is_array())
            return {};
        for (const Json &entry : list) {
            // Answers can mix types, for instance a CNAME ahead of the wanted records. Testing
            // each field before reading it skips one odd entry, where an exception would discard
            // the answers already collected.
            if (!entry.is_object() || !entry.contains("type") || !entry.at("type").is_number_integer()
                || entry.at("type").get<qint64>() != wanted || !entry.contains("data") || !entry.at("data").is_string())
                continue;
            answers << fromUtf8String(entry.at("data").get<std::string>());
        }
    } catch (const Json::exception &) {
        return {};
    }
    return answers;
}

std::optional<MailServerEndpoint> MailDiscoveryRules::srv(const QStringList &records, MailTransportSecurity security)
{
    struct Record {
        int priority;
        QString port;
        QString target;
    };
    std::vector<Record> usable;
    for (const QString &record : records) {
        // A record reads "priority weight port target", as in "10 5 993 imap.example.com.". The
        // weight plays no part in the choice.
        const QStringList parts = record.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (parts.size() != 4)
            continue;
        bool number = false;
        const int priority = parts[0].toInt(&number);
        QString target = parts[3];
        // publicHost() refuses a trailing dot, so the root dot has to go. A target of just "."
        // becomes empty and is refused later.
        if (target.endsWith(QLatin1Char('.')))
            target.chop(1);
        // An unreadable priority sorts as 65535, the highest an SRV record can hold, so such a
        // record comes last.
        usable.push_back({number ? priority : 65535, parts[2], target});
    }
    // A stable sort keeps records of equal priority in the order of the answer.
    std::stable_sort(usable.begin(), usable.end(),
                     [](const Record &a, const Record &b) { return a.priority < b.priority; });
    const QString socket = security == MailTransportSecurity::tls ? QStringLiteral("SSL") : QStringLiteral("STARTTLS");
    // A refused record only moves the search on: with "0 0 0 ." and "10 0 993 imap.example.com."
    // the second one is returned.
    for (const Record &record : usable)
        if (auto found = endpoint(record.target, record.port, socket))
            return found;
    return std::nullopt;
}

} // namespace corvane
