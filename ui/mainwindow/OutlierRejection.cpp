/*
 * Removes measured dots that do not fit the projector's pose, by random sampling. Each trial
 * estimates a pose from a quarter of the dots and counts how many of all dots that pose explains;
 * the pose with the highest count decides which stay. rejectProjectorOutliers gathers the
 * projector's data and calls rejectByCode, which pairs codes with pixels, while reject takes lists
 * already paired; both rely on bestInliers and classify. Lists that run in parallel are thinned
 * with the same flags, so an index keeps meaning the same dot in each of them.
 */
#include "OutlierRejection.h"

#include "core/database/DbSqlite3.h"
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/FrustumGenerator.h"
#include "core/geometry/MathConstants.h"
#include "core/geometry/ParallelFor.h"
#include "core/geometry/TransformShape.h"
#include "core/project/Logging.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <cmath>
#include <random>

using amath::Avec2;
using amath::Avec3;

namespace {

// The limits of the plane test, a single-precision constant as the pose angles are.
const double kPlaneLimit = double(0.0001f);

// A trial keeps its pose and inlier count only; the deciding pose classifies its dots again at the end.
struct Trial
{
    // Set when the pose estimate succeeded; otherwise the pose here is not used and the trial
    // borrows another one.
    bool estimated = false;
    // Set when classify could test every dot against the pose. A pose without it cannot win,
    // whatever its count.
    bool classified = false;
    std::size_t inliers = 0;
    PhysicalDeviceData pose;
};

// Compacts in place: the write index never passes the read index, so no value is overwritten
// before it is read. The flags must be at least as long as the values.
template <typename T> void keepFlagged(std::vector<T>& values, const std::vector<char>& keep)
{
    std::size_t to = 0;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (keep[i])
            values[to++] = values[i];
    values.resize(to);
}

// Whether the best inliers of n dots thin them: more than half, but not all.
bool thins(std::size_t inliers, std::size_t n)
{
    // Of 10 dots, 6 to 9 inliers thin the list. With 5 or fewer the pose is too poorly supported
    // to delete anything, and with 10 there is nothing to delete. An empty list gives false.
    return inliers > n / 2 && inliers < n;
}

} // namespace

OutlierRejection::OutlierRejection(const ProjectorData& projector, int trials, double size, int dotColumns)
    : projector(projector)
    , trials(trials)
    , size(size)
    , dotColumns(dotColumns)
{
}

// Fills inliers with the indexes of the dots whose line to the projector crosses the image plane
// close to their pixel. False means the pose as a whole is unusable, because one dot could not be
// projected; inliers is then empty.
bool OutlierRejection::classify(const PhysicalDeviceData& pose, const std::vector<Avec3<double>>& points,
    const std::vector<Avec2<int>>& pixels, std::vector<std::size_t>& inliers) const
{
    inliers.clear();
    amath::Ctransform3D transform;
    transform.setPos(pose.pos_x, pose.pos_y, pose.pos_z);
    transform.setHeading(pose.heading);
    transform.setPitch(pose.pitch);
    transform.setBank(pose.bank);
    // The projector's own axes in world space: a runs across the image, b along the viewing
    // direction and c up the image.
    const Avec3<double> a = transform.applyToDirection(Avec3<double>(1.0, 0.0, 0.0));
    const Avec3<double> b = transform.applyToDirection(Avec3<double>(0.0, 1.0, 0.0));
    const Avec3<double> c = transform.applyToDirection(Avec3<double>(0.0, 0.0, 1.0));
    const Avec3<double> centre = transform.getPos();
    // The image plane, 100 units in front of the projector.
    const Avec3<double> q = centre + b * 100.0;
    const double aq = a.dot(q), cq = c.dot(q);

    const double tanLeft = std::tan(pose.left * math::kDegToRad);
    const double tanRight = std::tan(pose.right * math::kDegToRad);
    const double tanTop = std::tan(pose.top * math::kDegToRad);
    const double tanBottom = std::tan(pose.bottom * math::kDegToRad);
    const double width = (tanLeft + tanRight) * 100.0;
    const double height = (tanTop + tanBottom) * 100.0;
    // The limit is size times half the spacing of the dot columns on the image plane. With 45
    // degrees left and right the width is 200, so 100 columns and a size of 1 give 1.0.
    const double tolerance = size * 0.5 * width / dotColumns;

    std::vector<std::size_t> found;
    for (std::size_t j = 0; j < points.size() && j < pixels.size(); ++j) {
        const Avec3<double>& p = points[j];
        const Avec3<double> d = (centre - p).normalized();
        const double along = b.dot(d);
        // A line parallel to the image plane never meets it, and the division below would blow up.
        if (std::abs(along) <= kPlaneLimit)
            return false;
        // Distance from the dot towards the projector to the image plane. A dot straight ahead at
        // 300 gives -200 / -1 = 200; one at 50, nearer than the plane, gives 50 / -1 = -50 and
        // rejects the pose.
        const double t = b.dot(q - p) / along;
        if (t <= kPlaneLimit)
            return false;
        const Avec3<double> x = p + d * t;
        const double u = a.dot(x) - aq;
        const double v = c.dot(x) - cq;
        // Pixel column 0 lies on the left edge and res_x on the right. With 45 degrees each side
        // and 1000 pixels, column 250 gives 250 * 200 / 1000 - 100 = -50. Rows count downwards, so
        // they are subtracted from the top edge.
        const double expectedU = pixels[j].x * width / projector.res_x - tanLeft * 100.0;
        const double expectedV = tanTop * 100.0 - pixels[j].y * height / projector.res_y;
        // A distance that is not a number fails the test and counts as an outlier.
        if (std::hypot(u - expectedU, v - expectedV) < tolerance)
            found.push_back(j);
    }
    inliers.swap(found);
    return true;
}

// Returns the indexes of the dots that fit the winning pose, in ascending order, or an empty list
// when no trial found one. The same input and seed give the same samples.
std::vector<std::size_t> OutlierRejection::bestInliers(
    const std::vector<Avec3<double>>& points, const std::vector<Avec2<int>>& pixels, unsigned seed) const
{
    if (points.size() != pixels.size() || trials <= 0)
        return {};
    const std::size_t n = points.size();
    // A quarter of the dots, rounded down, so fewer than four give an empty sample.
    const std::size_t k = pixels.size() / 4;

    std::vector<Trial> results(static_cast<std::size_t>(trials));
    // Trials may run in parallel because each writes only its own slot. Seeding the generator from
    // the seed and the index makes a trial's sample independent of the thread that runs it.
    math::ParallelFor::run(results.size(), [&](std::size_t index) {
        std::seed_seq sequence { seed, unsigned(index) };
        std::mt19937 generator(sequence);
        // Without the test for zero, n - 1 would wrap round to a huge upper limit.
        std::uniform_int_distribution<std::size_t> draw(0, n == 0 ? 0 : n - 1);
        std::vector<char> taken(n, 0);
        std::vector<Avec3<double>> samplePoints;
        std::vector<Avec2<int>> samplePixels;
        samplePoints.reserve(k);
        samplePixels.reserve(k);
        // Draws without repeats. The loop ends because at most a quarter of the dots are ever
        // taken.
        while (samplePoints.size() < k) {
            const std::size_t r = draw(generator);
            if (taken[r])
                continue;
            taken[r] = 1;
            samplePixels.push_back(pixels[r]);
            samplePoints.push_back(points[r]);
        }
        Trial& trial = results[index];
        // A negative result marks a failed estimate.
        trial.estimated = FrustumGenerator::findProjectorPosition(
                              projector, trial.pose, samplePoints, samplePixels, false)
            >= 0.0;
        if (trial.estimated) {
            std::vector<std::size_t> inliers;
            trial.classified = classify(trial.pose, points, pixels, inliers);
            trial.inliers = inliers.size();
        }
    });

    // A failed estimate leaves the pose of the last trial that made one, or the fresh record: its
    // classification is that trial's again.
    const Trial* lastEstimate = nullptr;
    // Stands in for trials that fail before any has succeeded. It is classified at most once, and
    // only if needed.
    Trial fresh;
    bool freshClassified = false;
    const Trial* best = nullptr;
    // Runs in index order after all trials have ended, since a failed trial depends on the ones
    // before it.
    for (const Trial& trial : results) {
        const Trial* counted = &trial;
        if (trial.estimated) {
            lastEstimate = &trial;
        } else if (lastEstimate) {
            counted = lastEstimate;
        } else {
            if (!freshClassified) {
                std::vector<std::size_t> inliers;
                fresh.classified = classify(fresh.pose, points, pixels, inliers);
                fresh.inliers = inliers.size();
                freshClassified = true;
            }
            counted = &fresh;
        }
        // The strict comparison lets the earliest of equal trials win and keeps a pose without
        // inliers from being chosen.
        if (counted->classified && counted->inliers > (best ? best->inliers : 0))
            best = counted;
    }
    // The same pose classifies the same dots again.
    std::vector<std::size_t> inliers;
    if (best)
        classify(best->pose, points, pixels, inliers);
    return inliers;
}

// For lists where one index means the same dot in all four. Returns the number of dots removed; on
// 0 the lists are unchanged.
std::size_t OutlierRejection::reject(std::vector<unsigned long>& codes, std::vector<Avec3<double>>& points,
    std::vector<double>& residuals, std::vector<Avec2<int>>& pixels, unsigned seed) const
{
    const std::size_t n = points.size();
    if (codes.size() != n || residuals.size() != n || pixels.size() != n) {
        qCWarning(lcUi)
            << "Outlier rejection skipped: the lists of codes, points, residuals and pixels differ"
            << "in length.";
        return 0;
    }
    const std::vector<std::size_t> best = bestInliers(points, pixels, seed);
    if (!thins(best.size(), n))
        return 0;
    std::vector<char> keep(n, 0);
    for (const std::size_t i : best)
        keep[i] = 1;
    keepFlagged(codes, keep);
    keepFlagged(points, keep);
    keepFlagged(residuals, keep);
    keepFlagged(pixels, keep);
    return n - best.size();
}

// For dots whose pixels must first be found by code. Only dots with a pixel are judged; the others
// stay. With 10 codes, 8 of them paired and 6 inliers, 2 are removed and 8 remain.
std::size_t OutlierRejection::rejectByCode(std::vector<unsigned long>& codes,
    std::vector<Avec3<double>>& points, std::vector<double>& residuals,
    const std::vector<unsigned long>& grayCodes, const std::vector<Avec2<int>>& grayPixels,
    unsigned seed) const
{
    const std::size_t total = codes.size();
    if (points.size() != total || residuals.size() != total) {
        qCWarning(lcUi)
            << "Outlier rejection skipped: the lists of codes, points and residuals differ in length.";
        return 0;
    }
    // Receives, for each pixel found, the index of its code in the full list, which leads from an
    // inlier back to its dot.
    std::vector<std::size_t> paired;
    const std::vector<Avec2<int>> pixels = TransformShape::findGray(codes, grayCodes, grayPixels, &paired);
    std::vector<Avec3<double>> pairedPoints;
    pairedPoints.reserve(paired.size());
    for (const std::size_t i : paired)
        pairedPoints.push_back(points[i]);

    const std::vector<std::size_t> best = bestInliers(pairedPoints, pixels, seed);
    if (!thins(best.size(), paired.size()))
        return 0;
    // Starts with all kept, clears the paired dots and then restores the inliers, so a dot without
    // a pixel is never cleared.
    std::vector<char> keep(total, 1);
    for (const std::size_t i : paired)
        keep[i] = 0;
    for (const std::size_t j : best)
        keep[paired[j]] = 1;
    keepFlagged(codes, keep);
    keepFlagged(points, keep);
    keepFlagged(residuals, keep);
    // Counts against the paired dots, as the unpaired ones cannot be removed.
    return paired.size() - best.size();
}

// Returns 0 with the lists unchanged when the projector or the database is missing.
std::size_t rejectProjectorOutliers(SorelProjectKestrel& project, int projectorNumber,
    std::vector<unsigned long>& codes, std::vector<Avec3<double>>& points, std::vector<double>& residuals,
    unsigned seed)
{
    Cprojector_base* capture = project.getBaseProjector(projectorNumber);
    if (!capture || !project.database)
        return 0;
    const ProjectorData record = project.getProjectorDataByNum(projectorNumber);
    // The record comes back by value, so a differing number is the sign that it is not the
    // projector asked for.
    if (record.num != projectorNumber)
        return 0;
    std::vector<unsigned long> grayCodes;
    std::vector<Avec2<int>> grayPixels;
    project.database->getGray(projectorNumber, grayCodes, grayPixels, false);
    const OutlierRejection rejection(record, project.ITER, project.SIZE, capture->dotCount[0]);
    return rejection.rejectByCode(codes, points, residuals, grayCodes, grayPixels, seed);
}
