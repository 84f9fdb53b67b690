// libFuzzer target for HTML to text and the pre-scan that keeps the parser's cost bounded. The
// first byte picks the shape of the input: the bytes as HTML, a unit of them repeated into a
// large document (the shapes that cost the parser most are repetitive), or text escaped into HTML,
// which must come back as it was. The target includes the converter's source to reach its
// pre-scan: a document the pre-scan lets through must not nest deeper in the parser's tree than
// the bound it claims, and a flattened document must always pass. Any crash, sanitizer report,
// hang, text longer than its HTML, or broken promise is a finding.
#include "fuzz_require.h"

#include "sync/mail_html_text.cpp"

#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Repeated documents stay below this size, so that every run stays quick.
constexpr qsizetype kLargestDocument = 64 * 1024;

// The parser adds elements the pre-scan does not count: html and body around everything, and in
// tables the implied section and row, never more than one per element the pre-scan counts.
constexpr qsizetype kDeepestTree = 2 * corvane::kMaximumNesting + 2;

// The deepest element of the parser's tree, counting elements only.
qsizetype treeDepth(const GumboNode *root)
{
    struct Frame {
        const GumboNode *node;
        qsizetype depth;
    };
    qsizetype deepest = 0;
    std::vector<Frame> stack{{root, 0}};
    while (!stack.empty()) {
        const Frame frame = stack.back();
        stack.pop_back();
        const GumboVector *children = corvane::childrenOf(frame.node);
        if (!children)
            continue;
        deepest = std::max(deepest, frame.depth);
        for (unsigned i = 0; i < children->length; ++i)
            stack.push_back({static_cast<const GumboNode *>(children->data[i]), frame.depth + 1});
    }
    return deepest;
}

void checkPreScan(const QByteArray &utf8)
{
    if (corvane::tooCostlyToParse(utf8)) {
        require(!corvane::tooCostlyToParse(corvane::flattened(utf8)));
        return;
    }
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput *output = gumbo_parse_with_options(&options, utf8.constData(), static_cast<size_t>(utf8.size()));
    const qsizetype depth = treeDepth(output->document);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    require(depth <= kDeepestTree);
}

QString escaped(const QString &text)
{
    return QString(text).replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

// What the parser makes of plain text: line ends as LF, NUL characters dropped, control
// characters and non-characters replaced.
QString asParsed(const QString &text)
{
    QList<uint> characters = QString(text)
                                 .replace(QLatin1String("\r\n"), QLatin1String("\n"))
                                 .replace(QLatin1Char('\r'), QLatin1Char('\n'))
                                 .remove(QChar(0))
                                 .toUcs4();
    for (uint &c : characters) {
        if ((c >= 0x1 && c <= 0x8) || c == 0xB || (c >= 0xE && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) ||
            (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
            c = 0xFFFD;
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()), characters.size()).trimmed();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), static_cast<qsizetype>(size - 2));
    QString html;
    switch (data[0] % 3) {
    case 0:
        html = QString::fromUtf8(bytes);
        break;
    case 1: {
        // prefix \x01 unit: the unit repeated after the prefix, as often as the second byte says.
        const qsizetype split = bytes.indexOf('\x01');
        const QByteArray prefix = split < 0 ? QByteArray() : bytes.left(split);
        const QByteArray unit = split < 0 ? bytes : bytes.mid(split + 1);
        if (unit.isEmpty())
            return 0;
        const qsizetype times = std::min<qsizetype>((data[1] + 1) * 64, kLargestDocument / unit.size());
        html = QString::fromUtf8(prefix + unit.repeated(times));
        break;
    }
    default: {
        const QString text = QString::fromUtf8(bytes);
        require(corvane::mailHtmlToText(escaped(text)) == asParsed(text));
        return 0;
    }
    }
    const QString text = corvane::mailHtmlToText(html);
    require(text.size() <= html.size());
    checkPreScan(html.toUtf8());
    return 0;
}
