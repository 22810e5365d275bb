#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class FrustumWidget;
}

// Edits an off-axis frustum, held as the tangents of its edge angles, on three equivalent pages (field
// of view, zoom, separate angles); an edit on any page rewrites all three. The depth row (near, far,
// target in mm) belongs to the owner: the widget only reports its edits.
class FrustumWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FrustumWidget(QWidget* parent = nullptr);
    ~FrustumWidget() override;

    // Stores the tangents and rewrites every page; emits nothing.
    void setFrustum(float left, float right, float bottom, float top);
    // The owner's depth row, in mm; setting it reports no edit.
    void setDepth(double nearPlane, double farPlane, double targetPlane);
    double nearPlane() const;
    double farPlane() const;
    double targetPlane() const;
    // A lens has no depth planes and is given by zoom and shift: the depth row goes, the zoom page shows.
    void showAsLens();

    // Tangents of the edge angles; left and bottom are normally negative.
    float left;
    float right;
    float bottom;
    float top;

signals:
    // The user finished an edit on a page or in a depth field (also without a change).
    void editingFinished();

public slots:
    void updateFOVPage();
    void updateZoomPage();
    void updateAnglesPage();

    void onFOVPageEdited();
    void onZoomPageEdited();
    void onAnglesPageEdited();
    void onDepthEdited();

private:
    void writeFOVPage();
    void writeZoomPage();
    void writeAnglesPage();
    void writePages();
    template <typename Page> void readPage(Page page);

    // Set while the widget writes its own boxes, so their signals do not count as edits.
    bool updating;
    std::unique_ptr<Ui::FrustumWidget> form;
};
