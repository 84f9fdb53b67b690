/*
 * Fills a text document with plain text at a proportional line height. The setters store a changed
 * value, call apply() and then signal. apply() does nothing until componentComplete() has run and
 * a document is set, so the properties may arrive in any order; after that, a change to one of
 * them rewrites the whole content.
 */
#include "design/tarn_line_height.h"

#include <QTextBlockFormat>
#include <QTextCursor>

namespace corvane {

void TarnLineHeight::setDocument(QQuickTextDocument *document)
{
    if (document == document_)
        return;
    document_ = document;
    apply();
    Q_EMIT documentChanged();
}

void TarnLineHeight::setFactor(double factor)
{
    if (factor == factor_)
        return;
    factor_ = factor;
    apply();
    Q_EMIT factorChanged();
}

void TarnLineHeight::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    apply();
    Q_EMIT textChanged();
}

void TarnLineHeight::componentComplete()
{
    complete_ = true;
    apply();
}

void TarnLineHeight::apply()
{
    QTextDocument *text = document_ ? document_->textDocument() : nullptr;
    if (!complete_ || !text)
        return;
    text->setUndoRedoEnabled(false);
    QTextBlockFormat format;
    // Qt takes a proportional height in percent, so a factor of 1.5 becomes 150.
    format.setLineHeight(factor_ * 100, QTextBlockFormat::ProportionalHeight);
    // Every line break of the text starts a block with the format the cursor holds.
    QTextCursor cursor(text);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.setBlockFormat(format);
    cursor.insertText(text_);
    cursor.endEditBlock();
}

} // namespace corvane
