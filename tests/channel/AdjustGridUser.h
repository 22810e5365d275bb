#pragma once

#include "core/blending/BrightAdjustGrid.h"
#include "ui/channel/AdjustGridPicture.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// A grid of that size holding values as given, fitting or not.
inline BrightAdjustGrid gridOf(int columns, int rows, std::vector<double> values)
{
    BrightAdjustGrid grid;
    grid.columns = columns;
    grid.rows = rows;
    grid.fadeValues = std::move(values);
    return grid;
}

// Drives a uniformity grid editor as a user would: through its view (mouse at the markers' scene
// positions) and its boxes (typed text), and reads back what the scene shows.
class AdjustGridUser
{
public:
    explicit AdjustGridUser(QWidget* widget)
        : widget(widget)
        , view(widget->findChild<QGraphicsView*>("graphicsViewMask"))
    {
        widget->resize(760, 560);
        widget->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget));
        QMetaObject::invokeMethod(widget, "fitGraphicsView");
    }

    QGraphicsScene* scene() const { return view->scene(); }

    // The marker whose value index (item data 2) is index.
    QGraphicsEllipseItem* marker(int index) const
    {
        for (QGraphicsItem* item : scene()->items())
            if (auto* ellipse = qgraphicsitem_cast<QGraphicsEllipseItem*>(item))
                if (ellipse->data(2).toInt() == index)
                    return ellipse;
        return nullptr;
    }
    QPoint viewPoint(QPointF scenePoint) const { return view->mapFromScene(scenePoint); }

    // A click on the marker selects it alone; with ctrl it joins the selection.
    void clickMarker(int index, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QGraphicsEllipseItem* item = marker(index);
        ASSERT_TRUE(item);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, viewPoint(item->rect().center()));
    }

    // A rubber band dragged with the left button held from one scene point to another.
    void dragBand(QPointF from, QPointF to) const
    {
        QWidget* port = view->viewport();
        const QPoint a = viewPoint(from);
        const QPoint b = viewPoint(to);
        QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, a);
        for (int step = 1; step <= 4; ++step) {
            const QPoint at = a + (b - a) * step / 4;
            QMouseEvent move(
                QEvent::MouseMove, at, port->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(port, &move);
        }
        QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, b);
    }

    // Replaces a box's text by typing, one key at a time.
    template <typename Box> void typeInto(const char* name, const QString& text) const
    {
        auto* box = widget->findChild<Box*>(name);
        ASSERT_TRUE(box) << name;
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
    }

    // Keys reach the editor from its view, as they do while the user works on the grid.
    void key(Qt::Key key, const QString& text = QString()) const
    {
        view->setFocus();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(view, &press);
    }

    void click(const char* name) const
    {
        auto* button = widget->findChild<QWidget*>(name);
        ASSERT_TRUE(button) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QImage picture() const
    {
        for (QGraphicsItem* item : scene()->items())
            if (auto* pixmap = qgraphicsitem_cast<QGraphicsPixmapItem*>(item))
                return pixmap->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        return QImage();
    }

    // Value texts with their brushes' colours, by value index.
    QGraphicsSimpleTextItem* text(int index) const
    {
        QGraphicsEllipseItem* item = marker(index);
        if (!item)
            return nullptr;
        const QPoint centre = item->rect().center().toPoint();
        for (QGraphicsItem* other : scene()->items())
            if (auto* label = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(other))
                if (label->pos()
                    == adjustGridPicture::labelPosition(centre.x(), centre.y(), label->boundingRect().size()))
                    return label;
        return nullptr;
    }

    // The value texts that reach outside the picture, with where they are, one a line; empty: none.
    std::string textsOutsideThePicture() const
    {
        QRectF picture;
        for (QGraphicsItem* item : scene()->items())
            if (qgraphicsitem_cast<QGraphicsPixmapItem*>(item))
                picture = item->sceneBoundingRect();
        QStringList outside;
        for (QGraphicsItem* item : scene()->items())
            if (auto* label = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(item)) {
                const QRectF box = label->sceneBoundingRect();
                if (!picture.contains(box))
                    outside << QStringLiteral("%1 at %2,%3 %4x%5")
                                   .arg(label->text())
                                   .arg(box.x())
                                   .arg(box.y())
                                   .arg(box.width())
                                   .arg(box.height());
            }
        return outside.join(QLatin1Char('\n')).toStdString();
    }

    QWidget* widget;
    QGraphicsView* view;
};
