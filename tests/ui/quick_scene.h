#pragma once

#include <QQuickItem>
#include <QRectF>
#include <QString>

#include <functional>

namespace corvane::testing {

// Walks the item tree of a QML scene, the way the screen tests look into the real screens.

inline QQuickItem *findItem(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

inline void visitItems(QQuickItem *item, const std::function<void(QQuickItem *)> &visit)
{
    visit(item);
    for (QQuickItem *child : item->childItems())
        visitItems(child, visit);
}

inline bool isShown(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (!item->isVisible() || item->opacity() == 0)
            return false;
    }
    return true;
}

inline QRectF sceneRectOf(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The part of `item` a clipping ancestor lets through; empty when it is scrolled out of sight.
inline QRectF visibleRectOf(QQuickItem *item)
{
    QRectF rect = sceneRectOf(item);
    for (QQuickItem *ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (ancestor->clip())
            rect = rect.intersected(sceneRectOf(ancestor));
    }
    return rect;
}

} // namespace corvane::testing
