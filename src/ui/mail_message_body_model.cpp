#include "ui/mail_message_body_model.h"

#include <QTextBoundaryFinder>

#include <optional>

namespace corvane {
namespace {

// The length of the line break that ends just before `at`, or 0; a break reaches back no
// further than `from`, and a carriage return before a line feed is half of one.
qsizetype breakBefore(const QString &text, qsizetype at, qsizetype from)
{
    if (at <= from)
        return 0;
    if (text[at - 1] == u'\n')
        return at - 1 > from && text[at - 2] == u'\r' ? 2 : 1;
    if (text[at - 1] == u'\r')
        return at < text.size() && text[at] == u'\n' ? 0 : 1;
    return 0;
}

struct Cut {
    qsizetype end = 0;  // where the block ends
    qsizetype next = 0; // where the next one starts
};

// A cut at `at`: a line break just before it belongs to neither block.
Cut cutAt(const QString &text, qsizetype at, qsizetype from) { return Cut{at - breakBefore(text, at, from), at}; }

// The last line break in (least, limit], or with `blankLine` the last one that ends a blank line.
std::optional<Cut> lineCut(const QString &text, qsizetype least, qsizetype limit, bool blankLine)
{
    for (qsizetype at = limit; at > least; --at) {
        const qsizetype width = breakBefore(text, at, least);
        if (width == 0 || (blankLine && breakBefore(text, at - width, least) == 0))
            continue;
        return Cut{at - width, at};
    }
    return std::nullopt;
}

// The last boundary of `type` in (from, from + cap], judged with the character after it.
std::optional<qsizetype> boundaryCut(const QString &text, qsizetype from, qsizetype cap, QTextBoundaryFinder::BoundaryType type)
{
    QTextBoundaryFinder finder(type, QStringView(text).mid(from, cap + 1));
    finder.setPosition(cap);
    const qsizetype at = finder.isAtBoundary() ? cap : finder.toPreviousBoundary();
    if (at <= 0)
        return std::nullopt;
    return from + at;
}

} // namespace

QList<MailMessageBodyModel::Block> MailMessageBodyModel::split(const QString &text, qsizetype cap)
{
    QList<Block> blocks;
    qsizetype from = 0;
    const qsizetype size = text.size();
    while (from < size) {
        if (size - from <= cap) {
            blocks.append({from, size - from});
            break;
        }
        // The break right after the cap still ends this block.
        const qsizetype limit = from + cap + (text[from + cap] == u'\n' ? 1 : 0);
        // A line break in the later half of the block first, so blocks stay large; then any, so
        // that a line breaks only when it is longer than a block.
        const qsizetype half = from + cap / 2;
        std::optional<Cut> cut = lineCut(text, half, limit, true);
        if (!cut)
            cut = lineCut(text, half, limit, false);
        if (!cut)
            cut = lineCut(text, from, limit, false);
        if (!cut) {
            if (const auto at = boundaryCut(text, from, cap, QTextBoundaryFinder::Line))
                cut = cutAt(text, *at, from);
            else if (const auto grapheme = boundaryCut(text, from, cap, QTextBoundaryFinder::Grapheme))
                cut = cutAt(text, *grapheme, from);
            else {
                // One character longer than the cap: cut it, but not between the halves of a pair.
                qsizetype end = from + cap;
                if (text[end - 1].isHighSurrogate() && text[end].isLowSurrogate())
                    end += end - 1 > from ? -1 : 1;
                cut = Cut{end, end};
            }
        }
        blocks.append({from, cut->end - from});
        from = cut->next;
    }
    return blocks;
}

void MailMessageBodyModel::setText(const QString &text)
{
    if (text == text_)
        return;
    beginResetModel();
    text_ = text;
    blocks_ = split(text_);
    endResetModel();
}

int MailMessageBodyModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(blocks_.size());
}

QVariant MailMessageBodyModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || role != BlockTextRole)
        return {};
    const Block &block = blocks_.at(index.row());
    return text_.mid(block.start, block.length);
}

QHash<int, QByteArray> MailMessageBodyModel::roleNames() const { return {{BlockTextRole, "blockText"}}; }

} // namespace corvane
