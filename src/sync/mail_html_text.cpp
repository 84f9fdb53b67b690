#include "sync/mail_html_text.h"

#include <QHash>
#include <QRegularExpression>

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

namespace {

bool isRemoved(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_FORM:
        return true;
    default:
        return false;
    }
}

bool endsWithLineBreak(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_BR:
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_TR:
        return true;
    default:
        return false;
    }
}

const GumboVector *childrenOf(const GumboNode *node)
{
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
        return &node->v.element.children;
    if (node->type == GUMBO_NODE_DOCUMENT)
        return &node->v.document.children;
    return nullptr;
}

const GumboNode *findBody(const GumboNode *document)
{
    const GumboVector *top = childrenOf(document);
    for (unsigned i = 0; i < top->length; ++i) {
        const auto *html = static_cast<const GumboNode *>(top->data[i]);
        if (html->type != GUMBO_NODE_ELEMENT || html->v.element.tag != GUMBO_TAG_HTML)
            continue;
        const GumboVector &children = html->v.element.children;
        for (unsigned j = 0; j < children.length; ++j) {
            const auto *child = static_cast<const GumboNode *>(children.data[j]);
            if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
                return child;
        }
    }
    return nullptr;
}

// The body's text content, walked with an explicit stack so nesting depth costs no call stack.
QByteArray bodyText(const GumboNode *body)
{
    struct Frame {
        const GumboNode *node;
        unsigned next;
    };
    QByteArray text;
    std::vector<Frame> stack{{body, 0}};
    while (!stack.empty()) {
        Frame &frame = stack.back();
        const GumboVector *children = childrenOf(frame.node);
        if (frame.next < children->length) {
            const auto *child = static_cast<const GumboNode *>(children->data[frame.next++]);
            switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_CDATA:
            case GUMBO_NODE_WHITESPACE:
                text.append(child->v.text.text);
                break;
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                if (!isRemoved(child->v.element.tag))
                    stack.push_back({child, 0});
                break;
            default:
                break;
            }
            continue;
        }
        if (frame.node != body && endsWithLineBreak(frame.node->v.element.tag))
            text.append('\n');
        stack.pop_back();
    }
    return text;
}

// --- Guard against hostile input ------------------------------------------------------------------
//
// The parser checks element scopes by walking its stack of open elements, for nearly every tag,
// and releases its tree recursively. Deep nesting, or many tags below moderate nesting (a
// thousand open <div> and then half a million <p>), would stall the app for minutes and can
// exhaust the call stack. Before parsing, a linear pass follows the stack of open elements
// closely enough to bound it from above and adds up what the parser's walks would cost. Input
// that nests too deeply or would cost too much is flattened first: only text, line breaks and
// character references are left for the parser. Real mail stays far below both bounds.

constexpr qsizetype kMaximumNesting = 1000;
constexpr qint64 kMaximumWork = 20'000'000; // open elements walked over, summed over every tag
constexpr qint64 kMaximumAttributes = 2'000; // per tag: the parser compares each with the others

struct Tag {
    QByteArray name; // lower case
    bool end = false;
    qsizetype attributes = 0; // roughly: runs of characters after the name
    qsizetype nameEnd = 0;    // index after the name
    qsizetype after = 0;      // index after '>'

    // The name and attribute text: tags that look alike have the same.
    QByteArray identity(const QByteArray &html) const { return name + html.mid(nameEnd, after - nameEnd).simplified(); }
};

// Reads the tag starting at `at` ('<' followed by a letter, or "</" and a letter).
std::optional<Tag> readTag(const QByteArray &html, qsizetype at)
{
    Tag tag;
    qsizetype i = at + 1;
    if (i < html.size() && html[i] == '/') {
        tag.end = true;
        ++i;
    }
    if (i >= html.size() || !std::isalpha(static_cast<unsigned char>(html[i])))
        return std::nullopt;
    // The name runs to white space, '/' or '>', as the parser's tokenizer reads it: "<titleÆ>"
    // opens no title, whose content would be skipped here while the parser reads it as markup.
    static const QByteArray nameEnds(" \t\n\f\r/>");
    while (i < html.size() && !nameEnds.contains(html[i]))
        tag.name.append(static_cast<char>(std::tolower(static_cast<unsigned char>(html[i++]))));
    const qsizetype close = html.indexOf('>', i);
    tag.after = close < 0 ? html.size() : close + 1;
    tag.nameEnd = i;
    bool blank = true;
    for (qsizetype j = i; j < tag.after; ++j) {
        const bool space = std::isspace(static_cast<unsigned char>(html[j]));
        if (blank && !space)
            ++tag.attributes;
        blank = space;
    }
    return tag;
}

bool inSet(const QByteArray &name, std::initializer_list<const char *> names)
{
    for (const char *candidate : names) {
        if (name == candidate)
            return true;
    }
    return false;
}

// What the guard needs to know of an element, by name: one lookup per tag.
enum Trait : unsigned {
    // Elements the parser keeps a list of and opens again, after something else closed them, at
    // the next text or tag.
    kFormatting = 1u << 0,
    // Dropped with everything inside them.
    kRemoved = 1u << 1,
    // Followed by a line break.
    kLineBreak = 1u << 2,
    // Without content or end tag.
    kVoid = 1u << 3,
    // Elements at which the parser's scope checks stop.
    kScopeBoundary = 1u << 4,
    // The parser's "special" elements: an end tag of another element never closes past one of them.
    kSpecial = 1u << 5,
    // Special elements whose end tag closes everything opened inside them when they are in scope.
    // The end tags of the other special elements close nothing, or only the element itself (form).
    kEndTagClosesInScope = 1u << 6,
    kTablePart = 1u << 7,
    // Start tags that close an open <p> first.
    kClosesParagraph = 1u << 8,
    // Start tags before which the parser opens no closed formatting element again.
    kLeavesFormattingClosed = 1u << 9,
};

unsigned traits(const QByteArray &name)
{
    static const QHash<QByteArray, unsigned> table = [] {
        QHash<QByteArray, unsigned> made;
        const auto add = [&made](unsigned trait, std::initializer_list<const char *> names) {
            for (const char *name : names)
                made[name] |= trait;
        };
        add(kFormatting, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt",
                          "u"});
        add(kRemoved, {"script", "style", "iframe", "object", "embed", "template", "svg", "form"});
        add(kLineBreak, {"br", "p", "div", "li", "h1", "h2", "h3", "tr"});
        add(kVoid, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
                    "track", "wbr", "keygen", "basefont", "bgsound", "frame"});
        add(kScopeBoundary, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template",
                             "button", "ul", "ol", "select", "svg", "math"});
        add(kSpecial, {"address", "article", "aside", "blockquote", "body", "center", "dd", "details", "dir", "div",
                       "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5",
                       "h6", "header", "hgroup", "iframe", "li", "listing", "main", "menu", "nav", "noembed",
                       "noframes", "noscript", "p", "plaintext", "pre", "section", "summary", "tbody", "textarea",
                       "tfoot", "thead", "title", "tr", "xmp"});
        add(kEndTagClosesInScope, {"address", "article", "aside", "blockquote", "button", "center", "details",
                                   "dialog", "dir", "div", "dl", "fieldset", "figcaption", "figure", "footer",
                                   "header", "hgroup", "listing", "main", "menu", "nav", "ol", "pre", "section",
                                   "summary", "ul", "p", "li", "dd", "dt", "h1", "h2", "h3", "h4", "h5", "h6",
                                   "applet", "marquee", "object", "select", "template"});
        add(kTablePart, {"table", "caption", "colgroup", "tbody", "thead", "tfoot", "tr", "td", "th"});
        add(kClosesParagraph, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir",
                               "div", "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main",
                               "menu", "nav", "ol", "p", "section", "summary", "ul", "h1", "h2", "h3", "h4", "h5",
                               "h6", "pre", "listing", "hr"});
        add(kLeavesFormattingClosed,
            {"html", "head", "body", "frameset", "frame", "base", "basefont", "bgsound", "link", "meta", "noframes",
             "script", "style", "template", "title", "address", "article", "aside", "blockquote", "center",
             "details", "dialog", "dir", "div", "dl", "fieldset", "figcaption", "figure", "footer", "header",
             "hgroup", "main", "menu", "nav", "ol", "p", "search", "section", "summary", "ul", "h1", "h2", "h3",
             "h4", "h5", "h6", "pre", "listing", "form", "li", "dd", "dt", "plaintext", "table", "caption",
             "colgroup", "col", "tbody", "thead", "tfoot", "tr", "td", "th", "hr", "param", "source", "track",
             "textarea", "iframe", "noembed", "rb", "rtc", "rp", "rt"});
        return made;
    }();
    return table.value(name);
}

bool isFormatting(const QByteArray &name)
{
    return traits(name) & kFormatting;
}

bool isRemovedName(const QByteArray &name)
{
    return traits(name) & kRemoved;
}

bool isLineBreakName(const QByteArray &name)
{
    return traits(name) & kLineBreak;
}

bool isVoid(const QByteArray &name)
{
    return traits(name) & kVoid;
}

bool isScopeBoundary(const QByteArray &name)
{
    return traits(name) & kScopeBoundary;
}

bool isSpecial(const QByteArray &name)
{
    return traits(name) & (kSpecial | kScopeBoundary);
}

bool endTagClosesInScope(const QByteArray &name)
{
    return traits(name) & kEndTagClosesInScope;
}

bool isTablePart(const QByteArray &name)
{
    return traits(name) & kTablePart;
}

bool closesParagraph(const QByteArray &name)
{
    return traits(name) & kClosesParagraph;
}

bool leavesFormattingClosed(const QByteArray &name)
{
    return traits(name) & kLeavesFormattingClosed;
}

// Where the raw or removed content opened by `tag` ends: after its end tag, or at the end.
qsizetype skipContent(const QByteArray &html, const Tag &tag)
{
    const QByteArray end = "</" + tag.name;
    for (qsizetype at = tag.after;; ++at) {
        at = html.indexOf('<', at);
        if (at < 0)
            return html.size();
        if (html.mid(at, end.size()).toLower() == end) {
            const qsizetype close = html.indexOf('>', at);
            return close < 0 ? html.size() : close + 1;
        }
    }
}

// The stack of open elements, as deep as the parser's or deeper: elements are closed only where
// the parser surely closes them too. Beside it, the parser's list of formatting elements: a
// formatting element that something other than its own end tag closed stays on the list and is
// opened again, where the next text or tag finds it; each entry stands for at most one open
// element of the parser's, so the list's closed entries count towards the depth.
class OpenElements {
public:
    qsizetype depth() const { return stackSize() + closedFormatting_; }

    // What the model's own walks over the list cost, to be bounded with the parser's.
    qint64 walked() const { return walked_; }

    // `identity`: for formatting elements, what tells look-alikes apart.
    void open(const QByteArray &name, const QByteArray &identity = {})
    {
        std::optional<Entry> entry;
        if (!identity.isEmpty())
            entry = remember(name, identity);
        else if (isMarker(name))
            entry = formatting_.insert(formatting_.end(), {name, {}, true, stackSize()});
        push(name, entry);
    }

    // Opens again every formatting element on the list that is not open, as the parser does
    // before most tags and text. The parser stops at the last marker; opening more keeps the
    // model above it.
    void reopenFormatting()
    {
        if (closedFormatting_ == 0)
            return;
        for (auto entry = formatting_.begin(); entry != formatting_.end(); ++entry) {
            ++walked_;
            if (!entry->marker && entry->node < 0) {
                entry->node = stackSize();
                --closedFormatting_;
                push(entry->name, entry);
            }
        }
    }

    // The end tag of a formatting element: the parser acts on the last one of that name on its
    // list. One that is not open only leaves the list; an open one closes with what is inside it,
    // unless a special element lies above it (the parser then moves elements around, which never
    // deepens the stack; the model keeps them all).
    void closeFormatting(const QByteArray &name)
    {
        for (auto entry = formatting_.end(); entry != formatting_.begin();) {
            --entry;
            ++walked_;
            if (entry->marker)
                break;
            if (entry->name != name)
                continue;
            if (entry->node < 0) {
                formatting_.erase(entry);
                --closedFormatting_;
            } else if (specials_.empty() || specials_.back() < entry->node) {
                popTo(entry->node, true);
            }
            return;
        }
        close(name, true);
    }

    // Inside SVG or MathML the parser nests what HTML would close, honours "/>", and reads the
    // content of <style> and the like as markup.
    bool insideForeign() const { return has("svg") || has("math"); }

    bool has(const char *name) const
    {
        const auto found = positions_.find(name);
        return found != positions_.end() && !found->empty();
    }

    // Closes the innermost table part `name` of the innermost open table (or template), with
    // everything opened inside it, as the parser's table modes do. Outside a table the parser
    // ignores table parts.
    void closeTablePart(const QByteArray &name)
    {
        const auto found = positions_.find(name);
        if (tables_.empty() || found == positions_.end() || found->empty())
            return;
        const qsizetype at = found->back();
        if (name == "table" ? at >= tables_.back() : at > tables_.back())
            popTo(at, true);
    }

    // Closes `name` when it is the element opened last.
    void closeCurrent(const QByteArray &name)
    {
        if (!names_.empty() && names_.back() == name)
            popTo(stackSize() - 1, true);
    }

    // Closes the innermost `name` when no element at which the parser would stop lies above it:
    // a scope boundary, or with `strict` any special element.
    void close(const QByteArray &name, bool strict)
    {
        const auto found = positions_.find(name);
        if (found == positions_.end() || found->empty())
            return;
        const qsizetype at = found->back();
        const std::vector<qsizetype> &stops = strict ? specials_ : boundaries_;
        if (!stops.empty() && stops.back() > at)
            return;
        popTo(at, true);
    }

private:
    struct Formatting {
        QByteArray name;
        QByteArray identity; // empty for markers
        bool marker = false;
        qsizetype node = -1; // its position on the stack while it is open
    };
    using Entry = std::list<Formatting>::iterator;

    // Elements that end a section of the list: the parser opens nothing again past them and
    // clears the list back to them when they close.
    static bool isMarker(const QByteArray &name)
    {
        return inSet(name, {"td", "th", "caption", "applet", "marquee", "object", "template"});
    }

    qsizetype stackSize() const { return static_cast<qsizetype>(names_.size()); }

    void push(const QByteArray &name, std::optional<Entry> entry)
    {
        positions_[name].push_back(stackSize());
        if (isSpecial(name))
            specials_.push_back(stackSize());
        if (isScopeBoundary(name))
            boundaries_.push_back(stackSize());
        if (name == "table" || name == "template")
            tables_.push_back(stackSize());
        names_.push_back(name);
        entries_.push_back(entry);
    }

    // Adds an opened formatting element to the list. Of look-alikes since the last marker the
    // parser keeps three: the earliest leaves the list, and stays open if it is.
    Entry remember(const QByteArray &name, const QByteArray &identity)
    {
        std::optional<Entry> earliest;
        int alike = 0;
        for (auto entry = formatting_.end(); entry != formatting_.begin();) {
            --entry;
            ++walked_;
            if (entry->marker)
                break;
            if (entry->identity == identity) {
                ++alike;
                earliest = entry;
            }
        }
        if (alike >= 3)
            forget(*earliest);
        return formatting_.insert(formatting_.end(), {name, identity, false, stackSize()});
    }

    void forget(Entry entry)
    {
        if (entry->node >= 0)
            entries_[entry->node].reset();
        else if (!entry->marker)
            --closedFormatting_;
        formatting_.erase(entry);
    }

    // Pops down to `at`; `byOwnEndTag`: the element at `at` is closed by its own end tag and
    // leaves the list. Other formatting elements stay on it; a marker clears the list back to it.
    void popTo(qsizetype at, bool byOwnEndTag = false)
    {
        while (stackSize() > at) {
            const qsizetype top = stackSize() - 1;
            positions_[names_.back()].pop_back();
            for (std::vector<qsizetype> *marks : {&specials_, &boundaries_, &tables_})
                if (!marks->empty() && marks->back() == top)
                    marks->pop_back();
            if (const std::optional<Entry> entry = entries_.back()) {
                if ((*entry)->marker) {
                    for (bool cleared = false; !cleared;) {
                        const Entry last = std::prev(formatting_.end());
                        cleared = last == *entry;
                        ++walked_;
                        forget(last);
                    }
                } else if (byOwnEndTag && top == at) {
                    formatting_.erase(*entry);
                } else {
                    (*entry)->node = -1;
                    ++closedFormatting_;
                }
            }
            entries_.pop_back();
            names_.pop_back();
        }
    }

    std::vector<QByteArray> names_;
    std::vector<std::optional<Entry>> entries_; // on the list of formatting elements, or a marker
    QHash<QByteArray, std::vector<qsizetype>> positions_;
    std::list<Formatting> formatting_;
    qsizetype closedFormatting_ = 0;
    qint64 walked_ = 0;
    std::vector<qsizetype> specials_;   // positions, ascending
    std::vector<qsizetype> boundaries_; // positions, ascending
    std::vector<qsizetype> tables_;     // positions of tables and templates, ascending
};

// Where the comment that starts at `at` ("<!--") ends as the parser reads it: after "-->" or
// "--!>", or at once for "<!-->" and "<!--->"; at the end of the input when it never does.
qsizetype commentEnd(const QByteArray &html, qsizetype at)
{
    for (qsizetype dashes = html.indexOf("--", at + 2); dashes >= 0; dashes = html.indexOf("--", dashes + 1)) {
        if (html.mid(dashes + 2, 1) == ">")
            return dashes + 3;
        if (dashes > at + 2 && html.mid(dashes + 2, 2) == "!>")
            return dashes + 4;
    }
    return html.size();
}

// Where the bogus comment that starts at `at` ends as the parser reads it (after the next '>', or
// at the end of the input), or -1 when none starts there: "</" with anything but a letter after
// it, "<!" that opens no "<!--", and "<?". Tags inside it are no tags to the parser, and counting
// them would let a "<p>" the parser never sees close what it keeps open.
qsizetype bogusCommentEnd(const QByteArray &html, qsizetype at)
{
    const char next = at + 1 < html.size() ? html[at + 1] : '\0';
    const bool bogus = next == '?' || (next == '!' && html.mid(at, 4) != "<!--") ||
                       (next == '/' && at + 2 < html.size() && !std::isalpha(static_cast<unsigned char>(html[at + 2])));
    if (!bogus)
        return -1;
    const qsizetype close = html.indexOf('>', at + 2);
    return close < 0 ? html.size() : close + 1;
}

bool tooCostlyToParse(const QByteArray &html)
{
    OpenElements open;
    qint64 work = 0;
    const auto exceeded = [&open, &work] {
        return open.depth() > kMaximumNesting || work + open.walked() > kMaximumWork;
    };
    qsizetype text = 0; // where text the model has not yet passed starts
    for (qsizetype at = html.indexOf('<'); at >= 0; at = html.indexOf('<', at + 1)) {
        const qsizetype comment = html.mid(at, 4) == "<!--" ? commentEnd(html, at) : bogusCommentEnd(html, at);
        const auto tag = comment < 0 ? readTag(html, at) : std::nullopt;
        if (comment < 0 && !tag)
            continue;
        // Text opens the closed formatting elements again.
        if (at > text)
            open.reopenFormatting();
        if (comment >= 0) {
            at = comment - 1;
            text = comment;
            continue;
        }
        work += open.depth() + 1;
        if (tag->attributes > kMaximumAttributes)
            return true;
        at = tag->after - 1;
        text = tag->after;
        if (!tag->end && !leavesFormattingClosed(tag->name))
            open.reopenFormatting();
        if (open.insideForeign()) {
            // Only what surely holds there: an end tag closes the element opened last, and only
            // the void elements that leave foreign content stay unopened.
            if (tag->end)
                open.closeCurrent(tag->name);
            else if (!inSet(tag->name, {"br", "embed", "hr", "img", "meta"}))
                open.open(tag->name, isFormatting(tag->name) ? tag->identity(html) : QByteArray());
        } else if (tag->end && isTablePart(tag->name)) {
            open.closeTablePart(tag->name);
        } else if (tag->end && endTagClosesInScope(tag->name)) {
            open.close(tag->name, false);
        } else if (tag->end && tag->name == "form") {
            open.closeCurrent(tag->name);
        } else if (tag->end && isFormatting(tag->name)) {
            open.closeFormatting(tag->name);
        } else if (tag->end) {
            if (!isSpecial(tag->name))
                open.close(tag->name, true);
        } else if (!isVoid(tag->name)) {
            // Their content is text, unless a <select> is open: there the parser drops these
            // tags and reads what follows as markup.
            if (inSet(tag->name, {"script", "style", "textarea", "title", "xmp"}) && !open.has("select")) {
                at = skipContent(html, *tag) - 1;
                text = at + 1;
                continue;
            }
            if (closesParagraph(tag->name))
                open.close("p", false);
            if (inSet(tag->name, {"li", "dd", "dt"}))
                open.close(tag->name, true);
            if (tag->name == "option")
                open.closeCurrent(tag->name);
            // A new cell ends the open cell, a new row also the open row, a new section the open section.
            const int ends = inSet(tag->name, {"td", "th"}) ? 2 : tag->name == "tr" ? 3
                             : inSet(tag->name, {"tbody", "thead", "tfoot"}) ? 6 : 0;
            static const char *const parts[] = {"td", "th", "tr", "tbody", "thead", "tfoot"};
            for (int i = 0; i < ends; ++i)
                open.closeTablePart(parts[i]);
            open.open(tag->name, isFormatting(tag->name) ? tag->identity(html) : QByteArray());
        }
        if (exceeded())
            return true;
    }
    if (text < html.size())
        open.reopenFormatting();
    return exceeded();
}

// Text, character references and a <br> wherever a line-breaking element ends; nothing else. A
// '<' left in the text is escaped: next to the text after a tag it could start a new one.
QByteArray flattened(const QByteArray &html)
{
    QByteArray flat;
    const auto appendText = [&flat](QByteArrayView text) {
        for (qsizetype lt = text.indexOf('<'); lt >= 0; lt = text.indexOf('<')) {
            flat.append(text.first(lt)).append("&lt;");
            text = text.sliced(lt + 1);
        }
        flat.append(text);
    };
    qsizetype text = 0;
    for (qsizetype at = html.indexOf('<'); at >= 0;) {
        const auto tag = readTag(html, at);
        const qsizetype comment = tag ? -1 : html.mid(at, 4) == "<!--" ? commentEnd(html, at) : bogusCommentEnd(html, at);
        if (!tag && comment < 0) {
            at = html.indexOf('<', at + 1);
            continue;
        }
        appendText(QByteArrayView(html).sliced(text, at - text));
        if (!tag) {
            text = comment;
        } else if (!tag->end && isRemovedName(tag->name)) {
            text = skipContent(html, *tag);
        } else {
            if (isLineBreakName(tag->name) && (tag->end || tag->name == "br"))
                flat.append("<br>");
            text = tag->after;
        }
        at = html.indexOf('<', text);
    }
    appendText(QByteArrayView(html).sliced(text));
    return flat;
}

} // namespace

QString mailHtmlToText(const QString &html)
{
    QByteArray utf8 = html.toUtf8();
    if (tooCostlyToParse(utf8)) {
        utf8 = flattened(utf8);
    } else if (utf8.toLower().contains("</form")) {
        // gumbo closes a form before it places the text still pending inside it, so that text
        // would land after the form and survive its removal. An empty comment places it first.
        static const QRegularExpression formEnd(QStringLiteral("</form"), QRegularExpression::CaseInsensitiveOption);
        utf8 = QString(html).replace(formEnd, QStringLiteral("<!----></form")).toUtf8();
    }
    GumboOptions options = kGumboDefaultOptions;
    // Errors are never read, and each one would copy the stack of open elements.
    options.max_errors = 0;
    // Nesting is bounded above, so gumbo's recursive release of the tree stays shallow.
    const std::unique_ptr<GumboOutput, void (*)(GumboOutput *)> output(
        gumbo_parse_with_options(&options, utf8.constData(), static_cast<size_t>(utf8.size())),
        [](GumboOutput *parsed) { gumbo_destroy_output(&kGumboDefaultOptions, parsed); });
    const GumboNode *body = findBody(output->document);
    if (!body)
        return {};
    return QString::fromUtf8(bodyText(body)).trimmed();
}

} // namespace corvane
