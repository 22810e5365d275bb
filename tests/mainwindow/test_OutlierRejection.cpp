/*
 * Runs the outlier rejection on a synthetic field of projector dots whose displaced members are
 * known, and checks which dots survive. The plain tests hand the dot lists straight to the class:
 * for a full rejection, around the majority limit, and on one and two threads. The fixture instead
 * writes the dots into a project database and calls the project-level function, which has to find
 * the pixels itself. Lists are thinned in place, so the tests work on copies and keep the
 * untouched field as reference.
 */
#include "DotField.h"
#include "core/camera/CalibratedCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/PinholeLens.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/mainwindow/OutlierRejection.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QThreadPool>

#include <algorithm>
#include <random>
#include <set>

using amath::Avec2;
using amath::Avec3;

namespace {

// With the default size the tolerance is a quarter of a dot spacing: the 0.75 shift used further
// down is three times as much.
OutlierRejection rejection(const DotField& field, double size = 0.5, int trials = 50)
{
    return OutlierRejection(field.record, trials, size, DotField::kColumns);
}

// Every kept entry is the original one of its code, in the original order.
void expectKeptAsBefore(const DotField& before, const std::vector<unsigned long>& codes,
    const std::vector<Avec3<double>>& points, const std::vector<double>& residuals,
    const std::vector<Avec2<int>>* pixels)
{
    std::size_t last = 0;
    for (std::size_t j = 0; j < codes.size(); ++j) {
        const std::size_t i = before.index(codes[j]);
        // Guards the reads of the reference lists below. A fatal assertion leaves only this
        // helper, so the calling test carries on.
        ASSERT_LT(i, before.codes.size());
        if (j > 0) {
            // Strictly greater, so a duplicated code fails just like a swapped pair. The first
            // entry is exempt because index 0 is a valid start.
            EXPECT_GT(i, last);
        }
        last = i;
        EXPECT_EQ(points[j], before.points[i]);
        EXPECT_EQ(residuals[j], before.residuals[i]);
        // Null when the caller has no pixel list of its own to thin, as with the project-level
        // function.
        if (pixels) {
            EXPECT_EQ((*pixels)[j], before.pixels[i]);
        }
    }
}

TEST(OutlierRejection, ExactlyTheDotsMovedSidewaysGo)
{
    const DotField field(0.5, 0.10, 2.0);
    ASSERT_EQ(field.codes.size(), 2304u);
    // A tenth of 2304 dots is 230.4, cut to 230.
    ASSERT_EQ(field.moved.size(), 230u);
    DotField thinned = field;
    const std::size_t removed
        = rejection(field).reject(thinned.codes, thinned.points, thinned.residuals, thinned.pixels, 11);
    EXPECT_EQ(removed, 230u);
    ASSERT_EQ(thinned.codes.size(), 2304u - 230u);
    // Together with the count this proves an exact result: 2074 dots remain and none is a moved
    // one, so no unmoved dot was lost.
    for (const unsigned long code : thinned.codes)
        EXPECT_EQ(field.moved.count(code), 0u) << code;
    expectKeptAsBefore(field, thinned.codes, thinned.points, thinned.residuals, &thinned.pixels);
}

TEST(OutlierRejection, NothingGoesUnlessMoreThanHalfAgree)
{
    struct Case
    {
        const char* name;
        std::function<void(DotField&)> change;
        // The size of the best agreeing set and the number of dots taken out are separate
        // expectations, because a set can be found and still be too small to act on.
        std::size_t inliers, removed;
    };
    // Moved by three quarters of a spacing: three times the tolerance, little pull on the fit.
    const Case cases[] = {
        { "under 4 pairs",
            [](DotField& f) {
                // The four lists are parallel and must be cut to the same length. Dot 0 is far
                // off, yet three pairs are too few to judge it.
                f.codes.resize(3);
                f.points.resize(3);
                f.residuals.resize(3);
                f.pixels.resize(3);
                f.moveSideways(0, 2.0);
            },
            0, 0 },
        { "exactly half agree",
            [](DotField& f) {
                // Moves one dot of each neighbouring index pair, in a checkerboard: i = 0 to 23
                // gives 0, 2 to 46, then i = 24 gives 49. The alternating sign lets the shifts
                // cancel instead of dragging the fit along.
                for (std::size_t i = 0; i < f.codes.size() / 2; ++i)
                    f.moveSideways(2 * i + (i / 24) % 2, i % 2 ? 0.75 : -0.75);
            },
            1152, 0 },
        { "one more than half agrees",
            [](DotField& f) {
                // One step fewer than above: 1151 dots move and 1153 stay, and twice 1153 is 2306,
                // just over 2304.
                for (std::size_t i = 0; i + 1 < f.codes.size() / 2; ++i)
                    f.moveSideways(2 * i + (i / 24) % 2, i % 2 ? 0.75 : -0.75);
            },
            1153, 1151 },
        { "a point behind the image plane",
            [](DotField& f) {
                // Two clear outliers that would go if the field were otherwise usable, so a result
                // of 0 shows that the bad point stops the whole rejection.
                f.moveSideways(5, 2.0);
                f.moveSideways(700, -2.0);
                // On its own ray, 50 mm in front of the projector.
                const Avec3<double> local((f.pixels[9].x - DotField::kCx) / DotField::kFocal, 1.0,
                    (DotField::kCy - f.pixels[9].y) / DotField::kFocal);
                // The local y axis is the viewing depth. The point still projects onto its own
                // pixel, so only its depth can be the reason for the empty result.
                f.points[9] = f.pose.apply(local * 50.0);
            },
            0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with no moved dots, so the moved set holds only what the case itself displaces.
        DotField field(0.0, 0.0, 0.0);
        c.change(field);
        // Same seed as the rejection below. At exactly half this returns 1152 dots although
        // nothing is removed, so the majority rule belongs to the rejection and not to the search.
        EXPECT_EQ(rejection(field).bestInliers(field.points, field.pixels, 5).size(), c.inliers);
        DotField thinned = field;
        const std::size_t removed
            = rejection(field).reject(thinned.codes, thinned.points, thinned.residuals, thinned.pixels, 5);
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(thinned.codes.size(), field.codes.size() - c.removed);
        // Where nothing is removed the moved dots rightly stay, so their absence is only checked
        // after a real removal.
        if (c.removed > 0) {
            for (const unsigned long code : thinned.codes)
                EXPECT_EQ(field.moved.count(code), 0u) << code;
        }
        expectKeptAsBefore(field, thinned.codes, thinned.points, thinned.residuals, &thinned.pixels);
    }
}

TEST(OutlierRejection, OneAndTwoThreadsAgree)
{
    // A tolerance near the noise, so that every trial finds inliers of its own and the seed matters.
    const DotField field(0.5, 0.10, 2.0);
    const OutlierRejection tight = rejection(field, 0.02, 12);
    QThreadPool* pool = QThreadPool::globalInstance();
    // The pool is shared by the whole process, so its limit is put back before the checks.
    const int threads = pool->maxThreadCount();
    std::map<int, std::vector<std::size_t>> best;
    for (const int count : { 1, 2 }) {
        pool->setMaxThreadCount(count);
        best[count] = tight.bestInliers(field.points, field.pixels, 1234);
    }
    pool->setMaxThreadCount(threads);
    // Compares the indices themselves; equal counts could hide different sets.
    EXPECT_EQ(best[1], best[2]);
    // The two bounds keep the comparison meaningful: a set of nearly none or nearly all dots would
    // come out alike whatever the trials did.
    EXPECT_GT(best[1].size(), 100u);
    EXPECT_LT(best[1].size(), 2000u);
    EXPECT_TRUE(std::is_sorted(best[1].begin(), best[1].end()));
    EXPECT_NE(tight.bestInliers(field.points, field.pixels, 4321), best[1]) << "the seed decides";
}

// The dots as the database holds them: a projector record of number 3 with its capture object and its
// Gray-code pixels, some dots without one.
class ProjectorOutliers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body.
        ASSERT_TRUE(hall.ready());
        SorelProjectKestrel& project = hall.project;
        ProjectorData data = project.getProjectorDataByNum(3);
        data.res_x = field.record.res_x;
        data.res_y = field.record.res_y;
        project.updateProjectorData(data);
        project.baseProjectors.at(3)->dotCount = cv::Vec2i(DotField::kColumns, DotField::kRows);
        project.RANSAC = true;
        // Gray codes in an order of their own; every 7th dot (moved ones among them) has none.
        std::vector<std::size_t> order;
        // Leaves out indices 3, 10, 17 and so on, 329 of the 2304 dots.
        for (std::size_t i = 0; i < field.codes.size(); ++i)
            if (i % 7 != 3)
                order.push_back(i);
            else
                ungrayed.insert(field.codes[i]);
        // The Gray list now begins with dot 2303, so pairing by list position instead of by code
        // would give dots the wrong pixels.
        std::reverse(order.begin(), order.end());
        std::vector<unsigned long> grayCodes;
        std::vector<cv::Vec2i> grayPixels;
        for (const std::size_t i : order) {
            grayCodes.push_back(field.codes[i]);
            grayPixels.emplace_back(field.pixels[i].x, field.pixels[i].y);
        }
        project.database->setGray(3, grayCodes, grayPixels, false);
    }
    // The rejection on the triangulated lists; checks that exactly the moved dots with a pixel go.
    void expectMovedDotsWithPixelGo()
    {
        std::vector<unsigned long> codes = field.codes;
        std::vector<Avec3<double>> points = field.points;
        std::vector<double> residuals = field.residuals;
        std::size_t expected = 0;
        for (const unsigned long code : field.moved)
            expected += ungrayed.count(code) ? 0 : 1;
        // Both limits make sure the field holds moved dots of both kinds, with and without a
        // pixel.
        ASSERT_GT(expected, 150u);
        ASSERT_LT(expected, field.moved.size());
        EXPECT_EQ(rejectProjectorOutliers(hall.project, 3, codes, points, residuals, 99), expected);
        EXPECT_EQ(codes.size(), field.codes.size() - expected);
        // A moved dot may remain only if it has no pixel.
        for (const unsigned long code : codes)
            EXPECT_TRUE(!field.moved.count(code) || ungrayed.count(code)) << code;
        // Without a pixel a dot cannot be judged, so it has to stay whether moved or not.
        for (const unsigned long code : ungrayed)
            EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
        expectKeptAsBefore(field, codes, points, residuals, nullptr);
    }

    WorkerProject hall { { 3 } };
    const DotField field { 0.5, 0.10, 2.0 };
    std::set<unsigned long> ungrayed;
};

TEST_F(ProjectorOutliers, DotsArePairedWithTheirPixelsByCode)
{
    expectMovedDotsWithPixelGo();
}

TEST_F(ProjectorOutliers, ATarvikProjectRejectsOnTheTriangulatedDots)
{
    SorelProjectKestrel& project = hall.project;
    project.addTarvikCameras(
        std::vector<CalibratedCamera*> { hall.addFileCamera("7031", pinholeLens(1400.0, 960.0, 540.0)) });
    ASSERT_TRUE(QDir().mkpath(project.getPath().tarvik));
    ASSERT_TRUE(project.isTarvikProject());
    // Tarvik data that would tell another story: other pixels and points elsewhere.
    std::vector<cv::Vec2i> otherPixels;
    std::vector<Avec3<double>> otherPoints;
    std::vector<double> errors;
    for (std::size_t i = 0; i < field.codes.size(); ++i) {
        // Takes x from the opposite end of the list and keeps y, so the pixel no longer fits its
        // dot.
        otherPixels.emplace_back(field.pixels[field.codes.size() - 1 - i].x, field.pixels[i].y);
        otherPoints.push_back(field.points[i] + Avec3<double>(0.0, 0.0, 500.0));
        errors.push_back(0.5);
    }
    // Covers all codes, unlike the set stored in SetUp under the other flag. Reading this one
    // would also give pixels to the dots meant to have none.
    project.database->setGray(3, field.codes, otherPixels, true);
    project.database->setTarvikCoords(3, field.codes, otherPoints, errors, 1);
    expectMovedDotsWithPixelGo();
}

TEST_F(ProjectorOutliers, WithoutCaptureObjectNothingGoes)
{
    std::vector<unsigned long> codes = field.codes;
    std::vector<Avec3<double>> points = field.points;
    std::vector<double> residuals = field.residuals;
    // The map holds raw pointers: erasing alone would leak the object, and deleting alone would
    // leave a dangling entry.
    delete hall.project.baseProjectors.at(3);
    hall.project.baseProjectors.erase(3);
    // The Gray pixels are still in the database, so the missing object alone has to stop the
    // rejection.
    EXPECT_EQ(rejectProjectorOutliers(hall.project, 3, codes, points, residuals, 99), 0u);
    EXPECT_EQ(codes, field.codes);
}

} // namespace
