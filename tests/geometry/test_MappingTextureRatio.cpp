/*
 * Table-driven check of Mapping::getAspectRatio: each row picks a surface type, a lambda sets the
 * shape on a fresh Mapping, and the loop compares the result with a ratio worked out by hand.
 * Spans count without their sign, so a reversed range gives the same ratio as a forward one. The
 * pole sphere, the reference mesh and an unknown type give 1.
 */
#include "core/geometry/Mapping.h"
#include "core/geometry/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using math::kPi;

namespace {

struct AspectCase
{
    const char* name;
    Mapping::Type type;
    std::function<void(Mapping&)> shape;
    double expected;
};

// Width over height of the texture area per surface kind, worked out by hand from the shapes.
TEST(MappingAspectRatio, TableOfSurfaceKinds)
{
    const AspectCase cases[] = {
        { "perspective plane", Mapping::Perspective,
            [](Mapping& m) {
                m.planePerspective.width = { -300, 500 };
                m.planePerspective.height = { 0, 200 };
            },
            4.0 },
        { "plane, reversed ranges", Mapping::Orthographic,
            [](Mapping& m) {
                m.plane.width = { 40, 0 };
                m.plane.height = { 30, 0 };
            },
            40.0 / 30.0 },
        { "plane of height 0", Mapping::Orthographic,
            [](Mapping& m) {
                // A height span of 0 counts as 0.001, which keeps the division finite: 2 / 0.001 =
                // 2000.
                m.plane.width = { 0, 2 };
                m.plane.height = { 5, 5 };
            },
            2.0 / 0.001 },
        { "cylinder", Mapping::Cylindrical,
            [](Mapping& m) {
                // The heading span is 180 degrees although its limits are reversed, so the arc is
                // 1000π long over a height of 1000.
                m.cylinder.radius = 1000;
                m.cylinder.headingMin = 90;
                m.cylinder.headingMax = -90;
                m.cylinder.height = { 0, 1000 };
            },
            kPi },
        { "sphere segment, degrees over degrees", Mapping::SphericalLongLat,
            [](Mapping& m) {
                // 120 degrees over 40. The cosine of the pitch does not enter: at the middle pitch
                // of 20 it would shrink the ratio to about 2.82.
                m.sphereLongLat.radius = 5000;
                m.sphereLongLat.headingMin = -60;
                m.sphereLongLat.headingMax = 60;
                m.sphereLongLat.pitchMin = 0;
                m.sphereLongLat.pitchMax = 40;
            },
            3.0 },
        { "torus", Mapping::Torus,
            [](Mapping& m) {
                m.torus.radius = 1000;
                m.torus.radius2 = 3000;
                m.torus.headingMin = 0;
                m.torus.headingMax = 90;
                m.torus.pitchMin = -60;
                m.torus.pitchMax = 60;
            },
            // width (π/2)(1000 cos 0 + 3000) = 2000π, height 1000 · 2π/3
            3.0 },
        { "torus off the equator", Mapping::Torus,
            [](Mapping& m) {
                // The width is taken at the middle of the pitch range, here 90; at the lower limit
                // of 60 it would be 1500π and the ratio 4.5.
                m.torus.radius = 1000;
                m.torus.radius2 = 1000;
                m.torus.headingMin = 0;
                m.torus.headingMax = 180;
                m.torus.pitchMin = 60;
                m.torus.pitchMax = 120;
            },
            // width π (1000 cos 90° + 1000) = 1000π, height 1000 π/3
            3.0 },
        { "pole sphere", Mapping::SphericalPolar, [](Mapping& m) { m.sphere.radius = 10; }, 1.0 },
        { "reference mesh", Mapping::ReferenceMesh, [](Mapping&) {}, 1.0 },
    };
    for (const AspectCase& c : cases) {
        Mapping mapping;
        mapping.setMappingType(c.type);
        c.shape(mapping);
        // The tolerance is relative, because the ratios run from 1 to 2000.
        EXPECT_NEAR(mapping.getAspectRatio(), c.expected, 1e-9 * c.expected) << c.name;
    }
    Mapping unknown;
    unknown.mappingType = 9;
    EXPECT_EQ(unknown.getAspectRatio(), 1.0);
}

} // namespace
