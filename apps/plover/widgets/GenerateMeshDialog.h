#pragma once

#include "core/geometry/Avec3.h"
#include "core/geometry/CMesh.h"

#include <QDialog>
#include <QPointF>

#include <map>
#include <memory>
#include <vector>

class OrthographicScene;
class QSortFilterProxyModel;
class QStandardItemModel;

namespace Ui {
class GenerateMeshDialog;
}

// Turns a table of surveyed screen points (millimetres, with optional texture coordinates) into a
// mesh: a fitted preview grid, or a wall along the points that becomes `resultMesh`. The points show
// with the project's measured triangles in a 3D view (metres) and a top view (x = X, y = -Y).
class GenerateMeshDialog : public QDialog
{
    Q_OBJECT

public:
    explicit GenerateMeshDialog(QWidget* parent = nullptr);
    ~GenerateMeshDialog() override;

    // Projector number -> triangle corners in millimetres, three consecutive points per triangle.
    void setReference(std::map<int, std::vector<amath::Avec3<double>>> triangles);
    // Replaces the table by the points (no texture coordinates).
    void setPoints(std::vector<amath::Avec3<double>> points);
    // Where the table's file choosers start until one chose a file; then in that file's folder.
    void setStartFolder(const QString& folder);

    // The last wall generated (millimetres); it outlives exec() so that the caller can take it.
    math::CMesh resultMesh;

public slots:
    void addRow();
    void importPoints();
    void importPointsCSV();
    void importPointsLaicaCSV();
    void importPointsAdvanced3D();
    void on_tb_passpoints_delete_clicked();
    void on_tb_passpoints_deleteAll_clicked();
    void updateGLPointCloud();
    void on_pb_generateMesh_clicked();
    void on_pb_generateWall_clicked();
    void on_pb_export_clicked();
    void onSceneDoubleClicked(QPointF position);
    void onPointsChanged();
    void updateTopView();
    void update3DView();
    void on_tb_view_plus_clicked();
    void on_tb_view_minus_clicked();
    void on_tb_view_norm_clicked();

private:
    std::vector<bool> selectedSourceRows() const;
    void clearTable();
    void fitTableWidth();
    void connectSelection();
    // A table file asked for in the start folder; the folder of a chosen one becomes the next start.
    QString chooseTableFile(bool save, const QString& title, const QString& filter);

    std::unique_ptr<Ui::GenerateMeshDialog> ui;
    QStandardItemModel* model;
    QSortFilterProxyModel* proxy;
    OrthographicScene* scene;
    math::CMesh referenceTriangles;
    QString startFolder;
};
