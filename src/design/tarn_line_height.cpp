#include "design/tarn_line_height.h"

#include <QQuickTextDocument>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace corvane {

void TarnLineHeight::setDocument(QQuickTextDocument *document)
{
    if (document == document_)
        return;
    if (text_)
        disconnect(text_, nullptr, this, nullptr);
    document_ = document;
    text_ = document ? document->textDocument() : nullptr;
    if (text_)
        connect(text_, &QTextDocument::contentsChanged, this, &TarnLineHeight::apply);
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

void TarnLineHeight::apply()
{
    // Setting the format changes the contents once more.
    if (!text_ || applying_)
        return;
    applying_ = true;
    QTextBlockFormat format;
    format.setLineHeight(factor_ * 100, QTextBlockFormat::ProportionalHeight);
    QTextCursor cursor(text_);
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
    applying_ = false;
}

} // namespace corvane
