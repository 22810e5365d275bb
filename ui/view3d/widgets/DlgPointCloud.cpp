#include "ui/view3d/widgets/DlgPointCloud.h"

DlgPointCloud::DlgPointCloud(QWidget* parent)
    : QDialog(parent)
    , ui(nullptr)
    , m_pointCloud(new PointCloudT)
    , m_stitchCloud(new PointCloudT)
{
}

DlgPointCloud::~DlgPointCloud() = default;

std::vector<amath::Avec3<double>> DlgPointCloud::getSelectedPoints() const
{
    return {};
}

void DlgPointCloud::appendCloudPoints(const PointNT* begin, const PointNT* end) { }

void DlgPointCloud::updateGUI() { }

void DlgPointCloud::updateGL() { }

void DlgPointCloud::updateInfo() { }

PointCloudT::Ptr DlgPointCloud::getCopyOfActivePoints() const
{
    return PointCloudT::Ptr(new PointCloudT);
}

void DlgPointCloud::deferredUpdateSelection() { }

void DlgPointCloud::on_sb_poisson_depth_editingFinished() { }

void DlgPointCloud::resetSelection() { }

void DlgPointCloud::invertSelection() { }

void DlgPointCloud::onBoundingboxChanged() { }

void DlgPointCloud::selectAABB() { }

void DlgPointCloud::on_pb_fitaabb_clicked() { }

void DlgPointCloud::on_cb_selectionMode_currentIndexChanged(int index) { }

void DlgPointCloud::on_cb_fittingType_currentIndexChanged(const QString& text) { }

void DlgPointCloud::selectBox() { }

void DlgPointCloud::selectBox_PointCloud(float startX, float startY, float endX, float endY,
    PointCloudT::Ptr cloud, std::vector<bool>& selectedPoints, int mode)
{
}

void DlgPointCloud::selectBox_Triangles(float startX, float startY, float endX, float endY, math::CMesh mesh,
    std::vector<bool>& selectedTriangles, std::vector<bool>& selectedVertices, int mode)
{
}

void DlgPointCloud::onGLViewClicked(QPointF localPos) { }

void DlgPointCloud::selectCluster() { }

void DlgPointCloud::on_tw_info_currentCellChanged(
    int currentRow, int currentColumn, int previousRow, int previousColumn)
{
}

void DlgPointCloud::deleteSelected() { }

void DlgPointCloud::deleteUnSelected() { }

void DlgPointCloud::deleteSelection_pointCloud(bool deleteUnselected) { }

void DlgPointCloud::deleteSelection_Mesh(bool deleteUnselected) { }

void DlgPointCloud::deleteSelection_Mesh_vertices(bool deleteUnselected) { }

void DlgPointCloud::deleteAll() { }

void DlgPointCloud::setOrigin() { }

void DlgPointCloud::setEast() { }

void DlgPointCloud::setNorth() { }

void DlgPointCloud::buildMenus() { }

bool DlgPointCloud::singleActivePoint(const QString& title, Eigen::Vector3f& point)
{
    return false;
}

int DlgPointCloud::currentRow() const
{
    return 0;
}
