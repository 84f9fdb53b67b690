// HTML to text of hostile shapes: input that nests deeply, or makes the parser walk a deep stack
// of open elements for every tag, or compares many attributes. Each must finish in well under a
// second on the UI thread; the driver prints the worst of three runs next to that target.
#include "support/stopwatch.h"
#include "sync/mail_html_text.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

using namespace corvane;
using namespace corvane::bench;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Shared by the first three shapes, which differ in what they pile on top of the open
    // elements.
    const QString divs = QStringLiteral("<div>").repeated(999);
    // The inputs are built in full before a clock starts, so making them is not timed. The counts
    // in the labels are typed by hand and must be changed along with the code: 100,000 repeats of
    // four attribute names make the 400,000, and the 17 in the 2 MiB shape is the length of the
    // repeated piece.
    const struct {
        const char *what;
        QString html;
    } shapes[] = {
        {"999 open <div>, then 600000 <p>", divs + QStringLiteral("<p>x").repeated(600'000)},
        {"999 open <div>, then 300000 <li>", divs + QStringLiteral("<li>y").repeated(300'000)},
        {"999 open <div>, then 300000 unmatched </span>", divs + QStringLiteral("</span>z").repeated(300'000)},
        {"200000 <div/>", QStringLiteral("<div/>w").repeated(200'000)},
        {"100000 <span><div></span>", QStringLiteral("<span><div></span>v").repeated(100'000)},
        {"50000 <body><form><div><div></form></body>", QStringLiteral("<body><form><div><div></form></body>t").repeated(50'000)},
        {"100000 <li><ul>", QStringLiteral("<li><ul>u").repeated(100'000)},
        {"one tag with 400000 attributes", QStringLiteral("<div ") + QStringLiteral("a b c d ").repeated(100'000) + QStringLiteral(">t")},
        {"2 MiB of unclosed <b><i><a>", QStringLiteral("<b><i><a href=x>t").repeated(2 * 1024 * 1024 / 17)},
        {"100000 nested <div>", QStringLiteral("<div>").repeated(100'000) + QStringLiteral("deep")},
        {"100000 <td> inside SVG in a table cell", QStringLiteral("<table><tr><td><svg>") + QStringLiteral("<td>s").repeated(100'000)},
        {"100000 <g> inside an SVG <style>", QStringLiteral("<svg><style>") + QStringLiteral("<g>r").repeated(100'000)},
        {"100000 <div> after a <title> the parser drops",
         QStringLiteral("<select><title></select>") + QStringLiteral("<div>q").repeated(100'000)},
        {"100000 <option><b>", QStringLiteral("<option><b>o").repeated(100'000)},
        {"100000 nested <div> after a comment closed by --!>",
         QStringLiteral("<!-- x --!>") + QStringLiteral("<div>").repeated(100'000) + QStringLiteral("deep")},
    };
    QString reopened;
    // The differing ids are the point of the loop, which repeated() could not give. The HTML
    // standard keeps at most three identical unclosed formatting elements for reopening; with
    // distinct ids none count as identical, so the list to reopen grows with each paragraph.
    for (int i = 0; i < 100'000; ++i)
        reopened += QStringLiteral("<p><b id=%1>x</p>").arg(i);
    std::printf("mailHtmlToText of hostile shapes (worst of 3 runs; target: under 1000 ms each)\n");
    const auto measure = [](const char *what, const QString &html) {
        double worst = 0;
        for (int run = 0; run < 3; ++run) {
            Stopwatch watch;
            const QString text = mailHtmlToText(html);
            // Read while the result is still alive, so freeing the text is not part of the time.
            // The slowest run is kept because the target is a ceiling, not an average.
            worst = std::max(worst, watch.elapsedMs());
            Q_UNUSED(text);
        }
        // Size of the input in UTF-8, rounded down: 200,000 times the seven bytes of "<div/>w"
        // prints as 1367 KB.
        std::printf("  %-48s %8.0f ms  (%lld KB)\n", what, worst, static_cast<long long>(html.toUtf8().size() / 1024));
    };
    for (const auto &shape : shapes)
        measure(shape.what, shape.html);
    measure("100000 <p><b id=N>x</p>, each bold reopened", reopened);
    return 0;
}
