/*
 * Filters, thins, meshes and merges the editor's cloud from button handlers. A handler asks for
 * its numbers first, and a cancelled prompt ends it there; the heavy work then runs through
 * longwork on a copy, and the members change after that work has completed. The outlier and range
 * filters delete nothing: they go through markPoints, which turns their flags into the point
 * selection. Thinning swaps the cloud itself, while triangulation replaces the mesh and needs
 * points that already carry normals.
 */
#include "ui/view3d/widgets/DlgPointCloud.h"

#include "core/project/UserPrompt.h"
#include "ui/view3d/CloudCleaning.h"
#include "ui/view3d/CloudContent.h"
#include "ui/view3d/CloudFitting.h"
#include "ui/view3d/widgets/LongWork.h"
#include "ui_DlgPointCloud.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// A whole number unless `decimals` is given.
UserPrompt::NumberRequest number(DlgPointCloud* dialog, const QString& title, const QString& label,
    double value, double minimum, double maximum, int decimals = -1, double step = 1.0)
{
    UserPrompt::NumberRequest request;
    // The default of -1 selects an integer prompt and is stored as 0 places below; passing 1 gives
    // a decimal prompt with one place.
    request.kind
        = decimals < 0 ? UserPrompt::NumberRequest::Kind::Integer : UserPrompt::NumberRequest::Kind::Decimal;
    request.title = title;
    request.label = label;
    request.value = value;
    request.minimum = minimum;
    request.maximum = maximum;
    request.decimals = std::max(decimals, 0);
    request.step = step;
    request.parent = dialog;
    return request;
}

// The worker marks on its own copy, so after Cancel it may run on while the cloud is edited; the marks
// replace the selection only when it completes.
void markPoints(
    DlgPointCloud& dialog, const QString& title, std::function<std::vector<bool>(const PointCloudT&)> mark)
{
    // The lambda holds this shared pointer by value, so the copy stays alive for a worker that
    // outlasts this function.
    auto cloud = std::make_shared<const PointCloudT>(*dialog.m_pointCloud);
    const auto marked
        = longwork::run<std::vector<bool>>(&dialog, title, DlgPointCloud::tr("Filtering the points..."),
            [cloud, mark = std::move(mark)](longwork::Progress&) { return mark(*cloud); });
    if (!marked)
        return;
    dialog.m_pointSelection = *marked;
    // The selection needs one flag per point of the cloud: a shorter result is padded with false,
    // a longer one cut off.
    dialog.m_pointSelection.resize(dialog.m_pointCloud->size(), false);
    dialog.updateGUI();
}

} // namespace

void DlgPointCloud::on_pb_SOR_filter_clicked()
{
    const QString title = tr("Statistical Outlier Removal");
    const std::optional<double> neighbours
        = UserPrompt::askNumber(number(this, title, tr("Neighbors:"), 50, 10, 1000));
    if (!neighbours)
        return;
    const std::optional<double> deviation
        = UserPrompt::askNumber(number(this, title, tr("Deviation:"), 2.0, 0.1, 10.0, 1));
    if (!deviation)
        return;
    // Both numbers are captured by value, because after Cancel the worker may outlive this
    // handler's locals. The prompt for the neighbours takes whole numbers from 10 to 1000, so the
    // conversion to int loses nothing.
    markPoints(*this, title, [meanK = int(*neighbours), deviation = *deviation](const PointCloudT& cloud) {
        return CloudCleaning::statisticalOutliers(cloud, meanK, deviation);
    });
}

void DlgPointCloud::on_pb_distance_filter_clicked()
{
    const QString title = tr("Radius Outlier");
    const std::optional<double> radius
        = UserPrompt::askNumber(number(this, title, tr("Radius in mm:"), 50.0, 0.0, 1000.0, 1));
    if (!radius)
        return;
    const std::optional<double> minimum
        = UserPrompt::askNumber(number(this, title, tr("Min neighbours:"), 5, 1, 50));
    if (!minimum)
        return;
    markPoints(*this, title, [radius = *radius, minimum = int(*minimum)](const PointCloudT& cloud) {
        return CloudCleaning::solitaryPoints(cloud, radius, minimum);
    });
}

void DlgPointCloud::filterRange()
{
    UserPrompt::ItemRequest field;
    field.title = tr("Scan Settings");
    field.label = tr("Resolution: ");
    field.items = QStringList { QStringLiteral("normal_x"), QStringLiteral("normal_y"),
        QStringLiteral("normal_z"), QStringLiteral("intensity"), QStringLiteral("curvature"),
        QStringLiteral("r"), QStringLiteral("red") };
    field.current = 0;
    // With free text ruled out, the name passed on to inRange is one of the listed fields, spelled
    // exactly as here.
    field.editable = false;
    field.parent = this;
    const std::optional<QString> name = UserPrompt::askItem(field);
    if (!name)
        return;
    const QString title = tr("Filter");
    const std::optional<double> minimum
        = UserPrompt::askNumber(number(this, title, tr("Min value:"), 0.5, -1.0, 1.0, 2, 0.01));
    if (!minimum)
        return;
    const std::optional<double> maximum
        = UserPrompt::askNumber(number(this, title, tr("Max value:"), 1.0, -1.0, 1.0, 2, 0.01));
    if (!maximum)
        return;
    markPoints(*this, title,
        [field = name->toStdString(), minimum = float(*minimum), maximum = float(*maximum)](
            const PointCloudT& cloud) { return CloudCleaning::inRange(cloud, field, minimum, maximum); });
}

void DlgPointCloud::on_pb_reduce_clicked()
{
    const QString title = tr("Point distance");
    const std::optional<double> distance
        = UserPrompt::askNumber(number(this, title, tr("Distance in mm"), 10.0, 1.0, 1000.0, 1));
    if (!distance)
        return;
    auto cloud = std::make_shared<const PointCloudT>(*m_pointCloud);
    const auto thinned = longwork::run<PointCloudT::Ptr>(
        this, title, tr("Reducing the density..."), [cloud, leaf = float(*distance)](longwork::Progress&) {
            PointCloudT::Ptr sample(new PointCloudT);
            // The point limit equals the input's own size, which thinning does not exceed, so the
            // entered distance is what governs the result.
            CloudFitting::downsample(*cloud, *sample, int(cloud->size()), leaf);
            return sample;
        });
    if (!thinned)
        return;
    m_pointCloud = *thinned;
    // The flags refer to points by index, and thinning changes both count and order, so the old
    // selection would mark unrelated points in the new cloud.
    resetSelection();
    updateGUI();
}

void DlgPointCloud::on_pb_calcNormals_clicked()
{
    // Not const, unlike the copies for the filters: the worker writes the normals into it. A run
    // cancelled halfway leaves its partial normals here and not in the editor's cloud.
    auto cloud = std::make_shared<PointCloudT>(*m_pointCloud);
    const bool done = longwork::runVoid(this, tr("Calculate Normals"), tr("Estimating the normals..."),
        [cloud](longwork::Progress& progress) {
            // The normals are turned towards the fixed point (0, 0, 800). The value of report goes
            // back to the estimator, which is how Cancel can reach it between blocks.
            CloudCleaning::estimateNormals(*cloud, 20, Eigen::Vector3f(0.0f, 0.0f, 800.0f),
                [&progress](std::size_t done, std::size_t total) { return progress.report(done, total); });
        });
    if (!done)
        return;
    // The copy still has the same points in the same order, so the normals can be carried over by
    // index while the selection remains valid.
    CloudCleaning::copyNormals(*cloud, *m_pointCloud);
    updateGL();
}

void DlgPointCloud::on_pb_triangulate_clicked()
{
    const QString title = tr("Triangulate");
    const auto keep = [&](const QString& reason) {
        UserPrompt::ask(UserPrompt::Icon::Warning, title, reason, UserPrompt::Ok, UserPrompt::Ok, this);
    };
    // The depth and the normals are checked before the worker starts, so a refusal costs no
    // reconstruction and reaches the user at once.
    if (m_poissonDepth < CloudCleaning::kPoissonMinimumDepth) {
        keep(tr("A depth of %1 gives no surface; choose a depth of %2 or more. The mesh stays as it was.")
                 .arg(m_poissonDepth)
                 .arg(CloudCleaning::kPoissonMinimumDepth));
        return;
    }
    PointCloudT::Ptr active = getCopyOfActivePoints();
    if (!CloudCleaning::hasNormals(*active)) {
        keep(tr("The points have no normals; calculate the normals first. The mesh stays as it was."));
        return;
    }
    // Two levels of failure come back: an empty optional means Cancel and ends quietly, a null
    // pointer inside it means that no surface was made and is reported.
    const auto mesh
        = longwork::run<std::shared_ptr<math::CMesh>>(this, title, tr("Reconstructing the surface..."),
            [active = PointCloudT::ConstPtr(active), depth = m_poissonDepth](longwork::Progress&) {
                auto made = std::make_shared<math::CMesh>();
                if (!CloudCleaning::poissonMesh(*active, depth, *made))
                    made.reset();
                return made;
            });
    if (!mesh)
        return;
    if (!*mesh) {
        keep(tr("The reconstruction gave no surface. The mesh stays as it was."));
        return;
    }
    // The const on `mesh` covers the pointer and not the mesh behind it, so this really moves the
    // lists instead of copying them.
    m_mesh = std::move(**mesh);
    // updateGLMesh refuses to draw while the vertex flags and the coordinates differ in number, so
    // both selections are resized before updateGUI. Three indices make a triangle: 36 indices give
    // 12 triangle flags.
    m_verticeSelection.assign(m_mesh.coords.size(), false);
    m_triangleSelection.assign(m_mesh.indices.size() / 3, false);
    m_shapeTransform = amath::Ctransform3D();
    // Index 3 is the entry for which updateGLShape shows the mesh in place of a fitted shape.
    ui->cb_fittingType->setCurrentIndex(3);
    updateGUI();
}

void DlgPointCloud::on_pb_mergeClouds_clicked()
{
    // The two pointers span the stitching cloud's own storage, so it has to be appended before it
    // is cleared below. The selection is passed along so that it can grow with the cloud.
    CloudContent::append(*m_pointCloud, m_pointSelection, m_stitchCloud->points.data(),
        m_stitchCloud->points.data() + m_stitchCloud->size());
    m_stitchCloud->clear();
    m_keyPoints.clear();
    m_inlierPoints.clear();
    updateInfo();
    updateGLPointCloud();
}
