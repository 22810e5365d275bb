#pragma once

#include "core/geometry/Avec3.h"
#include "core/geometry/CMesh.h"
#include "core/geometry/Ctransform3D.h"

#include <QDialog>
#include <QPointF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSortFilterProxyModel;
class QStandardItemModel;
struct ScreenFitResult;

namespace Ui {
class dlgFitting;
}

// Fits a plane, a cylinder or a sphere to measured points (mm) and leaves the shape's placement and
// size in the public members; also picks points on `mesh` with the mouse. Created without a parent,
// run with exec() and destroyed. The table rows are the only store of the points, two decimals each.
class dlgFitting : public QDialog
{
    Q_OBJECT

public:
    explicit dlgFitting(QWidget* parent = nullptr);
    ~dlgFitting() override;

    // Callers read and write these before and after exec(); Cancel leaves them as they are.
    amath::Ctransform3D transform; // mm, degrees
    double cylinderRadius = 0;
    double cylinderHeight = 0;
    double sphereRadius = 0;
    math::CMesh mesh; // mm, shown in "Mesh" mode and picked on

    // Replaces the rows by the points, in order.
    void setPoints(std::vector<amath::Avec3<double>> points);
    // One point per row, read back from the cell texts.
    std::vector<amath::Avec3<double>> getPoints();
    void setMesh(math::CMesh& mesh);
    // The shape fitted, by its index in the type box.
    void setFittingType(int index);
    void setFittingTypeEnabled(bool enabled);
    // Only the picking stays: the fit group and the button that adds points go.
    void hideFittingTools();

public slots:
    void importPoints();
    void importPointsLaicaCSV();
    void importPointsOBJ();
    void on_pb_fitting_clicked();
    void on_tb_passpoints_delete_clicked();
    void on_tb_passpoints_deleteAll_clicked();
    void onGLViewClicked(QPointF pos);
    void updateGLPointCloud();
    void updateGLMesh();

public:
    // Each runs off the GUI thread behind a busy dialog; a cancelled, failed or throwing fit leaves the
    // members and the view as they were.
    void fitPlane_pcl();
    void fitCylinder_gte();
    void fitSphere_pcl();

private:
    // The rows, headers and column widths afresh; gives the points as the rows hold them.
    std::vector<amath::Avec3<double>> resetTable(const std::vector<amath::Avec3<double>>& points);
    // Gives the point as its row holds it (two decimals).
    amath::Avec3<double> appendRow(const amath::Avec3<double>& point);
    // The two clouds of the view (selected rows and the others) from the points the rows hold.
    void showCloud(const std::vector<amath::Avec3<double>>& rows);
    amath::Avec3<double> rowPoint(int row) const;
    // The fit of the rows, run when there are enough of them; its lines written, its result given only
    // when it found the shape and was not cancelled (a warning otherwise).
    std::optional<ScreenFitResult> runFit(
        const QString& shape, std::function<ScreenFitResult(std::vector<amath::Avec3<double>>)> fit);

    std::unique_ptr<Ui::dlgFitting> ui;
    QStandardItemModel* model;
    QSortFilterProxyModel* proxy;
    bool fitting = false;
};
