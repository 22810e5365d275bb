#pragma once

#include <QWidget>

#include <functional>
#include <vector>

class QDoubleSpinBox;
class QGraphicsScene;
class QGraphicsView;
class QImage;
class RemoteProjector;

// What the brightness and colour uniformity grid editors share: the scene of the grid picture with one
// selectable marker per node, the keys, the fitting of the view and the gradient quads of the
// projector preview. A marker's item data holds its column (0), row (1) and value index (2).
class AdjustGridWidget : public QWidget
{
    Q_OBJECT

public:
    ~AdjustGridWidget() override;

    virtual void updateScene(bool keepSelection) = 0;
    virtual void updateControls() = 0;
    // operation 0 add, 1 subtract, 2 multiply, 3 divide; every result is clamped to 0 ... 1.
    virtual void changeSelectedValues(double x, int operation) = 0;

public slots:
    void fitGraphicsView();

protected:
    AdjustGridWidget(QWidget* parent, double gamma);

    // Called once the form is built: the view shows the scene, the boxes give the steps of the keys.
    void attachForm(QGraphicsView* view, QDoubleSpinBox* addBox, QDoubleSpinBox* multiplyBox);
    // Stops selection signals reaching a widget whose form is going.
    void detachScene();

    // Replaces the scene by the picture and columns x rows markers; label gives a node's text and
    // whether it is dark (drawn in light grey).
    struct Label
    {
        QString text;
        bool dark;
    };
    void rebuildScene(bool keepSelection, const QImage& picture, int columns, int rows,
        const std::function<Label(int index)>& label);
    // Value indices of the selected markers, the first selected one first.
    std::vector<int> selectedIndices() const;
    // v op x clamped to 0 ... 1.
    static double applyOperation(double v, double x, int operation);
    // The quads of a samples picture on one output, pausing 1 ms after each sample row.
    static void drawGradientQuads(RemoteProjector& output, const QImage& samples);

    // Run by the keys P and R as by the buttons.
    virtual void previewOnProjectors() = 0;
    virtual void resetGrids() = 0;

    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    QGraphicsScene* scene;
    // Only the projector preview uses it; the picture on screen is always drawn with 2.2.
    double gamma;
    // Set while the widget writes its own controls and grids, so their signals are not taken as edits.
    bool updating = false;

private:
    QGraphicsView* view = nullptr;
    QDoubleSpinBox* addBox = nullptr;
    QDoubleSpinBox* multiplyBox = nullptr;
};
