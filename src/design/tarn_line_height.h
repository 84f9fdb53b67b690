#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickTextDocument>
#include <QTextDocument>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// Plain text in a text editor's document with a line height, a multiple of the font's: `TextEdit`
// has no line height of its own. The text and the line height go into the document as one edit,
// so it is laid out once; the editor's own `text` stays unset, and the document keeps no undo.
class TarnLineHeight : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(double factor READ factor WRITE setFactor NOTIFY factorChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    using QObject::QObject;

    QQuickTextDocument *document() const { return document_; }
    void setDocument(QQuickTextDocument *document);
    double factor() const { return factor_; }
    void setFactor(double factor);
    QString text() const { return text_; }
    void setText(const QString &text);

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void documentChanged();
    void factorChanged();
    void textChanged();

private:
    void apply();

    QPointer<QQuickTextDocument> document_;
    double factor_ = 1.0;
    QString text_;
    // Until the declaration is complete, the settings only gather, so the document is filled once.
    bool complete_ = false;
};

} // namespace corvane
