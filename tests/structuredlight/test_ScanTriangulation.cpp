/*
 * Checks triangulation of band-grid cells against a synthetic surface whose points are known
 * exactly. Scene projects that surface into three posed, distorted cameras and stores each view's
 * pixels in an organised cloud, with NaN where the view has a hole. Both tests hand these views to
 * ScanTriangulation::triangulate: the first compares every output cell with the surface or expects
 * NaN, the second feeds a residual from one run back as the accuracy limit of the next.
 */
#include "core/structuredlight/ScanTriangulation.h"

#include "core/camera/calCV.h"
#include "tests/common/PinholeLens.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <cmath>

namespace {

// A 40 × 30 band grid on a cylinder section 6 units ahead, seen from three distorted cameras.
struct Scene
{
    static constexpr int W = 40, H = 30;
    std::vector<cv::Point3d> surface;
    std::vector<ScanTriangulation::View> views;

    Scene()
    {
        // Filled row by row, so cell (c, r) is surface[r * W + c]. The angle a runs from -0.4 to
        // 0.38 rad, and at c = 20 it is 0, which puts the point at depth 14 - 8 = 6.
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                const double a = (c - W / 2.0) * 0.02;
                surface.emplace_back(8.0 * std::sin(a), (r - H / 2.0) * 0.08, 14.0 - 8.0 * std::cos(a));
            }
        const cv::Vec3d positions[] = { { -1.0, 0.2, 0.0 }, { 0.8, -0.1, 0.3 }, { 0.1, 0.9, -0.4 } };
        const cv::Vec3d rotations[] = { { 0.02, 0.12, 0.01 }, { -0.03, -0.1, 0.02 }, { 0.1, 0.0, -0.03 } };
        for (int k = 0; k < 3; ++k) {
            ScanTriangulation::View v;
            v.position = k * 2;
            v.translation = positions[k];
            v.rotation = rotations[k];
            v.model = pinholeLens(1500, 955.5, 541.25, 0.03 * (k + 1), -0.02, 0.0005 * k);
            cv::Matx33d rm;
            cv::Rodrigues(v.rotation, rm);
            // projectPoints maps X to R·X + t, while the view stores the camera centre C. C has to
            // map to the origin, hence t = -R·C.
            const cv::Vec3d tvec = -(rm * v.translation);
            std::vector<cv::Point2d> pixels;
            cv::projectPoints(surface, v.rotation, tvec, v.model->cameraMatrix, v.model->distCoeffs, pixels);
            auto cloud = std::make_shared<pcl::PointCloud<pcl::PointXY>>(W, H);
            // The linear index follows the order of surface and pixels, and the cloud built as W ×
            // H can then be read by at(c, r).
            for (int i = 0; i < W * H; ++i) {
                const int c = i % W, r = i / W;
                // Holes: view 0 misses the left quarter, view 1 the top rows; view 2 sees everything
                // but the right quarter, so some cells are seen once only.
                const bool hole = (k == 0 && c < W / 4) || (k == 1 && r < 5) || (k == 2 && c >= 3 * W / 4);
                (*cloud)[i].x = hole ? NAN : float(pixels[i].x);
                (*cloud)[i].y = hole ? NAN : float(pixels[i].y);
            }
            v.cloud = cloud;
            views.push_back(v);
        }
    }

    // Counts the views with a pixel for the cell. The holes leave 1 for the 10 leftmost and the 10
    // rightmost columns in the top 5 rows, 100 cells in total; the other 1100 cells are seen at
    // least twice.
    int seen(int c, int r) const
    {
        int n = 0;
        for (const auto& v : views)
            n += std::isnan(v.cloud->at(c, r).x) ? 0 : 1;
        return n;
    }
};

} // namespace

TEST(ScanTriangulation, CellsSeenTwiceLieOnTheSurfaceOthersAreNaN)
{
    Scene scene;
    // With an accuracy of 0.0 no cell seen twice may be dropped, as the checks below expect a
    // finite point for each of them.
    const pcl::PointCloud<pcl::PointXYZI> out = ScanTriangulation::triangulate(scene.views, 0.0);
    ASSERT_EQ(out.width, uint32_t(Scene::W));
    ASSERT_EQ(out.height, uint32_t(Scene::H));
    int once = 0, twice = 0;
    for (int r = 0; r < Scene::H; ++r)
        for (int c = 0; c < Scene::W; ++c) {
            const pcl::PointXYZI& p = out.at(c, r);
            const cv::Point3d& truth = scene.surface[size_t(r) * Scene::W + c];
            if (scene.seen(c, r) < 2) {
                ++once;
                EXPECT_TRUE(std::isnan(p.x) && std::isnan(p.intensity)) << c << "," << r;
                continue;
            }
            ++twice;
            // The pixels are single precision: about 1e-4 px, a few 1e-6 units here.
            EXPECT_NEAR(p.x, truth.x, 2e-4) << c << "," << r;
            EXPECT_NEAR(p.y, truth.y, 2e-4) << c << "," << r;
            EXPECT_NEAR(p.z, truth.z, 2e-4) << c << "," << r;
            EXPECT_GE(p.intensity, 0.0f);
        }
    // Guards against a scene whose holes leave one of the two branches untested.
    EXPECT_GT(once, 0);
    EXPECT_GT(twice, 0);
}

TEST(ScanTriangulation, AccuracyRejectsResidualsNotBelowIt)
{
    Scene scene;
    const pcl::PointCloud<pcl::PointXYZI> all = ScanTriangulation::triangulate(scene.views, 0.0);
    // A residual taken from the result as the limit: that cell is rejected, smaller ones stay.
    float limit = 0.0f;
    int c0 = -1, r0 = -1;
    for (int r = 0; r < Scene::H; ++r)
        for (int c = 0; c < Scene::W; ++c)
            if (all.at(c, r).intensity > limit) {
                limit = all.at(c, r).intensity;
                c0 = c;
                r0 = r;
            }
    // Also makes sure that c0 and r0 were set, since they are used as indices below.
    ASSERT_GT(limit, 0.0f);
    const pcl::PointCloud<pcl::PointXYZI> strict = ScanTriangulation::triangulate(scene.views, double(limit));
    EXPECT_TRUE(std::isnan(strict.at(c0, r0).x));
    int kept = 0;
    for (const auto& p : strict)
        kept += std::isnan(p.x) ? 0 : 1;
    EXPECT_GT(kept, 0);
}
