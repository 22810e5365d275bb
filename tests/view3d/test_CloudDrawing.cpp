/*
 * Checks how clouds and meshes become plain float arrays for drawing. A cloud is split by its
 * selection into two sets of positions and colours: selected points are orange, the others are
 * shaded by the style and gain passed in. The stitching cloud has no selection and is shaded by
 * its normals alone. A mesh keeps its vertices in one set, with four colour components each and
 * the selection shown by colour only. The expected colours are worked out by hand from single
 * normals, colours, intensities and curvatures.
 */
#include "tests/view3d/CloudPoints.h"
#include "ui/view3d/CloudDrawing.h"

#include "core/geometry/CMesh.h"
#include "ui/view3d/PointNT.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Reads point i from values packed as three floats a point. The bound check records a failure but
// reading goes on, so the tests assert the count before they call this.
std::array<float, 3> at(
    const CloudDrawing::PointArrays& arrays, const std::unique_ptr<float[]>& values, int i)
{
    EXPECT_LT(i, arrays.count);
    return { values[3 * i], values[3 * i + 1], values[3 * i + 2] };
}

using Rgb = std::array<float, 3>;
const Rgb kOrange { 1.0f, 0.5f, 0.0f };

} // namespace

TEST(CloudDrawing, ShadesUnselectedPointsByStyleAndGain)
{
    PointNT up = point(0, 0, 0);
    up.normal_z = 1.0f;
    PointNT flat = point(0, 0, 0); // normal never estimated
    PointNT red = point(0, 0, 0);
    red.r = 255;
    red.g = 51;
    red.b = 0;
    red.normal_x = -1.0f;
    PointNT scanned = point(0, 0, 0);
    scanned.intensity = 0.25f;
    scanned.curvature = 0.1f;
    // A normal component n becomes 0.5 + 0.5n, so -1, 0 and 1 give 0, 0.5 and 1, without the gain.
    // Colours are value / 255 times the gain and may exceed 1: at gain 2, 255 gives 2.0 and 51
    // gives 0.4. Intensity is just multiplied, 0.25 * 2 = 0.5, while curvature is added to mid
    // grey, 0.5 + 0.1 * 2 = 0.7.
    const struct
    {
        const char* what;
        PointNT p;
        int style;
        float gain;
        Rgb rgb;
    } cases[] = {
        { "normal up", up, CloudDrawing::ShadeNormals, 1.0f, { 0.5f, 0.5f, 1.0f } },
        { "gain leaves normals alone", up, CloudDrawing::ShadeNormals, 2.0f, { 0.5f, 0.5f, 1.0f } },
        { "zero normal mid grey", flat, CloudDrawing::ShadeNormals, 1.0f, { 0.5f, 0.5f, 0.5f } },
        { "normal -x", red, CloudDrawing::ShadeNormals, 1.0f, { 0.0f, 0.5f, 0.5f } },
        { "red 255 at gain 2", red, CloudDrawing::ShadeColors, 2.0f, { 2.0f, 0.4f, 0.0f } },
        { "colours at gain 1", red, CloudDrawing::ShadeColors, 1.0f, { 1.0f, 0.2f, 0.0f } },
        { "intensity", scanned, CloudDrawing::ShadeIntensities, 2.0f, { 0.5f, 0.5f, 0.5f } },
        { "curvature", scanned, CloudDrawing::ShadeCurvatures, 2.0f, { 0.7f, 0.7f, 0.7f } },
        { "flat curvature", flat, CloudDrawing::ShadeCurvatures, 3.0f, { 0.5f, 0.5f, 0.5f } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PointCloudT cloud;
        cloud.push_back(c.p);
        const CloudDrawing::CloudArrays arrays = CloudDrawing::fillCloud(cloud, { false }, c.style, c.gain);
        ASSERT_EQ(arrays.unselected.count, 1);
        ASSERT_EQ(arrays.selected.count, 0);
        const Rgb rgb = at(arrays.unselected, arrays.unselected.colours, 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(rgb[size_t(k)], c.rgb[size_t(k)]) << "component " << k;
    }
}

TEST(CloudDrawing, SplitsTheCloudBySelectionKeepingOrder)
{
    PointCloudT cloud;
    for (int i = 0; i < 6; ++i) {
        // The coordinates carry the index as (i, 10i, -i), so each output position tells which
        // point it came from, and a change of order is seen.
        PointNT p = point(float(i), float(10 * i), float(-i));
        p.normal_y = 1.0f;
        cloud.push_back(p);
    }
    const std::vector<bool> selection { true, false, false, true, false, true };
    const CloudDrawing::CloudArrays arrays
        = CloudDrawing::fillCloud(cloud, selection, CloudDrawing::ShadeNormals, 1.0f);
    ASSERT_EQ(arrays.selected.count, 3);
    ASSERT_EQ(arrays.unselected.count, 3);
    const int selectedIndex[] = { 0, 3, 5 };
    const int unselectedIndex[] = { 1, 2, 4 };
    for (int k = 0; k < 3; ++k) {
        const float s = float(selectedIndex[k]);
        EXPECT_EQ(at(arrays.selected, arrays.selected.positions, k), (Rgb { s, 10 * s, -s }));
        // Selection overrides the style: these points have the same +Y normal as the unselected
        // ones, which come out as (0.5, 1, 0.5).
        EXPECT_EQ(at(arrays.selected, arrays.selected.colours, k), kOrange);
        const float u = float(unselectedIndex[k]);
        EXPECT_EQ(at(arrays.unselected, arrays.unselected.positions, k), (Rgb { u, 10 * u, -u }));
        EXPECT_EQ(at(arrays.unselected, arrays.unselected.colours, k), (Rgb { 0.5f, 1.0f, 0.5f }));
    }
}

TEST(CloudDrawing, EmptyOrShortSelectionsDrawOnlyWhatTheyCover)
{
    const PointCloudT empty;
    const CloudDrawing::CloudArrays none
        = CloudDrawing::fillCloud(empty, {}, CloudDrawing::ShadeColors, 1.0f);
    EXPECT_EQ(none.unselected.count, 0);
    EXPECT_EQ(none.selected.count, 0);

    PointCloudT cloud;
    for (int i = 0; i < 4; ++i)
        cloud.push_back(point(float(i), 0, 0));
    // Two bits for four points: point 0 is drawn unselected and point 1 selected, while points 2
    // and 3 have no bit and appear in neither set.
    const CloudDrawing::CloudArrays shorter
        = CloudDrawing::fillCloud(cloud, { false, true }, CloudDrawing::ShadeColors, 1.0f);
    EXPECT_EQ(shorter.unselected.count, 1);
    EXPECT_EQ(shorter.selected.count, 1);
}

TEST(CloudDrawing, StitchCloudIsColouredByItsNormals)
{
    PointCloudT cloud;
    PointNT p = point(1, 2, 3);
    p.normal_x = 1.0f;
    p.r = 255; // colours are not what the stitching cloud shows
    cloud.push_back(p);
    cloud.push_back(point(4, 5, 6));
    const CloudDrawing::PointArrays arrays = CloudDrawing::fillStitchCloud(cloud);
    ASSERT_EQ(arrays.count, 2);
    EXPECT_EQ(at(arrays, arrays.positions, 0), (Rgb { 1, 2, 3 }));
    EXPECT_EQ(at(arrays, arrays.colours, 0), (Rgb { 1.0f, 0.5f, 0.5f }));
    EXPECT_EQ(at(arrays, arrays.positions, 1), (Rgb { 4, 5, 6 }));
    EXPECT_EQ(at(arrays, arrays.colours, 1), (Rgb { 0.5f, 0.5f, 0.5f }));
}

TEST(CloudDrawing, PointSizeFollowsTheCurrentObject)
{
    // The chosen size applies to row 0 alone. Row 1 stays at 1 whatever was chosen.
    const struct
    {
        int row;
        int chosen;
        float base;
    } cases[] = { { 0, 8, 8.0f }, { 0, 1, 1.0f }, { 1, 8, 1.0f }, { 1, 3, 1.0f } };
    for (const auto& c : cases) {
        EXPECT_EQ(CloudDrawing::basePointSize(c.row, c.chosen), c.base)
            << "row " << c.row << " size " << c.chosen;
    }
}

TEST(CloudDrawing, MeshVerticesAreOrangeByNormalOrLightGrey)
{
    math::CMesh mesh;
    // A square in the plane y = 0, cut into two triangles that share vertices 0 and 2. Shared
    // vertices are not doubled, so four of them give 12 position floats and 16 colour floats.
    mesh.coords = { { 0, 0, 0 }, { 1000, 0, 0 }, { 1000, 0, 1000 }, { 0, 0, 1000 } };
    mesh.indices = { 0, 1, 2, 0, 2, 3 };
    const std::vector<bool> selection { false, true, false, false };
    const std::array<float, 4> orange { 1.0f, 0.5f, 0.0f, 1.0f };
    const std::array<float, 4> grey { 0.8f, 0.8f, 0.8f, 1.0f };
    const std::array<float, 4> facingMinusY { 0.5f, 0.0f, 0.5f, 1.0f };
    const auto colourOf = [](const CloudDrawing::MeshArrays& arrays, int v) {
        return std::array<float, 4> { arrays.colours[size_t(4 * v)], arrays.colours[size_t(4 * v + 1)],
            arrays.colours[size_t(4 * v + 2)], arrays.colours[size_t(4 * v + 3)] };
    };

    const CloudDrawing::MeshArrays plain = CloudDrawing::fillMesh(mesh, selection);
    ASSERT_EQ(plain.positions.size(), 12u);
    ASSERT_EQ(plain.colours.size(), 16u);
    EXPECT_EQ(plain.indices, (std::vector<unsigned> { 0, 1, 2, 0, 2, 3 }));
    // With three floats a vertex, entries 6 and 8 are x and z of vertex 2, the corner at (1000, 0,
    // 1000).
    EXPECT_EQ(plain.positions[6], 1000.0f);
    EXPECT_EQ(plain.positions[8], 1000.0f);
    EXPECT_EQ(colourOf(plain, 0), grey);
    EXPECT_EQ(colourOf(plain, 1), orange);

    // Fewer normals than vertices is not a full set: still grey.
    mesh.normals = { { 0, -1, 0 }, { 0, -1, 0 }, { 0, -1, 0 } };
    EXPECT_EQ(colourOf(CloudDrawing::fillMesh(mesh, selection), 3), grey);

    // The fourth normal completes the set, so unselected vertices turn from grey to the normal's
    // colour, (0, -1, 0) giving (0.5, 0, 0.5). Vertex 1 has a normal too but stays orange, as
    // selection comes first.
    mesh.normals.push_back({ 0, -1, 0 });
    const CloudDrawing::MeshArrays shaded = CloudDrawing::fillMesh(mesh, selection);
    EXPECT_EQ(colourOf(shaded, 0), facingMinusY);
    EXPECT_EQ(colourOf(shaded, 1), orange);
    EXPECT_EQ(colourOf(shaded, 3), facingMinusY);
}
