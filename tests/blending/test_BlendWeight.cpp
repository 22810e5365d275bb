/*
 * Tests the blend weight at single points, both through the direct function and through the 2D and
 * 3D worker threads. Constant fades replace the real ones where an exact share is wanted, so that
 * expected values can be worked out by hand. The weight is built from the projector's part of the
 * sum of fades over those projectors that cover the point, raised to 1/gamma. Coverage is found by
 * mapping the point into a neighbour and back, which the tests disturb on purpose. Workers are
 * configured first, then started and waited for before their weights are read.
 */
#include "BlendFixture.h"
#include "FadeoutTestUtil.h"

#include "core/blending/BlendWeight.h"
#include "core/blending/BlendingThread2d.h"
#include "core/blending/BlendingThread3d.h"
#include "core/blending/DistanceMeasureFadeout.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using amath::Avec2;
using Blending::FadeMap;
using Blending::WarpMap;

namespace {

// Maps every point to a fixed one; its way back misses by a chosen squared distance.
class Shifted : public math::Interpolation
{
public:
    explicit Shifted(double dx)
        : dx(dx)
    {
    }
    using math::Interpolation::perform_ptn;
    // Moves x by dx and keeps y. Paired with an identity in the other direction, the round trip
    // misses by dx, so dx = 1/32 gives a squared miss of 1/1024. The using-declaration above keeps
    // the base class's other overloads visible, which this override would hide.
    Avec2<double> perform_ptn(const Avec2<double>& p) const override { return Avec2<double>(p.x + dx, p.y); }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return POLYNOM; }
    double dx;
};

// Passes empty camera maps and no taper, so the image warps and the fades alone decide the weight.
// The default gamma of 2 turns expected values into plain square roots.
double weight3d(const LatticeLayout& l, const FadeMap& fades, int p, Avec2<double> pt, double gamma = 2.0,
    Fadeout* global = nullptr, bool gammaOnGlobal = false)
{
    return Blending::getBlendingProjector(p, pt, WarpMap(), WarpMap(), l.projToImg, l.imgToProj, fades, gamma,
        global, 0.001, false, gammaOnGlobal);
}

} // namespace

TEST(BlendWeight, EdgeCasesOfTheProjectorSpaceWeight)
{
    // Two projectors side by side on a 50-pixel lattice, overlapping over lattice columns 20 ... 29.
    const LatticeLayout l(2, 1, 30, 10, 20, 0);
    // The centre of column 25 of 30 and row 5 of 10, expressed in projector 0's own 0..1 range.
    const Avec2<double> shared(
        25.5 / 30, 0.55); // lattice column 25 of projector 0: also column 5 of projector 1
    // Column 5 lies left of lattice column 20, where projector 1 begins, so projector 0 is alone
    // there.
    const Avec2<double> alone(5.5 / 30, 0.55);
    struct Case
    {
        const char* name;
        // Constant fades of projector 0, of projector 1 and of the global fade. A global value of
        // 1.0 stands for passing no global fade at all.
        double own, other, global;
        bool gammaOnGlobal;
        Avec2<double> point;
        double expected;
    };
    // The share is own / (own + other), then its square root. Fades 0.75 and 0.25 give sqrt(0.75)
    // = 0.866, and 0.6 with 0.6 gives sqrt(0.5). A neighbour at or below 0 stays out of the sum,
    // leaving 0.6 / 0.6 = 1. The global fade multiplies the result: 0.25 as it is, or 0.25^(1/2) =
    // 0.5 with gamma on it.
    const std::vector<Case> cases = {
        { "own fade 0 gives 0", 0.0, 1.0, 1.0, false, shared, 0.0 },
        { "own fade negative gives 0", -0.5, 1.0, 1.0, false, shared, 0.0 },
        { "own fade NaN gives 0", std::nan(""), 1.0, 1.0, false, shared, 0.0 },
        { "uncovered point gives 1", 0.7, 0.7, 1.0, false, alone, 1.0 },
        { "uncovered point times the global fade", 0.7, 0.7, 0.25, false, alone, 0.25 },
        { "global fade with gamma", 0.7, 0.7, 0.25, true, alone, 0.5 },
        { "equal fades share", 0.6, 0.6, 1.0, false, shared, std::sqrt(0.5) },
        { "neighbour at 0 adds nothing", 0.6, 0.0, 1.0, false, shared, 1.0 },
        { "neighbour negative adds nothing", 0.6, -1.0, 1.0, false, shared, 1.0 },
        { "unequal fades", 0.75, 0.25, 1.0, false, shared, std::sqrt(0.75) },
    };
    for (const Case& c : cases) {
        FadeMap fades { { 0, std::make_shared<ConstantFade>(c.own) },
            { 1, std::make_shared<ConstantFade>(c.other) } };
        ConstantFade global(c.global);
        const Avec2<double> pt = c.point;
        // The uncovered case: the neighbour's fade is 0 outside its own area.
        if (pt.x == alone.x)
            fades[1] = std::make_shared<DistanceMeasureFadeout>();
        EXPECT_NEAR(weight3d(l, fades, 0, pt, 2.0, c.global == 1.0 ? nullptr : &global, c.gammaOnGlobal),
            c.expected, 1e-12)
            << c.name;
    }
}

TEST(BlendWeight, CoverageNeedsTheWayBackStrictlyWithinTheThreshold)
{
    // The neighbour's way back misses by exactly 1/32 (a squared miss of 2^-10, exact in binary).
    AffineWarp identity(1, 0, 1, 0);
    Shifted back(1.0 / 32);
    // The maps hold plain addresses of the warps above, so those objects must outlive each call
    // that uses the maps. Projector 1 is reached by the identity and left by the shifted warp, so
    // its round trip alone misses.
    const WarpMap projToImg { { 0, &identity }, { 1, &back } };
    const WarpMap imgToProj { { 0, &identity }, { 1, &identity } };
    const FadeMap fades { { 0, std::make_shared<ConstantFade>(0.5) },
        { 1, std::make_shared<ConstantFade>(0.5) } };
    const double miss = 1.0 / 1024;
    const auto weightWith = [&](double threshold) {
        return Blending::getBlendingProjector(0, Avec2<double>(0.5, 0.5), WarpMap(), WarpMap(), projToImg,
            imgToProj, fades, 2.0, nullptr, threshold, false, false);
    };
    EXPECT_EQ(weightWith(miss), 1.0) << "a miss of exactly the threshold does not cover";
    // The next larger double is enough to make projector 1 count: 0.5 / (0.5 + 0.5) = 0.5, and its
    // root is 0.7071. The pair of checks pins the comparison to a strict "less than".
    EXPECT_NEAR(weightWith(std::nextafter(miss, 1.0)), std::sqrt(0.5), 1e-15);
}

TEST(BlendWeight, MissingEntriesAreLeftOutAndTheProjectorWithoutThemIsOne)
{
    const LatticeLayout l(2, 1, 30, 10, 20, 0);
    const Avec2<double> shared(25.5 / 30, 0.55);
    FadeMap noNeighbourFade = l.fades;
    // Projector 1 still has its warps and covers the point; just its fade is gone.
    noNeighbourFade.erase(1);
    EXPECT_EQ(weight3d(l, noNeighbourFade, 0, shared), 1.0) << "a neighbour without fade is left out";
    WarpMap nullWarp = l.projToImg;
    nullWarp[1] = nullptr;
    EXPECT_EQ(Blending::getBlendingProjector(0, shared, WarpMap(), WarpMap(), nullWarp, l.imgToProj, l.fades,
                  2.0, nullptr, 0.001, false, false),
        1.0);
    FadeMap noOwnFade = l.fades;
    noOwnFade.erase(0);
    EXPECT_EQ(weight3d(l, noOwnFade, 0, shared), 1.0)
        << "the projector itself without fade blends with nobody";
    // Projector 7 has neither warps nor a fade, which gives the neutral 1 rather than a failure.
    EXPECT_EQ(weight3d(l, l.fades, 7, shared), 1.0) << "an unknown projector";
}

TEST(BlendWeight, WorkersFollowTheirModes)
{
    const LatticeLayout l(2, 1, 30, 10, 20, 0);
    Blending::BlendingThread3d worker(
        l.projToCam, l.camToProj, l.projToImg, l.imgToProj, l.fades, 2.2, nullptr, 0.001, false, false);
    // The same worker object is used for the runs below. Its fields may be changed between runs
    // because wait() has returned before each change.
    worker.projector = 0;
    worker.points = { Avec2<double>(0.3, 0.5), Avec2<double>(0.9, 0.5) };
    for (int mode : { 0, 1 }) {
        worker.mode = mode;
        worker.start(QThread::LowPriority);
        worker.wait();
        ASSERT_EQ(worker.weights.size(), 2u) << mode;
    }
    // Camera mode without edge taper: the camera-space edge bumps alone decide, whatever the fades say.
    worker.fadeouts[0] = std::make_shared<ConstantFade>(0.01);
    worker.start();
    worker.wait();
    // This is 0.55, between 0.4, where projector 1 begins (20 / 50), and 0.6, where projector 0
    // ends (30 / 50).
    const double camera = 27.5 / 50; // inside both footprints
    worker.points = { Avec2<double>(camera, 0.5) };
    worker.start();
    worker.wait();
    ASSERT_EQ(worker.weights.size(), 1u);
    EXPECT_NEAR(worker.weights[0], std::pow(0.5, 1 / 2.2), 1e-12) << "equal camera bumps share equally";

    // A mode without a meaning must still give one weight per point, all neutral, so that a caller
    // can index the result by point.
    worker.mode = 5;
    worker.points.assign(3, Avec2<double>(0.1, 0.1));
    worker.start();
    worker.wait();
    EXPECT_EQ(worker.weights, std::vector<double>(3, 1.0)) << "an unknown mode";
    worker.points.clear();
    worker.start();
    worker.wait();
    // The three weights of the previous run must be gone, so the result always matches the current
    // list of points.
    EXPECT_TRUE(worker.weights.empty());
}

TEST(BlendWeight, CutAndImageModesGiveZeroWhereTheProjectorDoesNotReach)
{
    const LatticeLayout l(2, 1, 30, 10, 20, 0);
    std::map<int, MappingData> mappings { { 0, l.mapping(0) }, { 1, l.mapping(1) } };
    std::map<int, amath::Ctransform2D> transforms;
    for (const auto& record : mappings) {
        amath::Ctransform2D t;
        t.setPos(record.second.centreX, record.second.centreY);
        t.setPivot(0.5, 0.5);
        t.setScale(record.second.width, record.second.height);
        t.setRot(record.second.angle);
        transforms[record.first] = t;
    }
    // A projector whose way back never returns covers nothing.
    Shifted away(0.5);
    std::map<int, MappingData> lost = mappings;
    // The pointer gets a deleter that does nothing, because the warp lives on the stack. The warp
    // is declared before this map and the worker, so it is destroyed after both.
    lost[0].projToImage
        = std::shared_ptr<const math::Interpolation>(&away, [](const math::Interpolation*) {});
    Blending::BlendingThread2d worker(lost, transforms, l.fades, 2.2, nullptr, 0.001, true, false);
    worker.projector = 0;
    worker.points = { Avec2<double>(0.5, 0.5) };
    for (int mode : { 1, 2 }) {
        worker.mode = mode;
        worker.start();
        worker.wait();
        ASSERT_EQ(worker.weights.size(), 1u);
        // Not reaching the point means 0 here, unlike a missing entry, which leaves the weight at
        // 1.
        EXPECT_EQ(worker.weights[0], 0.0) << "mode " << mode;
    }
}
