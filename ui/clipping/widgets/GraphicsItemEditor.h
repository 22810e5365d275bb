#pragma once

#include <QWidget>

#include <memory>

class QAbstractGraphicsShapeItem;

namespace Ui {
class GraphicsItemEditor;
}

// Shows the properties of one clip shape in numbers and applies every number the user edits to the
// shape at once. Lengths are scene units / 1000 (the scene spans 0 to 1), angles degrees. The owner
// sets currentItem and currentVertexIndex directly, then calls updateUI(); it clears currentItem
// before the shape leaves its scene.
class GraphicsItemEditor : public QWidget
{
    Q_OBJECT

public:
    explicit GraphicsItemEditor(QWidget* parent = nullptr);
    ~GraphicsItemEditor() override;

    QAbstractGraphicsShapeItem* currentItem = nullptr; // not owned; none: the groups are disabled
    int currentVertexIndex = 0; // the polygon vertex the vertex fields show

public slots:
    void updateUI();
    void onPositionCartesianEdited();
    void onPositionPolarEdited();
    void onColorEdited();
    void onEllipseEdited();
    void onRectangleEdited();
    void onPointCartesianEdited();
    void onPointPolarEdited();
    void on_sb_rotation_editingFinished();
    void on_sb_scale_editingFinished();
    void on_sb_blur_editingFinished();
    void on_cb_polygon_rounded_clicked(bool ticked);

private:
    std::unique_ptr<Ui::GraphicsItemEditor> ui;
};
