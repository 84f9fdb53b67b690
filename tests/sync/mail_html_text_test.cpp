#include "support/qt_printers.h"
#include "sync/mail_html_text.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(MailHtmlText, RemovalAndLineBreakRules)
{
    const struct {
        const char *html;
        const char *text;
    } cases[] = {
        {"Hello<script>document.write('injected')</script>", "Hello"},
        {"<p>one</p><p>two</p>", "one\ntwo"},
        {"first<br>second", "first\nsecond"},
        {"<form><label>Name</label><button>Send</button><input value=x></form>after", "after"},
        {"", ""},
        {"Tom &amp; Jerry &lt;3 &#x4E2D;", "Tom & Jerry <3 中"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "ab\nc"},
        {"<style>p{color:red}</style><iframe src=x>frame</iframe><object>obj</object><embed src=y>"
         "<template>tpl</template><svg><text>vector</text></svg>kept", "kept"},
        {"<head><title>Title</title></head><body>  body  text  </body>", "body  text"},
        {"<!-- comment -->visible", "visible"},
        {"<!-- a --!>b<!-->c<!--->d", "bcd"},
        {"<a href='https://example.com'>link</a> <img alt='picture' src='x.png'>", "link"},
        {"<ul><li>one</li><li>two</li></ul><h1>H</h1><div>d</div><h3>t</h3>", "one\ntwo\nH\nd\nt"},
        {"<p>unclosed<div>nested <b>bold", "unclosed\nnested bold"},
        {"<frameset><frame src=x></frameset>", ""},
        {"正文<br/>第二行", "正文\n第二行"},
        {"<pre>one\r\ntwo\rthree</pre>", "one\ntwo\nthree"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mailHtmlToText(QString::fromUtf8(c.html)), QString::fromUtf8(c.text)) << c.html;
}

TEST(MailHtmlText, DeepNestingKeepsTheRulesAndFinishesQuickly)
{
    for (const int depth : {900, 100'000}) {
        const QString body = QStringLiteral("<p>a</p>b<br>c &amp; d<script>e</script><form>f</form><!-- <div> -->g");
        const QString html = QStringLiteral("<div>").repeated(depth) + body + QStringLiteral("</div>").repeated(depth) +
                             QStringLiteral("tail");
        EXPECT_EQ(mailHtmlToText(html), QStringLiteral("a\nb\nc & dg") + QStringLiteral("\n").repeated(depth) +
                                            QStringLiteral("tail"))
            << depth;
    }
}

TEST(MailHtmlText, LargeHostileInputFinishes)
{
    // Two MiB of unclosed formatting elements, the parser's costliest repair.
    const QString unit = QStringLiteral("<b><i><a href=x>t");
    const qsizetype count = 2 * 1024 * 1024 / unit.size() + 1;
    EXPECT_EQ(mailHtmlToText(unit.repeated(count)), QStringLiteral("t").repeated(count));
}

// Shapes whose parse would cost far more than their size (scope walks over a deep stack of open
// elements, attribute comparisons): each comes out with its text.
TEST(MailHtmlText, HostileShapesKeepTheirText)
{
    const QString divs = QStringLiteral("<div>").repeated(999);
    const struct {
        const char *what;
        QString html;
        QString text;
    } cases[] = {
        {"a thousand open blocks, then many paragraphs", divs + QStringLiteral("<p>x").repeated(600'000),
         QStringLiteral("x").repeated(600'000)},
        {"many list items below deep nesting", divs + QStringLiteral("<li>y").repeated(300'000),
         QStringLiteral("y").repeated(300'000)},
        {"end tags of elements never opened", divs + QStringLiteral("</span>z").repeated(300'000),
         QStringLiteral("z").repeated(300'000)},
        {"self-closing syntax on elements that stay open", QStringLiteral("<div/>w").repeated(200'000),
         QStringLiteral("w").repeated(200'000)},
        {"end tags that stop at a block", QStringLiteral("<span><div></span>v").repeated(100'000),
         QStringLiteral("v").repeated(100'000)},
        {"end tags that leave what is inside open", QStringLiteral("<body><form><div><div></form></body>t").repeated(50'000),
         QStringLiteral("t").repeated(50'000)},
        {"table cells inside SVG", QStringLiteral("<table><tr><td><svg>") + QStringLiteral("<td>s").repeated(100'000),
         QStringLiteral("")},
        {"markup inside an SVG style", QStringLiteral("<svg><style>") + QStringLiteral("<g>r").repeated(100'000) +
                                            QStringLiteral("</style></svg>after"),
         QStringLiteral("after")},
        {"a title the parser drops", QStringLiteral("<select><title></select>") + QStringLiteral("<div>q").repeated(100'000),
         QStringLiteral("q").repeated(100'000)},
        {"options that do not close each other", QStringLiteral("<option><b>o").repeated(100'000),
         QStringLiteral("o").repeated(100'000)},
        {"list items nested through lists", QStringLiteral("<li><ul>u").repeated(100'000),
         QStringLiteral("u").repeated(100'000)},
        {"deep nesting after a comment closed the other way",
         QStringLiteral("<!-- note --!>") + QStringLiteral("<div>").repeated(100'000) + QStringLiteral("deep"),
         QStringLiteral("deep")},
        {"deep nesting after a tag named like a title but longer",
         QStringLiteral("<title\u00C6>") + QStringLiteral("<div>").repeated(100'000) + QStringLiteral("deep"),
         QStringLiteral("deep")},
        {"paragraphs hidden in comments an end tag without a name opens",
         QStringLiteral("<b>x</!<p>").repeated(100'000) + QStringLiteral("deep"),
         QStringLiteral("x").repeated(100'000) + QStringLiteral("deep")},
        {"a stray '<' that would meet the text after a tag once it is left out",
         QStringLiteral("<div>").repeated(100'000) + QStringLiteral("x <<b>y"), QStringLiteral("x <y")},
        {"one tag with many attributes", QStringLiteral("<div ") + QStringLiteral("a b c d ").repeated(100'000) +
                                              QStringLiteral(">text</div>"),
         QStringLiteral("text")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mailHtmlToText(c.html), c.text) << c.what;
}

TEST(MailHtmlText, FormattingThatTheParserReopensCounts)
{
    // Each paragraph closes a bold of its own look, which the parser keeps and opens again in
    // every later paragraph: without a bound, depth and work grow with the square of the count.
    QString html;
    for (int i = 0; i < 100'000; ++i)
        html += QStringLiteral("<p><b id=%1>x</p>").arg(i);
    EXPECT_EQ(mailHtmlToText(html), QStringLiteral("x\n").repeated(100'000).trimmed());

    // Look-alike formatting is kept at most three times: old-style mail keeps its text and breaks.
    const QString fonts = QStringLiteral("<p><font face=Arial>text</p>").repeated(5'000);
    EXPECT_EQ(mailHtmlToText(fonts), QStringLiteral("text\n").repeated(5'000).trimmed());

    // Text after a closed paragraph opens its formatting again outside it, where nothing closes
    // it: each unit nests two levels deeper than the last, however few look alike.
    const QString reopened = QStringLiteral("<p><b id=1><p><b class=x>x</p>y").repeated(100'000);
    EXPECT_EQ(mailHtmlToText(reopened).remove(QLatin1Char('\n')), QStringLiteral("xy").repeated(100'000));

    // A cell's end clears what was opened in it: unclosed formatting in many cells is ordinary.
    const QString cells = QStringLiteral("<table>") +
                          QStringLiteral("<tr><td><font face=Arial><b>x</td><td><p>y").repeated(2'000) +
                          QStringLiteral("</table>");
    EXPECT_EQ(mailHtmlToText(cells), QStringLiteral("xy\n\n").repeated(2'000).trimmed());
}

TEST(MailHtmlText, OrdinaryLongMailIsParsedNormally)
{
    // Closed paragraphs in modest nesting stay below every bound: their line breaks survive.
    const QString html = QStringLiteral("<div><div><table><tr><td>") + QStringLiteral("<p>para</p>").repeated(20'000) +
                         QStringLiteral("</td></tr></table></div></div>");
    EXPECT_EQ(mailHtmlToText(html), (QStringLiteral("para\n").repeated(20'000)).trimmed());

    // Generated mail often leaves cells, rows and paragraphs open: they close each other.
    const QString table = QStringLiteral("<table>") + QStringLiteral("<tr><td>x<td><p>y").repeated(2'000) +
                          QStringLiteral("</table>");
    EXPECT_EQ(mailHtmlToText(table), QStringLiteral("xy\n\n").repeated(2'000).trimmed());
}
