/*
 * Signals resizes after the base view has handled them, and holds the buttons and modifiers of a
 * press, move or release just while the base view processes it.
 */
#include "MaskEditGraphicsView.h"

#include <QMouseEvent>

void MaskEditGraphicsView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    emit resized();
}

void MaskEditGraphicsView::remember(const QMouseEvent* event)
{
    // On a release, buttons() no longer contains the button that was let go.
    buttons = event->buttons();
    modifiers = event->modifiers();
}

void MaskEditGraphicsView::forget()
{
    buttons = Qt::NoButton;
    modifiers = Qt::NoModifier;
}

void MaskEditGraphicsView::mousePressEvent(QMouseEvent* event)
{
    remember(event);
    QGraphicsView::mousePressEvent(event);
    forget();
}

void MaskEditGraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    remember(event);
    QGraphicsView::mouseMoveEvent(event);
    forget();
}

void MaskEditGraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
    remember(event);
    QGraphicsView::mouseReleaseEvent(event);
    forget();
}
