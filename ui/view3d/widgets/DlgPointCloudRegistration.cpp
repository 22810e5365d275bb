/*
 * Moves the mesh in m_mesh or the cloud in m_stitchCloud onto the active points, by pose
 * estimation or by ICP. Pose estimation thins both sides to key points, searches a transform
 * between them in estimatePose and applies it to the full data through the callback in PoseRun.
 * ICP skips the thinning and takes the full clouds. The long computations go through longwork::run
 * on copies; an empty optional from it means the operator cancelled, and then the mesh and the
 * stitch cloud stay where they were.
 */
#include "ui/view3d/widgets/DlgPointCloud.h"

#include "core/project/Logging.h"
#include "ui/view3d/CloudRegistration.h"
#include "ui/view3d/widgets/LongWork.h"
#include "ui_DlgPointCloud.h"

#include <QElapsedTimer>

#include <functional>
#include <optional>
#include <utility>

namespace {

using CloudRegistration::Alignment;
using CloudRegistration::IcpResult;
using CloudRegistration::KeyPoints;

Eigen::Matrix4d toDouble(const Eigen::Matrix4f& m)
{
    return m.cast<double>();
}

// The opening both pose estimations share: the active points and the source `makeSource` builds, thinned on
// the worker to the budget; none without active points or when the operator cancelled.
std::optional<KeyPoints> poseKeyPoints(DlgPointCloud& dialog, int budget, const QString& title,
    const std::function<PointCloudT::Ptr()>& makeSource)
{
    PointCloudT::Ptr target = dialog.getCopyOfActivePoints();
    if (target->empty()) {
        qCDebug(lcUi) << "no points setlected for fitting.";
        return std::nullopt;
    }
    // makeSource() is evaluated in the capture list, so it runs on the calling thread before the
    // work starts, and the worker reads the copies instead of the dialog's members.
    return longwork::run<KeyPoints>(&dialog, title, DlgPointCloud::tr("Thinning the points..."),
        [target, source = makeSource(), budget](
            longwork::Progress&) { return CloudRegistration::keyPoints(*target, *source, budget); });
}

// The search settings of the registration tab.
CloudRegistration::AlignSettings alignSettings(const Ui::DlgPointCloud& form, int maxIterations)
{
    CloudRegistration::AlignSettings settings;
    settings.maxIterations = maxIterations;
    settings.samples = form.sp_samples->value();
    settings.correspondenceRandomness = 5;
    settings.similarityThreshold = float(form.sb_simThresh->value());
    settings.maxCorrespondenceDistance = float(form.sb_maxCorrDist->value());
    // The form holds a percentage and the search wants a fraction: 25 in the box becomes 0.25.
    settings.inlierFraction = float(form.sb_inlierPerc->value() / 100.0);
    return settings;
}

// Features and the prerejective search on the worker, which gets copies: after Cancel it may run on.
std::optional<Alignment> runAlignment(DlgPointCloud& dialog, const QString& title, const PointCloudT& target,
    const PointCloudT& source, float radius, const CloudRegistration::AlignSettings& settings)
{
    auto t = std::make_shared<const PointCloudT>(target);
    auto s = std::make_shared<const PointCloudT>(source);
    return longwork::run<Alignment>(&dialog, title, DlgPointCloud::tr("Registering the points..."),
        [t, s, radius, settings](longwork::Progress& progress) {
            qCDebug(lcUi) << "Estimating mesh features...";
            // One radius, settled on the target, serves both clouds; features computed with
            // different radii would not be comparable.
            const float r = CloudRegistration::featureRadius(*t, radius);
            const auto sourceFeatures = CloudRegistration::computeFeatures(*s, r);
            // Cancellation is checked between the stages, as computeFeatures gets no progress
            // object; a cancel during one stage takes effect when that stage ends.
            if (progress.cancelled())
                return Alignment();
            const auto targetFeatures = CloudRegistration::computeFeatures(*t, r);
            if (progress.cancelled())
                return Alignment();
            qCDebug(lcUi) << "Starting alignment...";
            QElapsedTimer timer;
            timer.start();
            Alignment alignment
                = CloudRegistration::align(*t, *targetFeatures, *s, *sourceFeatures, settings);
            qCDebug(lcUi).nospace() << "Alignment took " << timer.elapsed() << "ms.";
            qCDebug(lcUi) << "12...";
            return alignment;
        });
}

void logTransform(const Eigen::Matrix4f& m)
{
    const char* const rows[3]
        = { "    | %6.3f %6.3f %6.3f | ", "R = | %6.3f %6.3f %6.3f | ", "    | %6.3f %6.3f %6.3f | " };
    qCInfo(lcUi) << "";
    for (int row = 0; row < 3; ++row)
        qCInfo(lcUi).noquote() << QString::asprintf(rows[row], m(row, 0), m(row, 1), m(row, 2));
    qCInfo(lcUi) << "";
    qCInfo(lcUi).noquote() << QString::asprintf("t = < %0.3f, %0.3f, %0.3f >", m(0, 3), m(1, 3), m(2, 3));
    qCInfo(lcUi) << "";
}

// ICP on the worker, which owns both clouds; none when the operator cancelled.
std::optional<IcpResult> runIcp(DlgPointCloud& dialog, std::shared_ptr<const PointCloudT> source,
    std::shared_ptr<const PointCloudT> target)
{
    const auto result = longwork::run<IcpResult>(&dialog, DlgPointCloud::tr("ICP"),
        DlgPointCloud::tr("Refining the registration..."),
        [source, target](longwork::Progress&) { return CloudRegistration::icp(*source, *target); });
    if (!result)
        return result;
    // Convergence and score are only reported here; both callers apply the transform whatever they
    // say.
    qCDebug(lcUi) << "has converged:" << int(result->converged) << " score: " << result->score;
    for (int row = 0; row < 4; ++row) {
        const Eigen::Matrix4f& m = result->transform;
        qCDebug(lcUi) << m(row, 0) << m(row, 1) << m(row, 2) << m(row, 3);
    }
    qCDebug(lcUi) << "";
    return result;
}

} // namespace

// What differs between registering a mesh and a cloud. Both callers fill it by position, so a
// change in the order of the members must be repeated in registerMesh and fitCloud.
struct DlgPointCloud::PoseRun
{
    QString title;
    int maxIterations;
    const char* tooFew;
    struct CountLine
    {
        const char* text;
        // Chooses whose size is printed: true for the source, false for the target.
        bool ofSource;
    } counts[2];
    // The caller's own part once the search has converged: its inlier line, the green list, what moves.
    std::function<void(const Alignment&, const Eigen::Matrix4d&)> apply;
};

// Checks the clouds, runs the search and, if it converged, calls run.apply on the calling thread.
// Returns false only for a cancelled search; too few points and a failed alignment return true,
// because the result just tells fitMesh_pcl whether to put the old key points back.
bool DlgPointCloud::estimatePose(
    const PoseRun& run, PointCloudT::Ptr target, PointCloudT::Ptr source, float radius)
{
    if (!target || !source || target->empty() || source->empty()) {
        qCDebug(lcUi) << run.tooFew;
        return true;
    }
    for (const PoseRun::CountLine& line : run.counts)
        qCDebug(lcUi) << line.text << (line.ofSource ? source : target)->size();
    const auto alignment
        = runAlignment(*this, run.title, *target, *source, radius, alignSettings(*ui, run.maxIterations));
    if (!alignment)
        return false;
    if (alignment->converged) {
        logTransform(alignment->transform);
        run.apply(*alignment, toDouble(alignment->transform));
    } else {
        qCWarning(lcUi) << "Alignment failed!";
    }
    // Reached after a failed alignment as well, since fitMesh_pcl has replaced m_keyPoints by
    // then.
    updateGLBoundingBox();
    updateGLPointCloud();
    updateGLShape();
    return true;
}

void DlgPointCloud::fitMesh_pcl()
{
    const auto keys = poseKeyPoints(*this, ui->sb_numKeypoints->value(), tr("Pose Estimation"), [this] {
        bool hasNormals = false;
        PointCloudT::Ptr vertices = CloudRegistration::meshPoints(m_mesh, hasNormals);
        if (!hasNormals)
            qCDebug(lcUi) << "mesh has no normals.";
        return vertices;
    });
    if (!keys)
        return;
    // The new key points go in before the registration, so they are in place when estimatePose
    // refreshes the view. The old ones are held back and return if the operator cancels the
    // search.
    std::vector<amath::Avec3<double>> previous
        = std::exchange(m_keyPoints, CloudRegistration::positions(*keys->target));
    if (!registerMesh(keys->target, keys->source, keys->radius))
        m_keyPoints = std::move(previous);
}

// For callers that bring their own key points. It leaves m_keyPoints alone, so there is nothing to
// restore and the result of registerMesh is dropped.
void DlgPointCloud::fitMesh_pcl(
    PointCloudT::Ptr keypoints_cloud, PointCloudT::Ptr keypoints_mesh, float radius)
{
    registerMesh(keypoints_cloud, keypoints_mesh, radius);
}

bool DlgPointCloud::registerMesh(
    PointCloudT::Ptr keypoints_cloud, PointCloudT::Ptr keypoints_mesh, float radius)
{
    const PoseRun run { tr("Pose Estimation"), 200000, "   not enough key points to register mesh to cloud.",
        { { "   key points in mesh: ", true }, { "   key points in cloud: ", false } },
        [this, keypoints_mesh](const Alignment& alignment, const Eigen::Matrix4d& transform) {
            const int inliers = int(alignment.inliers.size());
            const int count = int(keypoints_mesh->size());
            // count cannot be zero here, because estimatePose turns away an empty source before it
            // calls apply. With 150 inliers among 600 mesh key points this prints
            // 150/600=0.250000.
            qCInfo(lcUi).noquote() << QString::asprintf(
                "Inliers: %i/%i=%f", inliers, count, double(inliers) / double(count));
            qCInfo(lcUi).noquote() << QString::asprintf("FitnessScore: %f", alignment.fitness);
            // keypoints_mesh still lies where the mesh was before the registration, so the inliers
            // need the same transform as the mesh.
            m_inlierPoints = CloudRegistration::positions(*keypoints_mesh, transform, &alignment.inliers);
            CloudRegistration::transformMesh(m_mesh, transform);
        } };
    return estimatePose(run, keypoints_cloud, keypoints_mesh, radius);
}

void DlgPointCloud::fitCloud()
{
    const auto keys = poseKeyPoints(*this, ui->sb_numKeypoints->value(), tr("Fit Cloud"),
        [this] { return std::make_shared<PointCloudT>(*m_stitchCloud); });
    if (keys)
        fitCloud(keys->target, keys->source, keys->radius);
}

void DlgPointCloud::fitCloud(
    PointCloudT::Ptr keypoints_cloud, PointCloudT::Ptr keypoints_mesh, float featureSize)
{
    const PoseRun run { tr("Fit Cloud"), 100000, "   not enough key points to register clouds.",
        { { "   key points in destination cloud: ", false }, { "   key points in source cloud: ", true } },
        [this, keypoints_mesh](const Alignment& alignment, const Eigen::Matrix4d& transform) {
            qCInfo(lcUi).noquote() << QString::asprintf(
                "Inliers: %i/%i", int(alignment.inliers.size()), int(keypoints_mesh->size()));
            m_inlierPoints = CloudRegistration::positions(*keypoints_mesh, transform);
            CloudRegistration::transformCloud(*m_stitchCloud, transform);
        } };
    estimatePose(run, keypoints_cloud, keypoints_mesh, featureSize);
}

void DlgPointCloud::icpCloud()
{
    qCDebug(lcUi) << "icp sarted";
    PointCloudT::Ptr active = getCopyOfActivePoints();
    if (active->empty() || m_stitchCloud->empty()) {
        m_keyPoints.clear();
        m_inlierPoints.clear();
        qCDebug(lcUi) << (active->empty() ? " Not enough points in source cloud."
                                          : " Not enough points in temp cloud.");
        return;
    }
    // The stitch cloud is copied for the worker, while active is already a copy and can be handed
    // over as it is.
    const auto result = runIcp(*this, std::make_shared<const PointCloudT>(*m_stitchCloud), active);
    if (!result)
        return;
    // Cleared only after the cancel test, so a cancelled run keeps the earlier points. After a
    // completed run they would describe a pose the cloud has left.
    m_keyPoints.clear();
    m_inlierPoints.clear();
    // Applied whether or not the search converged: its last step is still the best it found.
    CloudRegistration::transformCloud(*m_stitchCloud, toDouble(result->transform));
    updateGLPointCloud();
}

void DlgPointCloud::icpMesh()
{
    qCDebug(lcUi) << "icp sarted";
    PointCloudT::Ptr active = getCopyOfActivePoints();
    bool hasNormals = false;
    PointCloudT::Ptr vertices = CloudRegistration::meshPoints(m_mesh, hasNormals);
    if (active->empty() || vertices->empty()) {
        m_keyPoints.clear();
        m_inlierPoints.clear();
        qCDebug(lcUi).noquote() << (active->empty()
                ? QStringLiteral(" Not enough points in source cloud. (%1)").arg(active->size())
                : QStringLiteral(" Not enough points in mesh. (%1)").arg(vertices->size()));
        return;
    }
    // Source first, target second: the transform takes the vertices onto the active points, so it
    // can be applied to m_mesh directly.
    const auto result = runIcp(*this, vertices, active);
    if (!result)
        return;
    m_keyPoints.clear();
    m_inlierPoints.clear();
    CloudRegistration::transformMesh(m_mesh, toDouble(result->transform));
    // The mesh itself has moved, so bounding box and shape are refreshed too, unlike in icpCloud.
    updateGLBoundingBox();
    updateGLPointCloud();
    updateGLShape();
}

// The fitting type is matched by the text shown in the combo box; with other text the button does
// nothing.
void DlgPointCloud::on_pb_poseEstimation_clicked()
{
    if (ui->cb_fittingType->currentText() == QLatin1String("Cloud"))
        fitCloud();
    if (ui->cb_fittingType->currentText() == QLatin1String("Mesh"))
        fitMesh_pcl();
}

void DlgPointCloud::on_pb_icp_clicked()
{
    if (ui->cb_fittingType->currentText() == QLatin1String("Cloud"))
        icpCloud();
    if (ui->cb_fittingType->currentText() == QLatin1String("Mesh"))
        icpMesh();
}
