// libFuzzer target for what a mail domain and the DNS resolver send to discovery: the first byte
// picks the reader (autoconfiguration XML, Autodiscover XML, the resolver's JSON, SRV records, or
// the HTTP answer framing fed in pieces) and the rest is its input. Settings that come out must
// name public hosts and usable user names, and no answer may grow past the byte cap. Any crash,
// sanitizer report, escaping exception or broken promise is a finding.
#include "providers/http_response_reader.h"
#include "providers/mail_discovery_rules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using corvane::MailDiscoveryRules;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

const QString kAddress = QStringLiteral("li.lei@example.com");

void check(const std::optional<corvane::DiscoveredMailSettings> &found)
{
    if (!found)
        return;
    require(found->imap && found->smtp && !found->provider);
    require(MailDiscoveryRules::publicHost(found->imap->host()) && MailDiscoveryRules::publicHost(found->smtp->host()));
    for (const QString &name : {found->imapUsername, found->smtpUsername})
        require(!name.isEmpty() && !name.contains(QLatin1Char('\r')) && !name.contains(QLatin1Char('\n'))
                && !name.contains(QChar(0)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    const QString text = QString::fromUtf8(bytes);
    switch (data[0] % 5) {
    case 0:
        check(MailDiscoveryRules::parseAutoconfig(text, kAddress));
        break;
    case 1:
        check(MailDiscoveryRules::parseAutodiscover(text, kAddress));
        break;
    case 2:
        for (const QString &answer : MailDiscoveryRules::dnsAnswers(text, QStringLiteral("MX")))
            require(!answer.isNull());
        MailDiscoveryRules::dnsAnswers(text, QStringLiteral("SRV"));
        break;
    case 3: {
        const auto found = MailDiscoveryRules::srv(text.split(QLatin1Char('\n')), corvane::MailTransportSecurity::tls);
        require(!found || MailDiscoveryRules::publicHost(found->host()));
        break;
    }
    case 4: {
        // Pieces of varying size, as a socket would hand them over.
        corvane::HttpResponseReader reader(64);
        qsizetype at = 0;
        for (qsizetype step = 1; at < bytes.size(); step = step % 7 + 1) {
            reader.feed(bytes.mid(at, step));
            at += step;
        }
        reader.close();
        const auto body = reader.text();
        require(!body || body->toUtf8().size() <= 64);
        break;
    }
    }
    return 0;
}
