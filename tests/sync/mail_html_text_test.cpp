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
        {"<a href='https://example.com'>link</a> <img alt='picture' src='x.png'>", "link"},
        {"<ul><li>one</li><li>two</li></ul><h1>H</h1><div>d</div><h3>t</h3>", "one\ntwo\nH\nd\nt"},
        {"<p>unclosed<div>nested <b>bold", "unclosed\nnested bold"},
        {"<frameset><frame src=x></frameset>", ""},
        {"正文<br/>第二行", "正文\n第二行"},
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
    QString html;
    while (html.size() < 2 * 1024 * 1024)
        html += QStringLiteral("<b><i><a href=x>t");
    EXPECT_FALSE(mailHtmlToText(html).isEmpty());
}
