#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QTextDocument>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// The line height of a text editor's document as a multiple of the font's: `TextEdit` has no
// line height of its own, so every block of its document gets one whenever the text changes.
class TarnLineHeight : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(double factor READ factor WRITE setFactor NOTIFY factorChanged)

public:
    using QObject::QObject;

    QQuickTextDocument *document() const { return document_; }
    void setDocument(QQuickTextDocument *document);
    double factor() const { return factor_; }
    void setFactor(double factor);

Q_SIGNALS:
    void documentChanged();
    void factorChanged();

private:
    void apply();

    QPointer<QQuickTextDocument> document_;
    QPointer<QTextDocument> text_;
    double factor_ = 1.0;
    bool applying_ = false;
};

} // namespace corvane
