#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>

#include <algorithm>

namespace corvane {

// A list model over rows that carry a key and compare by value. Replacing the rows tells the
// views only what changed: removed and inserted runs, and changed rows as dataChanged ranges.
// A list whose kept rows changed their order is the one case that resets the model.
//
// Row needs `QString key() const` and `operator==`.
template <typename Row>
class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }

    const QList<Row> &rows() const { return rows_; }

protected:
    void replaceRows(QList<Row> next)
    {
        QHash<QString, qsizetype> nextIndex;
        nextIndex.reserve(next.size());
        for (qsizetype i = 0; i < next.size(); ++i)
            nextIndex.insert(next[i].key(), i);
        if (nextIndex.size() != next.size() || !keptInOrder(nextIndex)) {
            beginResetModel();
            rows_ = std::move(next);
            endResetModel();
            return;
        }
        removeMissing(nextIndex);
        insertAndUpdate(next);
    }

    // Tells the views that `roles` of every row may read differently now.
    void rolesChanged(const QList<int> &roles)
    {
        if (!rows_.isEmpty())
            Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), roles);
    }

private:
    bool keptInOrder(const QHash<QString, qsizetype> &nextIndex) const
    {
        qsizetype last = -1;
        for (const Row &row : rows_) {
            const auto found = nextIndex.constFind(row.key());
            if (found == nextIndex.cend())
                continue;
            if (*found <= last)
                return false;
            last = *found;
        }
        return true;
    }

    void removeMissing(const QHash<QString, qsizetype> &nextIndex)
    {
        // From the bottom up, so that the indexes of the runs still to remove stay valid.
        qsizetype end = rows_.size();
        while (end > 0) {
            if (nextIndex.contains(rows_[end - 1].key())) {
                --end;
                continue;
            }
            qsizetype first = end - 1;
            while (first > 0 && !nextIndex.contains(rows_[first - 1].key()))
                --first;
            beginRemoveRows(QModelIndex(), static_cast<int>(first), static_cast<int>(end - 1));
            rows_.remove(first, end - first);
            endRemoveRows();
            end = first;
        }
    }

    void insertAndUpdate(QList<Row> &next)
    {
        // The kept rows are now a subsequence of `next` in the same order.
        qsizetype changedFirst = -1;
        qsizetype changedLast = -1;
        const auto flushChanged = [&] {
            if (changedFirst < 0)
                return;
            Q_EMIT dataChanged(index(static_cast<int>(changedFirst)), index(static_cast<int>(changedLast)));
            changedFirst = changedLast = -1;
        };
        qsizetype i = 0;
        while (i < next.size()) {
            if (i < rows_.size() && rows_[i].key() == next[i].key()) {
                if (!(rows_[i] == next[i])) {
                    rows_[i] = std::move(next[i]);
                    if (changedFirst < 0 || changedLast != i - 1) {
                        flushChanged();
                        changedFirst = i;
                    }
                    changedLast = i;
                }
                ++i;
                continue;
            }
            flushChanged();
            // A run of new rows: up to the next kept row, or to the end.
            const QString keptKey = i < rows_.size() ? rows_[i].key() : QString();
            qsizetype end = i;
            while (end < next.size() && (i >= rows_.size() || next[end].key() != keptKey))
                ++end;
            beginInsertRows(QModelIndex(), static_cast<int>(i), static_cast<int>(end - 1));
            rows_.insert(i, end - i, Row());
            std::move(next.begin() + i, next.begin() + end, rows_.begin() + i);
            endInsertRows();
            i = end;
        }
        flushChanged();
    }

    QList<Row> rows_;
};

} // namespace corvane
