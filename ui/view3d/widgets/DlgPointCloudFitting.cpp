/*
 * Fits a plane, cylinder or sphere to the active points and selects the points lying on it.
 * fitMapping_pcl thins the active points to a sample on a worker and picks the fit by name; runFit
 * then starts a second worker, which fits the sample and tests the result against a copy of the
 * whole cloud. On success the shape's parameters, the transform and the point selection are stored
 * together and redrawn. After Cancel, or when no shape or no inlier is found, these members keep
 * their values.
 */
#include "ui/view3d/widgets/DlgPointCloud.h"

#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "ui/view3d/CloudFitting.h"
#include "ui/view3d/widgets/LongWork.h"
#include "ui_DlgPointCloud.h"

#include <utility>

namespace {

// The thinned points as two clouds. Shared pointers let the fit lambdas keep them alive when a
// cancelled worker runs on after fitMapping_pcl has returned.
struct Sample
{
    std::shared_ptr<CloudFitting::Positions> positions;
    std::shared_ptr<CloudFitting::Normals> normals;
};

// The fit's result, or none after Cancel or when nothing fits; a shape without inliers says so.
template <typename Fit, typename Work> std::optional<Fit> runFit(DlgPointCloud* dialog, Work work)
{
    // The worker tests its own copy: after Cancel it may run on while the cloud is edited.
    auto cloud = std::make_shared<const PointCloudT>(*dialog->m_pointCloud);
    using Result = std::pair<CloudFitting::FitOutcome, Fit>;
    const std::optional<Result> result = longwork::run<Result>(dialog, DlgPointCloud::tr("Fitting"),
        DlgPointCloud::tr("Fitting the shape..."), [cloud, work](longwork::Progress&) {
            Result r;
            // The work fills the fit through the reference and returns the outcome, so both travel
            // back from the worker as one pair.
            r.first = work(*cloud, r.second);
            return r;
        });
    // Cancel and a missing model end without a message. Callers see an empty optional in these
    // cases and for NoInlier alike, so one test is enough for them.
    if (!result || result->first == CloudFitting::FitOutcome::NoModel)
        return std::nullopt;
    if (result->first == CloudFitting::FitOutcome::NoInlier) {
        UserPrompt::ask(UserPrompt::Icon::Warning, DlgPointCloud::tr("Fitting"),
            DlgPointCloud::tr(
                "No point lies on the fitted shape with a matching normal. Nothing was changed."),
            UserPrompt::Ok, UserPrompt::Ok, dialog);
        return std::nullopt;
    }
    return result->second;
}

} // namespace

void DlgPointCloud::on_pb_fitting_clicked()
{
    // The entry's text selects the fit, so the texts in the combo box must match the literals
    // compared in fitMapping_pcl.
    fitMapping_pcl(ui->cb_fittingType->currentText());
}

void DlgPointCloud::fitMapping_pcl(QString type)
{
    sorel::writeStandardOutput(QStringLiteral("==================== fitting: ") + type);
    const PointCloudT::Ptr active = getCopyOfActivePoints();
    if (active->empty()) {
        sorel::writeStandardOutput(QStringLiteral("no points setlected for fitting."));
        return;
    }
    // Read before the worker starts, since Qt widgets may be used from the GUI thread only.
    const int budget = ui->sb_numKeypoints->value();
    const std::optional<Sample> sample = longwork::run<
        Sample>(this, tr("Fitting"), tr("Thinning the points..."), [active, budget](longwork::Progress&) {
        PointCloudT thinned;
        CloudFitting::downsample(*active, thinned, budget);
        Sample s { std::make_shared<CloudFitting::Positions>(), std::make_shared<CloudFitting::Normals>() };
        CloudFitting::split(thinned, *s.positions, *s.normals);
        return s;
    });
    if (!sample)
        return;

    const double tolerance = ui->sb_maxFittingDistance->value();
    if (type == QLatin1String("Plane")) {
        fitPlane_pcl(sample->positions, sample->normals, tolerance);
    } else if (type == QLatin1String("Cylinder")) {
        fitCylinder_pcl(sample->positions, sample->normals, tolerance);
    } else if (type == QLatin1String("Sphere")) {
        // The sphere is fitted from positions alone, so the normals are not passed; the snap index
        // is an extra choice that the other fits lack.
        fitSphere_pcl(sample->positions, tolerance, ui->cb_snapOrientation->currentIndex());
    } else if (type == QLatin1String("Mesh")) {
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Fitting"), tr("Mesh fitting not supported."),
            UserPrompt::Ok, UserPrompt::Ok, this);
        // Leaves before the redraw below, as nothing has changed; an ellipsoid or an unknown type
        // does fall through to it.
        return;
    } else if (type != QLatin1String("Ellipsoid")) {
        sorel::writeStandardOutput(QStringLiteral("Fitting type not supported."));
    }
    updateGLBoundingBox();
    // The fits change the point selection but redraw just the shape, so the new inliers become
    // visible through this call. Code that calls a fit method directly has to refresh the cloud
    // itself.
    updateGLPointCloud();
    updateGLShape();
}

float DlgPointCloud::downsample(PointCloudT::Ptr input, PointCloudT::Ptr output, int maxPoints, float leaf)
{
    // Both pointers are dereferenced unchecked, so the caller has to pass existing clouds; the
    // points are written into the one behind `output`.
    return CloudFitting::downsample(*input, *output, maxPoints, leaf);
}

void DlgPointCloud::fitPlane_pcl(pcl::PointCloud<pcl::PointXYZ>::Ptr keypoints_cloud,
    pcl::PointCloud<pcl::Normal>::Ptr keypoints_normals, double maxDistance)
{
    const auto fit = runFit<CloudFitting::PlaneFit>(
        this, [keypoints_cloud, keypoints_normals, maxDistance](const PointCloudT& cloud, auto& result) {
            // The key points propose the plane, while `cloud` is runFit's copy of the full cloud,
            // against which it is tested.
            return CloudFitting::fitPlane(*keypoints_cloud, *keypoints_normals, cloud, maxDistance, result);
        });
    if (!fit)
        return;
    m_shapeTransform = fit->transform;
    m_planeXMin = fit->xMin;
    m_planeXMax = fit->xMax;
    m_planeZMin = fit->zMin;
    m_planeZMax = fit->zMax;
    // The inliers were found on a copy of the whole cloud and not on the sample, so their flags
    // line up with m_pointCloud by index.
    m_pointSelection = fit->inliers;
    updateGLShape();
}

void DlgPointCloud::fitCylinder_pcl(
    pcl::PointCloud<pcl::PointXYZ>::Ptr cloud, pcl::PointCloud<pcl::Normal>::Ptr normals, double maxDistance)
{
    // Copied before the worker starts, because m_shapeTransform may change while a cancelled
    // worker is still running.
    const amath::Ctransform3D start = m_shapeTransform;
    const auto fit = runFit<CloudFitting::CylinderFit>(
        this, [cloud, normals, maxDistance, start](const PointCloudT& tested, auto& result) {
            return CloudFitting::fitCylinder(*cloud, *normals, tested, maxDistance, start, result);
        });
    if (!fit)
        return;
    m_shapeTransform = fit->transform;
    m_cylinderRadius = fit->radius;
    m_cylinderHeightMin = fit->heightMin;
    m_cylinderHeightMax = fit->heightMax;
    m_cylinderHeadingMin = fit->headingMin;
    m_cylinderHeadingMax = fit->headingMax;
    m_pointSelection = fit->inliers;
    // Comes after the assignments because it reads them. It draws the type chosen in the combo
    // box, not necessarily the one just fitted.
    updateGLShape();
}

void DlgPointCloud::fitSphere_pcl(
    pcl::PointCloud<pcl::PointXYZ>::Ptr cloud, double maxDistance, int snapDirection)
{
    const amath::Ctransform3D start = m_shapeTransform;
    const auto fit = runFit<CloudFitting::SphereFit>(
        this, [cloud, maxDistance, snapDirection, start](const PointCloudT& tested, auto& result) {
            return CloudFitting::fitSphere(*cloud, tested, maxDistance, snapDirection, start, result);
        });
    if (!fit)
        return;
    m_shapeTransform = fit->transform;
    m_sphereRadius = fit->radius;
    m_spherePitchMin = fit->pitchMin;
    m_spherePitchMax = fit->pitchMax;
    m_sphereHeadingMin = fit->headingMin;
    m_sphereHeadingMax = fit->headingMax;
    m_pointSelection = fit->inliers;
    updateGLShape();
}
