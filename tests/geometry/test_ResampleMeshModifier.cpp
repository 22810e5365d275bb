/*
 * Checks that ResampleMeshModifier replaces scattered (point, uv) pairs by a regular grid
 * evaluated from a fit. Most expectations rest on surfaces that the fit can reproduce exactly, so
 * grid vertices and frames are compared with the formula itself. generateFullMesh is called
 * directly for the grid and for the overload that adds normals, tangents and bitangents; modify
 * and the XML tests cover the layer above, with its triangle indices, default sizes and fallbacks.
 * Unusable input empties the outputs of generateFullMesh, whereas modify keeps the mesh it was
 * given.
 */
#include "core/geometry/ResampleMeshModifier.h"

#include "core/geometry/MathConstants.h"
#include "core/geometry/PolynomInterpolationBuilder.h"
#include "core/geometry/SplineInterpolationBuilder.h"
#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/geometry/ModifierTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using amath::Avec2;
using amath::Avec3;

namespace {

// A surface whose x, y and z are polynomials of degree at most five in (u, v).
Avec3<double> polynomialSurface(const Avec2<double>& t)
{
    // The mixed terms u²v³, u⁴v and u³v² also have total degree five, so a fit of degree five can
    // be exact. A higher term here would break the tight tolerances of the tests that compare with
    // this function.
    const double u = t.x, v = t.y;
    return { 1000 * u - 40 * v + 7 * u * u * v * v * v - 3 * std::pow(u, 5),
        200 + 30 * u * v - 900 * v * v + 11 * std::pow(v, 5) + 2 * std::pow(u, 4) * v,
        -50 + 800 * v + 25 * u * u - 6 * u * u * u * v * v };
}

// The two lists run in parallel: points[i] belongs to uvs[i]. Some tests shorten one of them on
// purpose to break this rule.
struct Pairs
{
    std::vector<Avec3<double>> points;
    std::vector<Avec2<double>> uvs;
};

Pairs sampledSurface(int count, unsigned seed)
{
    Pairs p;
    p.uvs = scattered(count, seed);
    for (const Avec2<double>& t : p.uvs)
        p.points.push_back(polynomialSurface(t));
    return p;
}

} // namespace

TEST(ResampleMeshModifier, AnyPointSetBecomesTheDefaultGrid)
{
    ResampleMeshModifier m;
    Pairs p = sampledSurface(120, 3);
    // Old indices that must be replaced, not extended.
    std::vector<long> indices { 9, 9, 9 };
    m.modify(p.points, p.uvs, indices);
    // The default grid has 30 columns and 20 rows, hence 600 vertices.
    ASSERT_EQ(p.points.size(), 600u);
    ASSERT_EQ(p.uvs.size(), 600u);
    EXPECT_EQ(p.uvs.front(), Avec2<double>(0, 0));
    // Vertices are stored row by row with u running fastest: index 29 ends the first row at u = 1,
    // and index 30 starts the second at v = 1/19.
    EXPECT_EQ(p.uvs[29], Avec2<double>(1, 0));
    EXPECT_EQ(p.uvs[30], Avec2<double>(0, 1.0 / 19));
    EXPECT_EQ(p.uvs.back(), Avec2<double>(1, 1));
    // The grid has 29 x 19 = 551 cells, each of two triangles with three indices: 551 x 6 = 3306.
    ASSERT_EQ(indices.size(), 3306u);
    EXPECT_EQ(
        std::vector<long>(indices.begin(), indices.begin() + 6), (std::vector<long> { 0, 1, 30, 1, 31, 30 }));
    // The last cell has the corners 568, 569, 598 and 599; its second triangle follows the same
    // pattern as 1, 31, 30 in the first cell.
    EXPECT_EQ(std::vector<long>(indices.end() - 3, indices.end()), (std::vector<long> { 569, 599, 598 }));
    for (size_t i = 0; i < p.points.size(); ++i)
        expectNear(p.points[i], polynomialSurface(p.uvs[i]), 1e-6);
}

TEST(ResampleMeshModifier, FullMeshReproducesPolynomialSurfaces)
{
    const Pairs p = sampledSurface(150, 11);
    struct Case
    {
        int columns, rows;
        Avec2<double> from, to;
    };
    // The last case runs u backwards from 0.9 to 0.2, so the spacing is negative: with two columns
    // the second vertex is already at 0.9 - 0.7 = 0.2.
    const Case cases[] = { { 3, 3, { 0.25, 0.25 }, { 0.75, 0.75 } }, { 7, 5, { 0, 0 }, { 1, 1 } },
        { 2, 4, { 0.9, 0.1 }, { 0.2, 0.6 } } };
    math::PolynomInterpolationBuilder builder(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns * 100 + c.rows);
        // Each output starts with one stale entry, so the size checks below fail if a call appends
        // instead of replacing.
        std::vector<Avec3<double>> points = p.points, outPoints { { 1, 2, 3 } };
        std::vector<Avec2<double>> uvs = p.uvs, outUvs { { 4, 5 } };
        ResampleMeshModifier::generateFullMesh(
            c.columns, c.rows, points, uvs, outPoints, outUvs, &builder, c.from, c.to);
        ASSERT_EQ(outPoints.size(), size_t(c.columns * c.rows));
        ASSERT_EQ(outUvs.size(), outPoints.size());
        expectNear(outUvs.front(), c.from, 1e-15, "first corner");
        expectNear(outUvs.back(), c.to, 1e-15, "last corner");
        expectNear(
            outUvs[1], { c.from.x + (c.to.x - c.from.x) / (c.columns - 1), c.from.y }, 1e-15, "row-major");
        for (size_t i = 0; i < outPoints.size(); ++i)
            expectNear(outPoints[i], polynomialSurface(outUvs[i]), 1e-7);
        // The input lists are handed over as modifiable copies; the call must leave them as they
        // were.
        EXPECT_EQ(points, p.points);
        EXPECT_EQ(uvs, p.uvs);
    }
}

TEST(ResampleMeshModifier, UnusableInputsGiveEmptyOutputs)
{
    const Pairs good = sampledSurface(40, 5);
    Pairs collinear;
    for (int i = 0; i < 30; ++i) {
        // All uvs lie on one line in the uv square, so the samples say nothing about the surface
        // across that line and the spline has no unique solution.
        collinear.uvs.emplace_back(0.03 * i, 0.1 + 0.02 * i);
        collinear.points.push_back(polynomialSurface(collinear.uvs.back()));
    }
    // Lists of different lengths are tried both ways: 39 uvs for 40 points here, and 39 points for
    // 40 uvs in the next set.
    Pairs unequal = good;
    unequal.uvs.pop_back();
    Pairs fewerPoints = good;
    fewerPoints.points.pop_back();
    Pairs two = good;
    two.points.resize(2);
    two.uvs.resize(2);
    math::SplineInterpolationBuilder spline(0.0);
    math::PolynomInterpolationBuilder polynom(5);

    struct Case
    {
        const char* what;
        int columns, rows;
        const Pairs* pairs;
        math::InterpolationBuilder* builder;
    };
    // Every row has one reason to be refused; its other values are usable, so that a missing check
    // cannot be covered by another.
    const Case cases[] = {
        { "collinear uvs, spline", 10, 10, &collinear, &spline },
        { "one column", 1, 5, &good, &polynom },
        { "one row", 5, 1, &good, &polynom },
        { "no columns", 0, 5, &good, &polynom },
        { "no rows", 5, 0, &good, &polynom },
        { "negative columns", -3, 5, &good, &polynom },
        { "unequal lists", 5, 5, &unequal, &polynom },
        { "fewer points than uvs", 5, 5, &fewerPoints, &polynom },
        { "two pairs, spline", 5, 5, &two, &spline },
        { "two pairs, polynomial", 5, 5, &two, &polynom },
        { "no builder", 5, 5, &good, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Avec3<double>> points = c.pairs->points, outPoints { { 1, 2, 3 } };
        std::vector<Avec2<double>> uvs = c.pairs->uvs, outUvs { { 4, 5 } };
        MessageCatcher catcher;
        ResampleMeshModifier::generateFullMesh(
            c.columns, c.rows, points, uvs, outPoints, outUvs, c.builder, { 0, 0 }, { 1, 1 });
        EXPECT_TRUE(outPoints.empty());
        EXPECT_TRUE(outUvs.empty());

        // The overload with surface frames refuses the same inputs and clears all five outputs.
        std::vector<Avec3<double>> vertices { { 1, 2, 3 } }, normals { { 1, 0, 0 } },
            tangents { { 0, 1, 0 } }, bitangents { { 0, 0, 1 } };
        // The plain overload has just emptied this list. It is filled again so that the second
        // call has something to clear.
        outUvs = { { 4, 5 } };
        ResampleMeshModifier::generateFullMesh(c.columns, c.rows, points, uvs, vertices, outUvs, normals,
            tangents, bitangents, c.builder, Avec2<double>(0, 0), Avec2<double>(1, 1));
        EXPECT_TRUE(vertices.empty());
        EXPECT_TRUE(outUvs.empty());
        EXPECT_TRUE(normals.empty());
        EXPECT_TRUE(tangents.empty());
        EXPECT_TRUE(bitangents.empty());
    }
}

TEST(ResampleMeshModifier, ModifyKeepsTheMeshWhenNoGridComesOut)
{
    struct Case
    {
        const char* what;
        const char* xml;
        bool collinear;
        bool dropOneUv;
        int columns; // set after reading; a project file cannot give 1
    };
    const Case cases[] = {
        { "size of one", "", false, false, 1 },
        { "collinear uvs, spline", "<interpolation type=\"1\"/>", true, false, 30 },
        { "unequal lists", "", false, true, 30 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResampleMeshModifier m;
        qtXmlSettings settings;
        loadXml(settings, QString::fromLatin1(c.xml));
        m.readFromXML(settings);
        // Must follow readFromXML, which would put a default in place of the size.
        m.setDimensions(c.columns, 20);
        Pairs p = sampledSurface(60, 8);
        // Only the uvs are moved onto the line v = 0.5; the points keep their places, so both
        // lists still have 60 entries.
        if (c.collinear)
            for (size_t i = 0; i < p.uvs.size(); ++i)
                p.uvs[i] = Avec2<double>(0.01 * double(i), 0.5);
        if (c.dropOneUv)
            p.uvs.pop_back();
        // Taken after the changes above, because modify must keep exactly the lists it received,
        // including the unequal ones.
        const Pairs start = p;
        // The indices must survive too: they refer to the old vertices, which stay.
        std::vector<long> indices { 0, 1, 2 };
        MessageCatcher catcher;
        m.modify(p.points, p.uvs, indices);
        EXPECT_EQ(p.points, start.points);
        EXPECT_EQ(p.uvs, start.uvs);
        EXPECT_EQ(indices, (std::vector<long> { 0, 1, 2 }));
    }
}

TEST(ResampleMeshModifier, XmlSizesAndDefaults)
{
    ResampleMeshModifier m;
    qtXmlSettings settings;
    loadXml(settings, QStringLiteral("<dimX>40</dimX><dimY>10</dimY>"));
    m.readFromXML(settings);
    EXPECT_EQ(m.getDimX(), 40);
    EXPECT_EQ(m.getDimY(), 10);
    // The same modifier now holds 40 x 10. Reading settings without the two keys must go back to
    // 30 x 20, not keep the earlier sizes.
    loadXml(settings, QString());
    m.readFromXML(settings);
    EXPECT_EQ(m.getDimX(), 30);
    EXPECT_EQ(m.getDimY(), 20);
    const QString xml = writtenXml(m);
    EXPECT_TRUE(xml.contains(QStringLiteral("<dimX>30</dimX>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<interpolation type=\"0\">")));
}

// A project file from elsewhere must not size the grid beyond what the mesh generator offers
// (2 to 99): 20000 x 20000 vertices would take 9.6 GB once meshes are built.
TEST(ResampleMeshModifier, ReadSizeOutsideTheEditorsRangeGivesTheDefault)
{
    struct Case
    {
        const char* key;
        const char* text;
        int expected;
        bool warns;
    };
    // 1 and 100 lie just outside the range, 2 and 99 are its inclusive ends. The other rejected
    // texts are far too large, zero, negative or not a number at all.
    const Case cases[] = {
        { "dimX", "20000", 30, true },
        { "dimY", "20000", 20, true },
        { "dimX", "100", 30, true },
        { "dimX", "1", 30, true },
        { "dimY", "0", 20, true },
        { "dimY", "-20", 20, true },
        { "dimX", "2147483647", 30, true },
        { "dimX", "1e10", 30, true },
        { "dimY", "nan", 20, true },
        { "dimY", "abc", 20, true },
        { "dimX", "2", 2, false },
        { "dimX", "99", 99, false },
        { "dimY", "2", 2, false },
        { "dimY", "99", 99, false },
    };
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        const QString text = QString::fromLatin1(c.text);
        SCOPED_TRACE((key + " = " + text).toStdString());
        ResampleMeshModifier m;
        // 7 x 8 is valid but not the default, so a size that is merely kept can be told from one
        // that was reset.
        m.setDimensions(7, 8);
        qtXmlSettings settings;
        loadXml(settings, QStringLiteral("<%1>%2</%1>").arg(key, text));
        MessageCatcher catcher;
        m.readFromXML(settings);
        const bool columns = key == QLatin1String("dimX");
        EXPECT_EQ(columns ? m.getDimX() : m.getDimY(), c.expected);
        // The key for the other dimension is absent, so that one falls to its own default, 20 rows
        // or 30 columns, without a message.
        EXPECT_EQ(columns ? m.getDimY() : m.getDimX(), columns ? 20 : 30);
        // Builds the part of the message that quotes the setting, for example dimX "20000".
        const QString named = QStringLiteral("%1 \"%2\"").arg(key, text);
        EXPECT_EQ(catcher.count(named), c.warns ? 1 : 0) << catcher.messages().join('\n').toStdString();
        EXPECT_EQ(catcher.contains("sorel.geometry", named), c.warns);
        EXPECT_EQ(int(catcher.caught().size()), c.warns ? 1 : 0);
        if (c.warns) {
            EXPECT_EQ(catcher.caught()[0].text,
                QStringLiteral("ResampleMeshModifier: %1 is outside 2..99; using %2")
                    .arg(named)
                    .arg(c.expected));
        }
    }
}

namespace {

// Output of one framed call. The five lists run in parallel: index i is the same grid vertex in
// each of them.
struct FramedMesh
{
    std::vector<Avec3<double>> vertices, normals, tangents, bitangents;
    std::vector<Avec2<double>> uvs;
};

// Samples the given surface, fits it with a polynomial of the given degree and returns the grid
// with its frames. The surface must be a polynomial of at most that degree for callers to compare
// the result with exact values.
FramedMesh framed(const std::function<Avec3<double>(double u, double v)>& surface, int columns, int rows,
    Avec2<double> from, Avec2<double> to, int degree)
{
    // An 11 x 11 lattice over the unit square: enough for a polynomial fit of the degree to be exact.
    std::vector<Avec3<double>> points;
    std::vector<Avec2<double>> uvs;
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j) {
            uvs.emplace_back(j / 10.0, i / 10.0);
            points.push_back(surface(j / 10.0, i / 10.0));
        }
    math::PolynomInterpolationBuilder builder(degree);
    FramedMesh m;
    // The frame lists start with a stale entry, so a caller can see that they are cleared even
    // when no grid comes out.
    m.normals = m.tangents = m.bitangents = { Avec3<double>(9, 9, 9) };
    ResampleMeshModifier::generateFullMesh(columns, rows, points, uvs, m.vertices, m.uvs, m.normals,
        m.tangents, m.bitangents, &builder, from, to);
    return m;
}

} // namespace

TEST(ResampleMeshModifier, FramesOfAPlaneAndAParabolicCylinder)
{
    // x, y = u, v on z = 0: tangent +x, the difference towards smaller v is -y, the normal -z.
    const FramedMesh plane = framed([](double u, double v) { return Avec3<double>(u, v, 0); }, 4, 3,
        Avec2<double>(0, 0), Avec2<double>(1, 1), 1);
    ASSERT_EQ(plane.normals.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        expectNear(plane.tangents[i], Avec3<double>(1, 0, 0), 1e-12);
        expectNear(plane.bitangents[i], Avec3<double>(0, -1, 0), 1e-12);
        expectNear(plane.normals[i], Avec3<double>(0, 0, -1), 1e-12);
    }

    // z = a u² bends along u: the central difference of a quadratic is its derivative, so the frame
    // is the analytic one, tangent (s, 0, 2 a u), normal (2 a u, 0, -s), both normalised.
    const double s = 800, a = 300;
    // At u = 0.1 the tangent is along (800, 0, 60) and the normal along (60, 0, -800); at u = 0.9
    // the slope has grown to 540 over 800.
    const FramedMesh bent = framed([&](double u, double v) { return Avec3<double>(s * u, s * v, a * u * u); },
        5, 4, Avec2<double>(0.1, 0.2), Avec2<double>(0.9, 0.7), 2);
    ASSERT_EQ(bent.vertices.size(), 20u);
    for (size_t i = 0; i < bent.vertices.size(); ++i) {
        SCOPED_TRACE(i);
        const double u = bent.uvs[i].x;
        const Avec3<double> t = Avec3<double>(s, 0, 2 * a * u).normalized();
        const Avec3<double> n = Avec3<double>(2 * a * u, 0, -s).normalized();
        expectNear(bent.tangents[i], t, 1e-9);
        expectNear(bent.normals[i], n, 1e-9);
        expectNear(bent.bitangents[i], n.cross(t).normalized(), 1e-9);
        // The surface does not bend along v, so the bitangent is -y at every vertex.
        EXPECT_NEAR(bent.bitangents[i].y, -1.0, 1e-9);
    }
}

TEST(ResampleMeshModifier, FramesFollowTheSurfaceAtHalfAGridStep)
{
    // The half step is 0.5 / (columns - 1) in uv whatever span the grid covers.
    const Pairs p = sampledSurface(150, 11);
    math::PolynomInterpolationBuilder builder(5);
    std::vector<Avec3<double>> points = p.points, vertices, normals, tangents, bitangents;
    std::vector<Avec2<double>> uvs = p.uvs, outUvs;
    const int columns = 6, rows = 5;
    ResampleMeshModifier::generateFullMesh(columns, rows, points, uvs, vertices, outUvs, normals, tangents,
        bitangents, &builder, Avec2<double>(0.2, 0.3), Avec2<double>(0.6, 0.5));
    ASSERT_EQ(normals.size(), size_t(columns * rows));
    std::vector<Avec3<double>> plain;
    std::vector<Avec2<double>> plainUvs;
    ResampleMeshModifier::generateFullMesh(columns, rows, points, uvs, plain, plainUvs, &builder,
        Avec2<double>(0.2, 0.3), Avec2<double>(0.6, 0.5));
    EXPECT_EQ(plain, vertices) << "the same grid as without frames";
    EXPECT_EQ(plainUvs, outUvs);
    // With 6 columns and 5 rows the half steps are 0.1 and 0.125. The grid itself is finer, 0.08
    // apart in u and 0.05 in v, so a step derived from the span would give different differences
    // and fail here.
    const double du = 0.5 / (columns - 1), dv = 0.5 / (rows - 1);
    for (size_t i = 0; i < normals.size(); ++i) {
        SCOPED_TRACE(i);
        const double u = outUvs[i].x, v = outUvs[i].y;
        const auto S = [](double a, double b) { return polynomialSurface(Avec2<double>(a, b)); };
        const Avec3<double> t = (S(u + du, v) - S(u - du, v)).normalized();
        // The larger v is subtracted from the smaller one, the reverse of the order used for u.
        // Swapping it would turn the normal to the other side.
        const Avec3<double> b = (S(u, v - dv) - S(u, v + dv)).normalized();
        const Avec3<double> n = t.cross(b).normalized();
        expectNear(tangents[i], t, 1e-8);
        expectNear(normals[i], n, 1e-8);
        // The final bitangent is rebuilt from normal and tangent, so it is perpendicular to both
        // even where the u and v directions of the surface are not.
        expectNear(bitangents[i], n.cross(t).normalized(), 1e-8);
        EXPECT_NEAR(normals[i].length(), 1.0, 1e-12);
        EXPECT_NEAR(normals[i].dot(tangents[i]), 0.0, 1e-12);
    }
}

namespace {

// Exact functions in place of a fit: the first fit made gets the first function, and so on.
class ExactFunction : public math::Interpolation
{
public:
    explicit ExactFunction(std::function<Avec2<double>(const Avec2<double>&)> f_)
        : f(std::move(f_))
    {
    }
    using Interpolation::perform_ptn;
    Avec2<double> perform_ptn(const Avec2<double>& p) const override { return f(p); }
    // There is no fit that could fail, so the function always counts as usable.
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return INTERPOLATION_TYPE::POLYNOM; }

private:
    std::function<Avec2<double>(const Avec2<double>&)> f;
};

// Hands out the listed functions in order and ignores the sample pairs it is given, so a test
// controls the surface exactly, free of fitting error.
class ScriptedBuilder : public math::InterpolationBuilder
{
public:
    std::vector<std::function<Avec2<double>(const Avec2<double>&)>> functions;
    math::Interpolation::INTERPOLATION_TYPE type() const override { return math::Interpolation::POLYNOM; }
    math::Interpolation* get(std::vector<Avec2<double>>, std::vector<Avec2<double>>) override
    {
        // at() throws when more fits are requested than functions were listed, so a wrong script
        // does not go unnoticed.
        return new ExactFunction(functions.at(next++));
    }
    std::shared_ptr<math::Interpolation> getPtr(
        std::vector<Avec2<double>>, std::vector<Avec2<double>>) override
    {
        return std::make_shared<ExactFunction>(functions.at(next++));
    }
    QWidget* getEditor() override { return nullptr; }
    void readFromXML(qtXmlSettings&) override { }
    void writeToXML(qtXmlSettings&) override { }

private:
    // Shared by get and getPtr and never set back, so one builder serves only as many fits as it
    // has functions.
    size_t next = 0;
};

} // namespace

TEST(ResampleMeshModifier, FlatDirectionsGiveZeroFramesAndUnusableInputsNone)
{
    // x and y the same everywhere, z only along u: the difference along v is exactly zero, so the
    // bitangent, the normal and the final bitangent stay zero rather than becoming not-a-number.
    ScriptedBuilder builder;
    // The first function supplies the constant x = 5 and y = 7. The second repeats x and adds z =
    // 100 u, in agreement with the sample points below.
    builder.functions = { [](const Avec2<double>&) { return Avec2<double>(5, 7); },
        [](const Avec2<double>& p) { return Avec2<double>(5, 100 * p.x); } };
    std::vector<Avec3<double>> points { { 5, 7, 0 }, { 5, 7, 100 }, { 5, 7, 50 } }, vertices, normals,
        tangents, bitangents;
    std::vector<Avec2<double>> uvs { { 0, 0 }, { 1, 0 }, { 0.5, 1 } }, outUvs;
    ResampleMeshModifier::generateFullMesh(3, 3, points, uvs, vertices, outUvs, normals, tangents, bitangents,
        &builder, Avec2<double>(0, 0), Avec2<double>(1, 1));
    ASSERT_EQ(normals.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        // With three columns the half step is 0.25, so the difference along u is (0, 0, 50) at
        // every vertex and normalises to exactly (0, 0, 1). Exact comparison is therefore
        // possible.
        EXPECT_EQ(tangents[i], Avec3<double>(0, 0, 1));
        EXPECT_EQ(normals[i], Avec3<double>(0, 0, 0));
        EXPECT_EQ(bitangents[i], Avec3<double>(0, 0, 0));
        EXPECT_FALSE(std::isnan(normals[i].x));
    }

    // As the plain overload: nothing for a size below 2; every output list is cleared.
    const FramedMesh none = framed([](double u, double v) { return Avec3<double>(u, v, 0); }, 1, 3,
        Avec2<double>(0, 0), Avec2<double>(1, 1), 1);
    EXPECT_TRUE(none.vertices.empty());
    // The three frame lists were filled with (9, 9, 9) before the call, so being empty shows that
    // they were cleared.
    EXPECT_TRUE(none.normals.empty());
    EXPECT_TRUE(none.tangents.empty());
    EXPECT_TRUE(none.bitangents.empty());
}

TEST(ResampleMeshModifier, FramesOfTiltedPlanesAreTheirAnalyticFrames)
{
    // P = o + a u + b v: the tangent is a, the difference towards smaller v is -b, whatever span and
    // step the grid has.
    struct Case
    {
        Avec3<double> o, a, b;
        Avec2<double> from, to;
        int columns, rows;
    };
    // The second case runs v downwards from 0.9 to 0.1. The third reaches beyond the sampled unit
    // square, to -0.5 and 2, where a linear fit of a plane still holds.
    const Case cases[] = {
        { { 0, 0, 0 }, { 1000, 0, 500 }, { 0, 800, 300 }, { 0, 0 }, { 1, 1 }, 4, 3 },
        { { -200, 50, 3000 }, { 700, 700, -100 }, { -300, 400, 900 }, { 0.2, 0.9 }, { 0.8, 0.1 }, 5, 6 },
        { { 1e4, -1e4, 20 }, { 0, 1500, 0 }, { 20, 0, -2000 }, { -0.5, 0 }, { 1.5, 2 }, 3, 7 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns * 100 + c.rows);
        const FramedMesh m = framed(
            [&](double u, double v) { return c.o + c.a * u + c.b * v; }, c.columns, c.rows, c.from, c.to, 1);
        ASSERT_EQ(m.vertices.size(), size_t(c.columns * c.rows));
        const Avec3<double> t = c.a.normalized();
        // In the third case t is (0, 1, 0) and -b is along (-20, 0, 2000), so the normal is along
        // (2000, 0, 20).
        const Avec3<double> n = t.cross(-c.b.normalized()).normalized();
        // Not simply -b: in the first case a and b have the dot product 500 x 300 = 150000, so
        // they are not perpendicular, while the axes of a frame must be.
        const Avec3<double> b = n.cross(t).normalized();
        for (size_t i = 0; i < m.vertices.size(); ++i) {
            SCOPED_TRACE(i);
            expectNear(m.vertices[i], c.o + c.a * m.uvs[i].x + c.b * m.uvs[i].y, 1e-9);
            expectNear(m.tangents[i], t, 1e-12);
            expectNear(m.normals[i], n, 1e-12);
            expectNear(m.bitangents[i], b, 1e-12);
        }
    }
}

namespace {

// A quarter cylinder about z of radius 5000 mm, sampled on a columns × rows lattice of its uv square:
// u runs along the arc, v up 3000 mm of height.
Pairs quarterCylinder(int columns, int rows)
{
    Pairs p;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            // Needs at least two columns and two rows, since it divides by the number of steps
            // between them.
            const double u = double(j) / (columns - 1), v = double(i) / (rows - 1);
            const double angle = u * math::kPi / 2;
            p.uvs.emplace_back(u, v);
            p.points.emplace_back(5000 * std::cos(angle), 5000 * std::sin(angle), 3000 * v);
        }
    return p;
}

} // namespace

TEST(ResampleMeshModifier, FramesOfACylinderPatchPointInward)
{
    // Seven columns over a quarter turn are samples 15 degrees apart.
    const Pairs p = quarterCylinder(7, 5);
    std::vector<Avec3<double>> points = p.points, vertices, normals, tangents, bitangents;
    std::vector<Avec2<double>> uvs = p.uvs, outUvs;
    math::PolynomInterpolationBuilder builder(5);
    ResampleMeshModifier::generateFullMesh(10, 10, points, uvs, vertices, outUvs, normals, tangents,
        bitangents, &builder, Avec2<double>(0, 0), Avec2<double>(1, 1));
    ASSERT_EQ(vertices.size(), 100u);
    ASSERT_EQ(normals.size(), 100u);
    // The dot product of two unit vectors is the cosine of the angle between them, so a value
    // above this limit means less than 0.05 degrees off. A polynomial only approximates an arc,
    // hence a tolerance instead of equality.
    const double limit = std::cos(0.05 * math::kPi / 180);
    for (size_t i = 0; i < vertices.size(); ++i) {
        SCOPED_TRACE(i);
        const Avec3<double>& q = vertices[i];
        EXPECT_NEAR(std::hypot(q.x, q.y), 5000.0, 0.1);
        // The angle comes from the vertex produced, not from its uv, so the frame is judged at the
        // place where the vertex really lies.
        const double angle = std::atan2(q.y, q.x);
        const Avec3<double> inward(-std::cos(angle), -std::sin(angle), 0);
        // At angle 0 the tangent is +y and the difference towards smaller v is -z; their cross
        // product is -x, towards the axis. The min in the message keeps acos in its domain when
        // rounding lifts the product above 1.
        EXPECT_GT(normals[i].dot(inward), limit)
            << "normal off by " << std::acos(std::min(1.0, normals[i].dot(inward))) * 180 / math::kPi
            << " degrees";
        EXPECT_GT(tangents[i].dot(Avec3<double>(-std::sin(angle), std::cos(angle), 0)), limit);
        EXPECT_NEAR(bitangents[i].dot(Avec3<double>(0, 0, -1)), 1.0, 1e-6) << "towards smaller v";
        EXPECT_NEAR(normals[i].length(), 1.0, 1e-12);
        EXPECT_NEAR(tangents[i].length(), 1.0, 1e-12);
        EXPECT_NEAR(bitangents[i].length(), 1.0, 1e-12);
    }
}

TEST(ResampleMeshModifier, FramesComeWithThePlainGridBitForBit)
{
    const Pairs cylinder = quarterCylinder(7, 5);
    const Pairs scattered = sampledSurface(80, 4);
    math::PolynomInterpolationBuilder polynom(5);
    math::SplineInterpolationBuilder spline(0.0);
    struct Case
    {
        const char* what;
        const Pairs* pairs;
        math::InterpolationBuilder* builder;
        int columns, rows;
        Avec2<double> from, to;
    };
    // The spline cases also leave the sampled square, from -0.1 to 1.1 in u, and run u backwards
    // from 0.9 to 0.2.
    const Case cases[] = {
        { "cylinder, polynomial", &cylinder, &polynom, 10, 10, { 0, 0 }, { 1, 1 } },
        { "cylinder, spline", &cylinder, &spline, 13, 4, { -0.1, 0.2 }, { 1.1, 0.7 } },
        { "scattered, spline", &scattered, &spline, 6, 9, { 0.9, 0.1 }, { 0.2, 0.95 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Avec3<double>> points = c.pairs->points, plain, vertices, normals, tangents, bitangents;
        std::vector<Avec2<double>> uvs = c.pairs->uvs, plainUvs, outUvs;
        ResampleMeshModifier::generateFullMesh(
            c.columns, c.rows, points, uvs, plain, plainUvs, c.builder, c.from, c.to);
        ResampleMeshModifier::generateFullMesh(c.columns, c.rows, points, uvs, vertices, outUvs, normals,
            tangents, bitangents, c.builder, c.from, c.to);
        // Stops the test if no grid came out, because two empty lists would compare equal below.
        ASSERT_EQ(plain.size(), size_t(c.columns * c.rows));
        // Compared with equality, not a tolerance: asking for frames must not change the vertices
        // by even a rounding error.
        EXPECT_EQ(vertices, plain);
        EXPECT_EQ(outUvs, plainUvs);
        EXPECT_EQ(points, c.pairs->points);
        EXPECT_EQ(uvs, c.pairs->uvs);
    }
}
