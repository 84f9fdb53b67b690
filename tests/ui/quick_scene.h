#pragma once

#include <QQuickItem>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>

#include <gtest/gtest.h>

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

// Every shown text (and text editor) of the scene under `root` inside a window of `window` and
// clear of every other, counting only the part a clipping pane lets through; a text is cut only
// where it elides on purpose. Returns how many are shown.
inline int checkSceneTexts(QQuickItem *root, QSize window)
{
    QList<QPair<QQuickItem *, QRectF>> texts;
    visitItems(root, [&](QQuickItem *text) {
        const bool editor = text->inherits("QQuickTextEdit");
        if ((!text->inherits("QQuickText") && !editor) || !isShown(text) || text->property("text").toString().isEmpty())
            return;
        const QRectF rect = visibleRectOf(text);
        if (rect.isEmpty())
            return;
        const std::string label = text->property("text").toString().left(60).toStdString();
        if (!editor && text->property("elide").toInt() == Qt::ElideNone) {
            EXPECT_FALSE(text->property("truncated").toBool()) << label;
        }
        EXPECT_LE(text->property("contentWidth").toDouble(), text->width() + 0.5) << label;
        if (!editor) {
            EXPECT_LE(text->property("contentHeight").toDouble(), text->height() + 0.5) << label;
        }
        EXPECT_TRUE(QRectF(0, 0, window.width(), window.height()).contains(rect)) << label;
        texts.append({text, rect});
    });
    for (qsizetype i = 0; i < texts.size(); ++i) {
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            EXPECT_FALSE(texts[i].second.intersected(texts[j].second).width() > 0.5 &&
                         texts[i].second.intersected(texts[j].second).height() > 0.5)
                << texts[i].first->property("text").toString().left(60).toStdString() << " / "
                << texts[j].first->property("text").toString().left(60).toStdString();
        }
    }
    return int(texts.size());
}

} // namespace corvane::testing
