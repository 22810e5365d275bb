#pragma once

#include "core/geometry/Avec3.h"
#include "core/geometry/CMesh.h"
#include "core/geometry/Ctransform3D.h"
#include "ui/view3d/PointNT.h"

#include <QDialog>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

class QMenu;

namespace Ui {
class DlgPointCloud;
}
namespace CloudSelection {
class Projection;
}
namespace CloudContent {
enum class FrameTool;
}

// The modal point-cloud editor ("Pointcloud Conversion"): imports clouds, surveys and meshes, cleans them,
// selects by box, rectangle, click or region growing, puts them on the building's axes and fits a screen
// shape. The caller reads the result out of the public members after acceptance; the dialog stores
// nothing itself, so Cancel leaves the project as it was.
//
// Invariant: m_pointSelection has one bit per point of m_pointCloud, m_verticeSelection one per vertex of
// m_mesh, m_triangleSelection one per triangle. The current row of tw_info picks what the edit
// operations act on: 0 the cloud, 1 the mesh.
class DlgPointCloud : public QDialog
{
    Q_OBJECT

public:
    explicit DlgPointCloud(QWidget* parent = nullptr);
    ~DlgPointCloud() override;

    // The shape fitted, by its index in the type box.
    int fittingType() const;
    void setFittingType(int index);
    // The development tools and the cloud merge.
    void setDevelopVisible(bool visible);
    void showTriangulationTab();

private:
    std::unique_ptr<Ui::DlgPointCloud> ui;

public:
    PointCloudT::Ptr m_pointCloud;
    std::vector<bool> m_pointSelection;
    PointCloudT::Ptr m_stitchCloud;
    math::CMesh m_mesh;
    std::vector<bool> m_verticeSelection;
    std::vector<bool> m_triangleSelection;
    amath::Ctransform3D m_shapeTransform;

    double m_planeXMin = -1000;
    double m_planeXMax = 1000;
    double m_planeZMin = -1000;
    double m_planeZMax = 1000;
    double m_cylinderRadius = 1000;
    double m_cylinderHeightMin = -1000;
    double m_cylinderHeightMax = 1000;
    double m_cylinderHeadingMin = -180;
    double m_cylinderHeadingMax = 180;
    double m_sphereRadius = 1000;
    double m_spherePitchMin = -90;
    double m_spherePitchMax = 90;
    double m_sphereHeadingMin = -180;
    double m_sphereHeadingMax = 180;

    std::vector<amath::Avec3<double>> m_keyPoints; // drawn red
    std::vector<amath::Avec3<double>> m_inlierPoints; // drawn green

    QTimer* m_selectionTimer = nullptr;
    int m_selectionMode = 2;
    int m_poissonDepth = 8;

    // The menus hung on the tool buttons; entries whose work is not built yet stay disabled.
    QMenu* m_addMenu = nullptr;
    QMenu* m_removeMenu = nullptr;
    QMenu* m_exportMenu = nullptr;
    QMenu* m_developMenu = nullptr;
    QMenu* m_optionsMenu = nullptr;
    QMenu* m_perspectiveMenu = nullptr;

    // Positions of the active points (the selected ones, or all), in cloud order.
    std::vector<amath::Avec3<double>> getSelectedPoints() const;
    // Appends the points with cleared selection bits, then refreshes the table and the drawing.
    void appendCloudPoints(const PointNT* begin, const PointNT* end);

public slots:
    // Frame and refresh.
    void updateGUI();
    void updateGL();
    void updateInfo();
    PointCloudT::Ptr getCopyOfActivePoints() const;
    void deferredUpdateSelection();
    void on_sb_poisson_depth_editingFinished();

    // Drawing: each rebuilds its view entries completely from the members.
    void updateGLBoundingBox();
    void updateGLPointCloud();
    void updateGLShape();
    void updateGLMesh();

    // View set-up, presets and the GL information box.
    void initGL();
    void showGLInfo();
    void viewBack();
    void viewFront();
    void viewLeft();
    void viewRight();
    void viewTop();
    void viewBottom();
    void viewReset();
    void viewOrigin();

    // Selection.
    void resetSelection();
    void invertSelection();
    void onBoundingboxChanged();
    void selectAABB();
    void on_pb_fitaabb_clicked();
    void on_cb_selectionMode_currentIndexChanged(int index);
    void on_cb_fittingType_currentIndexChanged(const QString& text);
    void selectBox();
    void selectBox_PointCloud(float startX, float startY, float endX, float endY, PointCloudT::Ptr cloud,
        std::vector<bool>& selectedPoints, int mode = 0);
    void selectBox_Triangles(float startX, float startY, float endX, float endY, math::CMesh mesh,
        std::vector<bool>& selectedTriangles, std::vector<bool>& selectedVertices, int mode = 0);
    void onGLViewClicked(QPointF localPos);
    void selectCluster();
    void on_tw_info_currentCellChanged(
        int currentRow, int currentColumn, int previousRow, int previousColumn);

    // Deletion.
    void deleteSelected();
    void deleteUnSelected();
    void deleteSelection_pointCloud(bool deleteUnselected);
    void deleteSelection_Mesh(bool deleteUnselected);
    void deleteSelection_Mesh_vertices(bool deleteUnselected);
    void deleteAll();

    // Frame tools.
    void setOrigin();
    void setEast();
    void setNorth();

    // Import of points and meshes.
    void importPointsPCL(bool toStitchCloud = false);
    bool importPointsPCL(QString fileName, PointCloudT::Ptr cloud);
    void importPointsPLY(bool toStitchCloud = false);
    bool importPointsXYZ();
    void importPointsPTS();
    void importPointsTXT();
    void importPointsLeicaCSV();
    void importPointsLeicaScan();
    bool importPointsBLKScan(bool unused = false);
    void importPointsOBJ();
    void importMeshOBJ();
    void addPoints(std::vector<amath::Avec3<double>> points, amath::Avec3<double> viewpoint);
    bool loadMultipleClouds(QStringList fileNames, std::vector<amath::Avec3<double>> viewpoints, bool mesh);

    // Export of points and meshes.
    void exportPointsPCL(PointCloudT::Ptr cloud);
    void exportPointsPTS(PointCloudT::Ptr cloud, bool withNormals = false);
    void exportPointsXYZ(PointCloudT::Ptr cloud, bool withNormals = false);
    void exportPointsTXT(PointCloudT::Ptr cloud);
    void exportOBJ();

    // Cleaning, thinning, normals, meshing and merging.
    void on_pb_SOR_filter_clicked();
    void on_pb_distance_filter_clicked();
    void filterRange();
    void on_pb_reduce_clicked();
    void on_pb_calcNormals_clicked();
    void on_pb_triangulate_clicked();
    void on_pb_mergeClouds_clicked();

    // Fitting of screen shapes.
    void on_pb_fitting_clicked();
    void fitMapping_pcl(QString type);
    float downsample(PointCloudT::Ptr input, PointCloudT::Ptr output, int maxPoints, float leaf = -1);
    void fitPlane_pcl(pcl::PointCloud<pcl::PointXYZ>::Ptr keypoints_cloud,
        pcl::PointCloud<pcl::Normal>::Ptr keypoints_normals, double maxDistance = 10);
    void fitCylinder_pcl(pcl::PointCloud<pcl::PointXYZ>::Ptr cloud, pcl::PointCloud<pcl::Normal>::Ptr normals,
        double maxDistance = 10);
    void fitSphere_pcl(
        pcl::PointCloud<pcl::PointXYZ>::Ptr cloud, double maxDistance = 10, int snapDirection = 0);

    // Registration and colouring.
    void fitMesh_pcl();
    void fitMesh_pcl(PointCloudT::Ptr keypoints_cloud, PointCloudT::Ptr keypoints_mesh, float radius);
    void fitCloud();
    void fitCloud(PointCloudT::Ptr keypoints_cloud, PointCloudT::Ptr keypoints_mesh, float featureSize);
    void icpCloud();
    void icpMesh();
    void on_pb_poseEstimation_clicked();
    void on_pb_icp_clicked();
    void colorizeCloud(PointCloudT::Ptr cloud, std::vector<cv::Mat> images,
        std::vector<amath::Ctransform3D> camTransforms, std::vector<cv::Mat> projections);
    cv::Vec3b colorizePoint(amath::Avec3<double>& pos, std::vector<cv::Mat>& images,
        std::vector<amath::Ctransform3D>& camTransforms, std::vector<cv::Mat>& projections);

private:
    void buildMenus();
    // Puts the view's camera to the given angles (and position and distance where given) and projection.
    void applyPreset(const amath::Avec3<double>& rotation, bool orthographic);
    // The frame tools' common path: exactly one active point, else a warning titled `title`.
    bool singleActivePoint(const QString& title, Eigen::Vector3f& point);
    // Moves or turns the cloud by the tool for its single active point.
    void runFrameTool(CloudContent::FrameTool tool, const QString& title);
    // What sets the two pose estimations apart in the run they share.
    struct PoseRun;
    // The pose estimations' shared run, from the key points to the redraw; false when cancelled.
    bool estimatePose(const PoseRun& run, PointCloudT::Ptr target, PointCloudT::Ptr source, float radius);
    // The mesh's pose estimation on given key points; false when cancelled.
    bool registerMesh(PointCloudT::Ptr keypoints_cloud, PointCloudT::Ptr keypoints_mesh, float radius);
    int currentRow() const;
    // The view's camera as the rectangle and click selections see it, with "Frontface only".
    CloudSelection::Projection projection() const;
    // The multi-scan load's surface: Poisson over the merged cloud without its statistical outliers,
    // replacing the mesh and both its selections.
    void meshMergedClouds();
};
