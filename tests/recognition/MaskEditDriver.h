#pragma once

#include "core/workflow/Cprojector_base.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/recognition/widgets/CdlgMaskEdit.h"
#include "ui/recognition/widgets/MaskEditGraphicsView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGraphicsEllipseItem>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <opencv2/imgcodecs.hpp>

#include <string>

// Drives a shown dot-mask editor the way a user does: presses, drags and clicks on its view's viewport,
// with the dots found by their place in the grid (the editor numbers them column by column).
class MaskEditDriver
{
public:
    MaskEditDriver(CdlgMaskEdit& dialog, int rows)
        : dialog(dialog)
        , rows(rows)
    {
    }

    MaskEditGraphicsView* view() const
    {
        return dialog.findChild<MaskEditGraphicsView*>(QStringLiteral("graphicsViewMask"));
    }
    QWidget* viewport() const { return view()->viewport(); }

    QGraphicsEllipseItem* dot(int column, int row) const
    {
        for (QGraphicsItem* item : view()->scene()->items())
            if (auto* ellipse = qgraphicsitem_cast<QGraphicsEllipseItem*>(item))
                if (ellipse->data(0).toInt() == column * rows + row)
                    return ellipse;
        return nullptr;
    }
    int dotCount() const
    {
        int count = 0;
        for (QGraphicsItem* item : view()->scene()->items())
            count += qgraphicsitem_cast<QGraphicsEllipseItem*>(item) ? 1 : 0;
        return count;
    }
    // The dot's centre in viewport pixels.
    QPoint centre(int column, int row) const
    {
        QGraphicsEllipseItem* item = dot(column, row);
        EXPECT_TRUE(item) << column << ", " << row;
        return item ? view()->mapFromScene(item->sceneBoundingRect().center()) : QPoint();
    }
    // Halfway between the dot's centre and that of its neighbour (dx, dy) columns and rows away.
    QPoint between(int column, int row, int dx, int dy) const
    {
        const QPoint a = centre(column, row);
        const QPoint b = centre(column + dx, row + dy);
        return (a + b) / 2;
    }

    void click(int column, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, modifiers, centre(column, row));
    }

    // A rubber band from one viewport point to another with the button held.
    void drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(viewport(), button, modifiers, from);
        const int steps = 6;
        for (int i = 1; i <= steps; ++i)
            move(from + (to - from) * i / steps, button, modifiers);
        QTest::mouseRelease(viewport(), button, modifiers, to);
    }
    // One mouse move over the viewport, the cursor following it.
    void move(
        QPoint to, Qt::MouseButtons buttons = Qt::NoButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QCursor::setPos(viewport()->mapToGlobal(to));
        QMouseEvent event(
            QEvent::MouseMove, to, viewport()->mapToGlobal(to), Qt::NoButton, buttons, modifiers);
        QApplication::sendEvent(viewport(), &event);
    }

    QAbstractButton* save() const
    {
        return dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Save);
    }
    QAbstractButton* cancel() const
    {
        return dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Cancel);
    }

    CdlgMaskEdit& dialog;
    int rows;
};

// Shows the dialog at its form's size and waits until it is laid out.
inline void showEditor(CdlgMaskEdit& dialog)
{
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::processEvents();
}

// The mask file as OpenCV reads it, unchanged.
inline cv::Mat readPng(const QString& file)
{
    return cv::imread(file.toStdString(), cv::IMREAD_UNCHANGED);
}

// Projectors 0, 2 and 5 with the 25 x 15 grid, shown at positions 0, 1 and 7; the tests work on projector 2.
class MaskHallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(hall.ready());
        for (int position : { 0, 1, 7 })
            hall.project.addPosition(QStringLiteral("7031"), { 0, 2, 5 }, position);
        path = hall.project.getPath();
    }
    Cprojector_base& capture() { return *hall.project.baseProjectors.at(2); }
    static void write(const QString& file, const cv::Mat& mask)
    {
        ASSERT_TRUE(cv::imwrite(file.toStdString(), mask));
    }

    WorkerProject hall { { 0, 2, 5 } };
    Tpath path;
};
