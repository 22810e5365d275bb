// The registrations of the point-cloud editor on a scene with a known answer: a bumpy bowl scanned twice,
// the second scan (or a mesh of it) moved by a known rigid transform, brought back by the pose estimation
// and refined by ICP; random points that match nothing; the guards; Cancel.
#include "tests/common/TestUtil.h"
#include "tests/view3d/BumpScene.h"
#include "ui/view3d/CloudRegistration.h"
#include "ui/view3d/widgets/DlgPointCloud.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <Eigen/Geometry>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {

constexpr unsigned kSurfaceSeed = 48;
// The search draws from the process's rand(), which the editor leaves alone: each run here starts it.
constexpr unsigned kSearchSeed = 1;

// How far a moved data set is from where it belongs: the rigid transform that takes it there.
struct Residual
{
    double degrees;
    double millimetres;
};

Residual residual(const std::vector<Eigen::Vector3d>& moved, const std::vector<Eigen::Vector3d>& truth)
{
    Eigen::Matrix3Xd from(3, moved.size()), to(3, truth.size());
    for (std::size_t i = 0; i < moved.size(); ++i) {
        from.col(Eigen::Index(i)) = moved[i];
        to.col(Eigen::Index(i)) = truth[i];
    }
    const Eigen::Matrix4d back = Eigen::umeyama(from, to, false);
    const Eigen::AngleAxisd turn(Eigen::Matrix3d(back.topLeftCorner<3, 3>()));
    return { std::abs(turn.angle()) / M_PI * 180.0, back.topRightCorner<3, 1>().norm() };
}

std::vector<Eigen::Vector3d> positions(const PointCloudT& cloud)
{
    std::vector<Eigen::Vector3d> result;
    for (const PointNT& p : cloud.points)
        result.emplace_back(p.x, p.y, p.z);
    return result;
}

std::vector<Eigen::Vector3d> positions(const math::CMesh& mesh)
{
    std::vector<Eigen::Vector3d> result;
    for (const amath::Avec3<double>& v : mesh.coords)
        result.emplace_back(v.x, v.y, v.z);
    return result;
}

PointCloudT moved(const PointCloudT& cloud, const Eigen::Matrix4d& transform)
{
    PointCloudT result = cloud;
    CloudRegistration::transformCloud(result, transform);
    return result;
}

// The counts of the line "Inliers: n/m" (or "Inliers: n/m=ratio"); (-1, -1) when none was written.
std::pair<int, int> inlierCounts(const MessageCatcher& messages)
{
    const QRegularExpression line(QStringLiteral("^Inliers: (\\d+)/(\\d+)"));
    for (const QString& text : messages.messages()) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            return { match.captured(1).toInt(), match.captured(2).toInt() };
    }
    return { -1, -1 };
}

QAction* developEntry(DlgPointCloud& dialog, const QString& text)
{
    for (QAction* action : dialog.m_developMenu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

class Registration : public ::testing::Test
{
protected:
    void SetUp() override { dialog = std::make_unique<DlgPointCloud>(); }
    // A cancelled worker runs on to its end; it must not spill into the next test.
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }

    void setClouds(const PointCloudT& target, const PointCloudT& stitch)
    {
        *dialog->m_pointCloud = target;
        dialog->m_pointSelection.assign(target.size(), false);
        *dialog->m_stitchCloud = stitch;
    }

    void fitCloudByMenu()
    {
        QAction* fit = developEntry(*dialog, QStringLiteral("Fit Cloud"));
        ASSERT_NE(fit, nullptr);
        ASSERT_TRUE(fit->isEnabled());
        std::srand(kSearchSeed);
        fit->trigger();
    }

    std::unique_ptr<DlgPointCloud> dialog;
    MessageCatcher messages;
};

struct SceneCase
{
    const char* name;
    int targetPoints;
    int stitchPoints;
    unsigned seed;
};

// The thinned case goes through the doubling voxel grid; the unthinned one keeps every point, where the
// feature radius is derived from the point spacing.
const SceneCase kScenes[] = {
    { "thinned", 200000, 150000, 1 },
    { "unthinned", 9800, 9000, 1 },
};

TEST_F(Registration, FitCloudBringsTheStitchingScanBackAndIcpRefinesIt)
{
    const bumpscene::Surface surface(kSurfaceSeed);
    for (const SceneCase& scene : kScenes) {
        SCOPED_TRACE(scene.name);
        const PointCloudT target = surface.sample(scene.targetPoints, 4000, scene.seed);
        const PointCloudT truth = surface.sample(scene.stitchPoints, 3500, scene.seed + 1);
        setClouds(target, moved(truth, bumpscene::displacement()));
        messages.clear();

        fitCloudByMenu();
        ASSERT_FALSE(messages.contains(QStringLiteral("Alignment failed!")));
        const Residual coarse = residual(positions(*dialog->m_stitchCloud), positions(truth));
        EXPECT_LT(coarse.degrees, 1.5);
        EXPECT_LT(coarse.millimetres, 35.0);
        // The whole moved source goes to the green list, not only its inliers; the target never moves.
        const auto [inliers, keyPoints] = inlierCounts(messages);
        EXPECT_GT(inliers, 0);
        EXPECT_LT(inliers, keyPoints);
        EXPECT_EQ(int(dialog->m_inlierPoints.size()), keyPoints);
        EXPECT_EQ(positions(*dialog->m_pointCloud), positions(target));
        // Normals turn with the points.
        const Eigen::Vector3f n0 = dialog->m_stitchCloud->points[0].getNormalVector3fMap();
        const Eigen::Vector3f t0 = truth.points[0].getNormalVector3fMap();
        EXPECT_GT(n0.dot(t0), std::cos(1.5 / 180.0 * M_PI));

        dialog->icpCloud();
        const Residual fine = residual(positions(*dialog->m_stitchCloud), positions(truth));
        EXPECT_LT(fine.degrees, coarse.degrees);
        EXPECT_LT(fine.millimetres, coarse.millimetres);
        EXPECT_TRUE(messages.contains(QStringLiteral("has converged:")));
        EXPECT_TRUE(dialog->m_inlierPoints.empty());
    }
}

TEST_F(Registration, PoseEstimationMovesTheMeshOntoTheScanWithAndWithoutNormals)
{
    const bumpscene::Surface surface(kSurfaceSeed);
    const PointCloudT target = surface.sample(60000, 4000, 1);
    const math::CMesh truth = surface.mesh(3500, 70);
    setClouds(target, PointCloudT());
    formChild<QComboBox>(*dialog, "cb_fittingType")
        ->setCurrentIndex(formChild<QComboBox>(*dialog, "cb_fittingType")->findText(QStringLiteral("Mesh")));

    dialog->m_mesh = truth;
    CloudRegistration::transformMesh(dialog->m_mesh, bumpscene::displacement());
    messages.clear();
    std::srand(kSearchSeed);
    QTest::mouseClick(formChild<QPushButton>(*dialog, "pb_poseEstimation"), Qt::LeftButton);
    ASSERT_FALSE(messages.contains(QStringLiteral("Alignment failed!")));
    const Residual coarse = residual(positions(dialog->m_mesh), positions(truth));
    EXPECT_LT(coarse.degrees, 1.5);
    EXPECT_LT(coarse.millimetres, 35.0);
    EXPECT_TRUE(messages.contains(QStringLiteral("FitnessScore: ")));
    // Red: the thinned scan; green: only the inliers among the mesh's key points.
    EXPECT_FALSE(dialog->m_keyPoints.empty());
    EXPECT_LT(dialog->m_keyPoints.size(), target.size());
    const auto [inliers, keyPoints] = inlierCounts(messages);
    EXPECT_GT(inliers, 0);
    EXPECT_LT(inliers, keyPoints);
    EXPECT_EQ(int(dialog->m_inlierPoints.size()), inliers);
    const amath::Avec3<double>& n = dialog->m_mesh.normals[0];
    const amath::Avec3<double>& t = truth.normals[0];
    EXPECT_GT(n.x * t.x + n.y * t.y + n.z * t.z, std::cos(1.5 / 180.0 * M_PI));

    QTest::mouseClick(formChild<QPushButton>(*dialog, "pb_icp"), Qt::LeftButton);
    const Residual fine = residual(positions(dialog->m_mesh), positions(truth));
    EXPECT_LT(fine.degrees, coarse.degrees);
    EXPECT_LT(fine.millimetres, coarse.millimetres);
    EXPECT_TRUE(dialog->m_keyPoints.empty());

    // Without normals the registration still runs, on zero normals.
    dialog->m_mesh = truth;
    dialog->m_mesh.normals.assign(truth.coords.size(), { 0, 0, 0 });
    messages.clear();
    std::srand(kSearchSeed);
    QTest::mouseClick(formChild<QPushButton>(*dialog, "pb_poseEstimation"), Qt::LeftButton);
    EXPECT_TRUE(messages.contains(QStringLiteral("mesh has no normals.")));
    EXPECT_TRUE(messages.contains(QStringLiteral("   key points in mesh: ")));
    EXPECT_TRUE(messages.contains(QStringLiteral("Alignment took ")));
}

bool sameBytes(const PointCloudT& a, const PointCloudT& b)
{
    return a.size() == b.size()
        && std::memcmp(a.points.data(), b.points.data(), a.size() * sizeof(PointNT)) == 0;
}

// Points that match nothing, clouds too small for a hypothesis or a neighbour, and scans with missing
// returns (NaN) fail without moving anything; ICP still runs on the finite points.
TEST_F(Registration, RandomPointsFailAndNothingMoves)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(-2000, 2000), up(0, 1000), unit(-1, 1);
    const auto scatter = [&](int count, int nanEvery) {
        PointCloudT cloud;
        for (int i = 0; i < count; ++i) {
            PointNT p;
            p.x = across(random);
            p.y = across(random);
            p.z = up(random);
            if (nanEvery && i % nanEvery == 0)
                p.x = p.y = p.z = std::numeric_limits<float>::quiet_NaN();
            const Eigen::Vector3f n = Eigen::Vector3f(unit(random), unit(random), unit(random)).normalized();
            p.normal_x = n.x();
            p.normal_y = n.y();
            p.normal_z = n.z();
            cloud.push_back(p);
        }
        return cloud;
    };
    const struct
    {
        int count;
        int nanEvery;
    } cases[] = { { 1500, 0 }, { 2, 0 }, { 1, 0 }, { 1500, 10 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " points, NaN every " << c.nanEvery);
        const PointCloudT target = scatter(c.count, c.nanEvery);
        const PointCloudT stitch = scatter(c.count, c.nanEvery);
        setClouds(target, stitch);
        dialog->m_inlierPoints = { { 1, 2, 3 } };
        messages.clear();

        fitCloudByMenu();
        EXPECT_TRUE(messages.contains(QStringLiteral("Alignment failed!")));
        EXPECT_TRUE(sameBytes(*dialog->m_stitchCloud, stitch));
        EXPECT_EQ(dialog->m_inlierPoints.size(), 1u);

        dialog->icpCloud();
        EXPECT_TRUE(messages.contains(QStringLiteral("has converged:")));
        for (std::size_t i = 0; i < stitch.size(); ++i)
            EXPECT_EQ(std::isfinite(dialog->m_stitchCloud->points[i].x), std::isfinite(stitch.points[i].x));
    }
}

// Each guard says why and leaves both data sets where they were.
TEST_F(Registration, MissingDataIsReportedAndNothingMoves)
{
    struct Case
    {
        const char* name;
        bool cloud;
        bool stitch;
        bool mesh;
        void (DlgPointCloud::*run)();
        const char* line;
    };
    const Case cases[] = {
        { "fit cloud without points", false, true, false, &DlgPointCloud::fitCloud,
            "no points setlected for fitting." },
        { "fit cloud without stitching cloud", true, false, false, &DlgPointCloud::fitCloud,
            "   not enough key points to register clouds." },
        { "mesh pose without mesh", true, false, false, &DlgPointCloud::fitMesh_pcl,
            "   not enough key points to register mesh to cloud." },
        { "icp cloud without points", false, true, false, &DlgPointCloud::icpCloud,
            " Not enough points in source cloud." },
        { "icp cloud without stitching cloud", true, false, false, &DlgPointCloud::icpCloud,
            " Not enough points in temp cloud." },
        { "icp mesh without points", false, false, true, &DlgPointCloud::icpMesh,
            " Not enough points in source cloud. (0)" },
        { "icp mesh without mesh", true, false, false, &DlgPointCloud::icpMesh,
            " Not enough points in mesh. (0)" },
    };
    const bumpscene::Surface surface(kSurfaceSeed);
    const PointCloudT points = surface.sample(500, 4000, 1);
    const math::CMesh mesh = surface.mesh(3500, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setClouds(c.cloud ? points : PointCloudT(), c.stitch ? points : PointCloudT());
        dialog->m_mesh = c.mesh ? mesh : math::CMesh();
        messages.clear();
        (dialog.get()->*c.run)();
        EXPECT_TRUE(messages.messages().contains(QString::fromLatin1(c.line)))
            << messages.messages().join('\n').toStdString();
        EXPECT_EQ(positions(*dialog->m_stitchCloud), positions(c.stitch ? points : PointCloudT()));
        EXPECT_EQ(positions(dialog->m_mesh), positions(c.mesh ? mesh : math::CMesh()));
    }
}

// Cancel during the search itself (the thinning before it is a stage of its own) leaves the moved data
// set and every marker list as they were.
TEST_F(Registration, CancelDuringTheSearchLeavesTheDataAndTheMarkers)
{
    const bumpscene::Surface surface(kSurfaceSeed);
    const PointCloudT target = surface.sample(60000, 4000, 1);
    const PointCloudT stitch = moved(surface.sample(45000, 3500, 2), bumpscene::displacement());
    math::CMesh mesh = surface.mesh(3500, 70);
    CloudRegistration::transformMesh(mesh, bumpscene::displacement());
    const struct
    {
        const char* name;
        bool mesh; // "pose estimation" on the mesh, else "Fit Cloud"
        const char* reached; // written once the thinning is done and the search begins
    } cases[] = { { "stitching cloud", false, "   key points in destination cloud: " },
        { "mesh", true, "   key points in mesh: " } };
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setClouds(target, stitch);
        dialog->m_mesh = mesh;
        dialog->m_keyPoints = { { 4, 5, 6 } };
        dialog->m_inlierPoints = { { 1, 2, 3 } };
        formChild<QComboBox>(*dialog, "cb_fittingType")
            ->setCurrentIndex(
                formChild<QComboBox>(*dialog, "cb_fittingType")->findText(QStringLiteral("Mesh")));
        messages.clear();

        // Only the registration stage's progress dialog is cancelled, as soon as it shows.
        bool cancelled = false;
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [this, &cancelled] {
            for (QProgressDialog* progress : dialog->findChildren<QProgressDialog*>()) {
                auto* button = progress->findChild<QPushButton*>();
                if (button && progress->isVisible()
                    && progress->labelText() == DlgPointCloud::tr("Registering the points...")) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    cancelled = true;
                }
            }
        });
        cancel.start(20);
        if (c.mesh)
            QTest::mouseClick(formChild<QPushButton>(*dialog, "pb_poseEstimation"), Qt::LeftButton);
        else
            fitCloudByMenu();
        cancel.stop();

        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(messages.contains(QString::fromLatin1(c.reached)));
        EXPECT_TRUE(sameBytes(*dialog->m_stitchCloud, stitch));
        EXPECT_EQ(positions(dialog->m_mesh), positions(mesh));
        EXPECT_EQ(dialog->m_mesh.normals, mesh.normals);
        ASSERT_EQ(dialog->m_keyPoints.size(), 1u);
        EXPECT_EQ(dialog->m_keyPoints[0].x, 4);
        EXPECT_EQ(dialog->m_inlierPoints.size(), 1u);
        EXPECT_FALSE(messages.contains(QStringLiteral("Alignment failed!")));
        EXPECT_FALSE(messages.contains(QStringLiteral("Inliers: ")));
        // The abandoned search runs on to its end on the worker; let it finish before the next case.
        QThreadPool::globalInstance()->waitForDone();
    }
}

// Pressing "Fit Cloud" again draws on from where the process's generator stands, so it neither repeats
// the last search nor resets what else draws from the generator.
TEST_F(Registration, RepeatedFitCloudDoesNotRestartTheGenerator)
{
    const bumpscene::Surface surface(kSurfaceSeed);
    setClouds(surface.sample(3000, 4000, 1), moved(surface.sample(2500, 3500, 2), bumpscene::displacement()));
    const auto nextAfterFit = [this](unsigned start) {
        std::srand(start);
        dialog->fitCloud();
        return std::rand();
    };
    const int first = nextAfterFit(11);
    EXPECT_NE(nextAfterFit(12), first);
}

// A seeded search repeats itself, generator state included; an unseeded one goes on from the process's.
TEST(CloudRegistration, OnlyASeededSearchStartsTheGenerator)
{
    const bumpscene::Surface surface(kSurfaceSeed);
    const PointCloudT target = surface.sample(3000, 4000, 1);
    const PointCloudT source = moved(surface.sample(2500, 3500, 2), bumpscene::displacement());
    const float radius = CloudRegistration::featureRadius(target, -1);
    const auto targetFeatures = CloudRegistration::computeFeatures(target, radius);
    const auto sourceFeatures = CloudRegistration::computeFeatures(source, radius);
    const auto run = [&](std::optional<unsigned> seed, unsigned start) {
        CloudRegistration::AlignSettings settings;
        settings.maxIterations = 5000;
        settings.seed = seed;
        std::srand(start);
        const CloudRegistration::Alignment alignment
            = CloudRegistration::align(target, *targetFeatures, source, *sourceFeatures, settings);
        return std::make_pair(alignment, std::rand());
    };
    const auto [seeded, seededNext] = run(7u, 11);
    const auto [again, againNext] = run(7u, 12);
    EXPECT_EQ(seeded.converged, again.converged);
    EXPECT_TRUE(seeded.transform == again.transform);
    EXPECT_EQ(seeded.inliers, again.inliers);
    EXPECT_EQ(seededNext, againNext);

    const int unseededNext = run(std::nullopt, 11).second;
    EXPECT_NE(run(std::nullopt, 12).second, unseededNext);
}

TEST(CloudRegistration, FeatureRadiusOfUnthinnedPointsIsFiveSpacings)
{
    PointCloudT grid;
    for (int j = 0; j < 30; ++j) {
        for (int i = 0; i < 30; ++i) {
            PointNT p;
            p.x = float(20 * i);
            p.y = float(20 * j);
            grid.push_back(p);
        }
    }
    EXPECT_NEAR(CloudRegistration::featureRadius(grid, -1.0f), 100.0f, 1e-3f);
    EXPECT_EQ(CloudRegistration::featureRadius(grid, 64.0f), 64.0f);
}

} // namespace
