#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// A message body as a list of blocks of at most kBlockCap characters, so that the detail view
// lays out only the blocks it shows: a long body then appears as fast as a short one.
//
// A body breaks where it is least seen: at a blank line, else at a line break, else (in a line
// longer than a block) where a line may wrap (a space, or between ideographs), else between
// characters; never inside a surrogate pair. A line break where it breaks belongs to neither
// block, since the next block starts on a new line anyway; a break inside a line keeps every
// character.
class MailMessageBodyModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A message detail provides its body")

public:
    enum Role { BlockTextRole = Qt::UserRole + 1 };

    // Characters in a block at most: few enough that laying out a block as it scrolls into sight
    // leaves room in the frame for the rest.
    static constexpr qsizetype kBlockCap = 768;

    struct Block {
        qsizetype start = 0;
        qsizetype length = 0;
    };
    // The blocks of `text` in order, each at most `cap` long; none for an empty text.
    static QList<Block> split(const QString &text, qsizetype cap = kBlockCap);

    using QAbstractListModel::QAbstractListModel;

    // Replaces the blocks; the same text again changes nothing, so a view keeps its place.
    void setText(const QString &text);
    const QString &text() const { return text_; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QString text_;
    QList<Block> blocks_;
};

} // namespace corvane
