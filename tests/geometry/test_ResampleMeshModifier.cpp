#include "core/geometry/ResampleMeshModifier.h"

#include "core/geometry/PolynomInterpolationBuilder.h"
#include "core/geometry/SplineInterpolationBuilder.h"
#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/geometry/ModifierTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using amath::Avec2;
using amath::Avec3;

namespace {

// A surface whose x, y and z are polynomials of degree at most five in (u, v).
Avec3<double> polynomialSurface(const Avec2<double>& t)
{
    const double u = t.x, v = t.y;
    return { 1000 * u - 40 * v + 7 * u * u * v * v * v - 3 * std::pow(u, 5),
        200 + 30 * u * v - 900 * v * v + 11 * std::pow(v, 5) + 2 * std::pow(u, 4) * v,
        -50 + 800 * v + 25 * u * u - 6 * u * u * u * v * v };
}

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
    std::vector<long> indices { 9, 9, 9 };
    m.modify(p.points, p.uvs, indices);
    ASSERT_EQ(p.points.size(), 600u);
    ASSERT_EQ(p.uvs.size(), 600u);
    EXPECT_EQ(p.uvs.front(), Avec2<double>(0, 0));
    EXPECT_EQ(p.uvs[29], Avec2<double>(1, 0));
    EXPECT_EQ(p.uvs[30], Avec2<double>(0, 1.0 / 19));
    EXPECT_EQ(p.uvs.back(), Avec2<double>(1, 1));
    ASSERT_EQ(indices.size(), 3306u);
    EXPECT_EQ(
        std::vector<long>(indices.begin(), indices.begin() + 6), (std::vector<long> { 0, 1, 30, 1, 31, 30 }));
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
    const Case cases[] = { { 3, 3, { 0.25, 0.25 }, { 0.75, 0.75 } }, { 7, 5, { 0, 0 }, { 1, 1 } },
        { 2, 4, { 0.9, 0.1 }, { 0.2, 0.6 } } };
    math::PolynomInterpolationBuilder builder(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns * 100 + c.rows);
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
        EXPECT_EQ(points, p.points);
        EXPECT_EQ(uvs, p.uvs);
    }
}

TEST(ResampleMeshModifier, UnusableInputsGiveEmptyOutputs)
{
    const Pairs good = sampledSurface(40, 5);
    Pairs collinear;
    for (int i = 0; i < 30; ++i) {
        collinear.uvs.emplace_back(0.03 * i, 0.1 + 0.02 * i);
        collinear.points.push_back(polynomialSurface(collinear.uvs.back()));
    }
    Pairs unequal = good;
    unequal.uvs.pop_back();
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
    const Case cases[] = {
        { "collinear uvs, spline", 10, 10, &collinear, &spline },
        { "one column", 1, 5, &good, &polynom },
        { "one row", 5, 1, &good, &polynom },
        { "no columns", 0, 5, &good, &polynom },
        { "unequal lists", 5, 5, &unequal, &polynom },
        { "two pairs", 5, 5, &two, &spline },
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
        m.setDimensions(c.columns, 20);
        Pairs p = sampledSurface(60, 8);
        if (c.collinear)
            for (size_t i = 0; i < p.uvs.size(); ++i)
                p.uvs[i] = Avec2<double>(0.01 * double(i), 0.5);
        if (c.dropOneUv)
            p.uvs.pop_back();
        const Pairs start = p;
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
        m.setDimensions(7, 8);
        qtXmlSettings settings;
        loadXml(settings, QStringLiteral("<%1>%2</%1>").arg(key, text));
        MessageCatcher catcher;
        m.readFromXML(settings);
        const bool columns = key == QLatin1String("dimX");
        EXPECT_EQ(columns ? m.getDimX() : m.getDimY(), c.expected);
        EXPECT_EQ(columns ? m.getDimY() : m.getDimX(), columns ? 20 : 30);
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
