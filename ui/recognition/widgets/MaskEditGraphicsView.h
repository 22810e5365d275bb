#pragma once

#include <QGraphicsView>

// The view of the dot-mask editor: resized() lets the editor lay the grid out anew, and the buttons and
// modifiers of the mouse event being handled tell a selection that switches dots on from one that
// switches them off.
class MaskEditGraphicsView : public QGraphicsView
{
    Q_OBJECT

public:
    using QGraphicsView::QGraphicsView;

    Qt::MouseButtons heldButtons() const { return buttons; }
    Qt::KeyboardModifiers heldModifiers() const { return modifiers; }

signals:
    void resized();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Kept while the base class handles the event, whose selection changes ask for them.
    void remember(const QMouseEvent* event);
    void forget();

    Qt::MouseButtons buttons = Qt::NoButton;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};
