#include "apps/plover/widgets/MappingScene.h"

#include "core/blending/CircularFadeout.h"
#include "core/blending/RectangularFadeout.h"
#include "core/geometry/IdentityInterpolation.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/MappingData.h"
#include "tests/common/TestUtil.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>

namespace {

// Moves a point along x by an amount that depends on the point, so that the way back misses by exactly
// that amount when the point has x = 0.
class ShiftX : public math::Interpolation
{
public:
    explicit ShiftX(std::function<double(const amath::Avec2<double>&)> shift_)
        : shift(std::move(shift_))
    {
    }
    using Interpolation::perform_ptn;
    amath::Avec2<double> perform_ptn(const amath::Avec2<double>& p) const override
    {
        return amath::Avec2<double>(p.x + shift(p), p.y);
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return IDENTITY; }

private:
    std::function<double(const amath::Avec2<double>&)> shift;
};

std::shared_ptr<MappingData> record(std::vector<amath::Avec2<double>> images, int columns, int rows,
    std::function<double(const amath::Avec2<double>&)> shift)
{
    auto data = std::make_shared<MappingData>();
    data->images = std::move(images);
    data->gridColumns = columns;
    data->gridRows = rows;
    data->imageToProj = std::make_shared<math::IdentityInterpolation>();
    data->projToImage = std::make_shared<ShiftX>(std::move(shift));
    data->setBoundingRect(amath::Avec2<double>(0.5, 0.4), amath::Avec2<double>(0.4, 0.2), 30.0);
    return data;
}

template <class T> std::vector<T*> itemsOf(QGraphicsScene& scene)
{
    std::vector<T*> found;
    // items() lists the topmost first; the tests want the order of drawing.
    const QList<QGraphicsItem*> all = scene.items(Qt::AscendingOrder);
    for (QGraphicsItem* item : all)
        if (auto* t = qgraphicsitem_cast<T*>(item))
            found.push_back(t);
    return found;
}

void expectScenePen(const QPen& pen, const QColor& colour, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_TRUE(pen.isCosmetic());
    EXPECT_EQ(pen.style(), Qt::SolidLine);
    EXPECT_EQ(pen.capStyle(), Qt::SquareCap);
    EXPECT_EQ(pen.joinStyle(), Qt::BevelJoin);
    EXPECT_EQ(pen.color().rgba(), colour.rgba());
}

bool near(const QPointF& a, const QPointF& b)
{
    return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9;
}

QPointF scenePoint(const amath::Avec2<double>& p)
{
    return QPointF(p.x * 1000.0, p.y * 1000.0);
}

// The scene rectangle (0, 0, 1000, 1000) rendered into size × size pixels.
QImage render(QGraphicsScene& scene, int size, bool antialiased)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    scene.render(&painter, QRectF(0, 0, size, size), QRectF(0, 0, 1000, 1000));
    return image;
}

// 3 × 3 grid; errors chosen so that 240 (1 − 100 e) stays well away from whole numbers.
const double kGridErrors[9]
    = { 0.00033, 0.00143, 0.00253, 0.00363, 0.00473, 0.00583, 0.00693, 0.00803, 0.00913 };
const int kGridHues[9] = { 232, 205, 179, 152, 126, 100, 73, 47, 20 };

std::shared_ptr<MappingData> gridRecord()
{
    std::vector<amath::Avec2<double>> images;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            images.emplace_back(0.2 + 0.3 * c, 0.2 + 0.25 * r);
    return record(images, 3, 3, [](const amath::Avec2<double>& p) {
        const int c = int(std::lround((p.x - 0.2) / 0.3)), r = int(std::lround((p.y - 0.2) / 0.25));
        return kGridErrors[r * 3 + c];
    });
}

} // namespace

TEST(MappingScene, ErrorHuesMatchPythonColorsys)
{
    // Points at x = 0 come back at x = e exactly, so the error is e itself.
    const std::vector<double> errors = { 0.0, 0.0025, 0.005, 0.006, 0.0075, 0.01, 0.02 };
    std::vector<amath::Avec2<double>> images;
    std::map<double, double> shiftByY;
    for (size_t k = 0; k < errors.size(); ++k) {
        images.emplace_back(0.0, 0.125 * double(k));
        shiftByY[0.125 * double(k)] = errors[k];
    }
    MappingScene scene;
    scene.paintMappingData(record(images, 1, int(images.size()),
                               [&](const amath::Avec2<double>& p) { return shiftByY.at(p.y); }),
        false, 0, 1000, 1000);
    const std::vector<QGraphicsEllipseItem*> dots = itemsOf<QGraphicsEllipseItem>(scene);
    ASSERT_EQ(dots.size(), errors.size());

    QStringList args;
    for (double e : errors)
        args << QString::number(e, 'g', 17);
    const QString script = QStringLiteral("import sys, colorsys\n"
                                          "for a in sys.argv[1:]:\n"
                                          "    h = 240.0 * (1.0 - 100.0 * float(a))\n"
                                          "    hue = int(h) if h > 0 else 0\n"
                                          "    r, g, b = colorsys.hsv_to_rgb(hue / 360.0, 1.0, 1.0)\n"
                                          "    print(hue, round(r * 255), round(g * 255), round(b * 255))\n");
    int exitCode = -1;
    QString errorsText;
    const QString out = runPython(script, args, &exitCode, &errorsText);
    ASSERT_EQ(exitCode, 0) << errorsText.toStdString();
    const QStringList lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), int(errors.size()));

    const int wantHues[] = { 240, 180, 120, 96, 60, 0, 0 };
    for (size_t k = 0; k < errors.size(); ++k) {
        SCOPED_TRACE(errors[k]);
        const QStringList v = lines[int(k)].split(' ');
        ASSERT_EQ(v.size(), 4);
        EXPECT_EQ(v[0].toInt(), wantHues[k]);
        const QColor c = dots[k]->brush().color();
        EXPECT_EQ(c.hsvHue(), v[0].toInt());
        EXPECT_NEAR(c.red(), v[1].toInt(), 1);
        EXPECT_NEAR(c.green(), v[2].toInt(), 1);
        EXPECT_NEAR(c.blue(), v[3].toInt(), 1);
        EXPECT_EQ(c.alpha(), 255);
        EXPECT_EQ(dots[k]->pen().style(), Qt::NoPen);
        EXPECT_EQ(dots[k]->rect(), QRectF(-2, 125.0 * double(k) - 2, 4, 4));
        EXPECT_EQ(dots[k]->zValue(), 2.0);
    }
    // Style 0 joins the first two points in red.
    const std::vector<QGraphicsLineItem*> lines2 = itemsOf<QGraphicsLineItem>(scene);
    ASSERT_EQ(lines2.size(), 1u);
    EXPECT_EQ(lines2[0]->line(), QLineF(0, 0, 0, 125));
    expectScenePen(lines2[0]->pen(), Qt::red, "points");
}

TEST(MappingScene, GridStylesColourTheirSegments)
{
    const std::shared_ptr<MappingData> data = gridRecord();
    // The colour each segment of the 3 × 3 grid must get with style 2, by its two grid points; -1 red,
    // -2 green, else the hue of that grid point's error.
    struct Want
    {
        int from, to, colour;
    };
    const Want want[] = {
        { 0, 1, -1 }, { 1, 2, -1 }, // row 0
        { 3, 4, 3 }, { 4, 5, 4 }, // row 1: start points
        { 6, 7, 3 }, { 7, 8, 4 }, // closing row takes the colour of the row above
        { 0, 3, -2 }, { 3, 6, -2 }, // column 0
        { 1, 4, 1 }, { 4, 7, 4 }, // column 1: start points
        { 2, 5, 1 }, { 5, 8, 4 }, // closing column takes the colour of the column beside it
    };
    for (int style : { 1, 2 }) {
        SCOPED_TRACE(style);
        MappingScene scene;
        scene.paintMappingData(data, false, style, 1000, 1000);
        const std::vector<QGraphicsLineItem*> segments = itemsOf<QGraphicsLineItem>(scene);
        ASSERT_EQ(segments.size(), 12u);
        EXPECT_EQ(scene.items().size(), 12);
        for (const Want& w : want) {
            const QPointF a = scenePoint(data->images[size_t(w.from)]),
                          b = scenePoint(data->images[size_t(w.to)]);
            int found = 0;
            for (QGraphicsLineItem* s : segments) {
                if (!(near(s->line().p1(), a) && near(s->line().p2(), b)))
                    continue;
                ++found;
                EXPECT_EQ(s->zValue(), 2.0);
                QColor colour = Qt::gray;
                if (style == 2)
                    colour = w.colour == -1 ? QColor(Qt::red)
                        : w.colour == -2    ? QColor(Qt::green)
                                            : QColor::fromHsv(kGridHues[w.colour], 255, 255);
                expectScenePen(s->pen(), colour, "segment");
                if (style == 2 && w.colour >= 0) {
                    EXPECT_EQ(s->pen().color().hsvHue(), kGridHues[w.colour]);
                }
            }
            EXPECT_EQ(found, 1) << w.from << "-" << w.to;
        }
    }
}

TEST(MappingScene, RenderedGridShowsRedRowAndGreenColumn)
{
    MappingScene scene;
    scene.paintMappingData(gridRecord(), false, 2, 1000, 1000);
    const QImage image = render(scene, 1000, false);
    // Scene units are pixels here; look a pixel either side of where each line runs.
    auto colourNear = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.pixel(x + dx, y + dy) != 0)
                    return QColor::fromRgba(image.pixel(x + dx, y + dy));
        return QColor(Qt::transparent);
    };
    EXPECT_EQ(colourNear(350, 200).rgba(), QColor(Qt::red).rgba());
    EXPECT_EQ(colourNear(650, 200).rgba(), QColor(Qt::red).rgba());
    EXPECT_EQ(colourNear(200, 325).rgba(), QColor(Qt::green).rgba());
    EXPECT_EQ(colourNear(200, 575).rgba(), QColor(Qt::green).rgba());
    EXPECT_EQ(colourNear(500, 575).rgba(), QColor::fromHsv(kGridHues[4], 255, 255).rgba());
    EXPECT_EQ(colourNear(350, 700).rgba(), QColor::fromHsv(kGridHues[3], 255, 255).rgba());
    // Between the lines nothing is drawn.
    EXPECT_EQ(image.pixel(350, 325), 0u);
}

TEST(MappingScene, SingleRowDrawsFrameWithoutSegments)
{
    std::vector<amath::Avec2<double>> images = { { 0.3, 0.4 }, { 0.4, 0.4 }, { 0.5, 0.4 }, { 0.6, 0.4 } };
    const std::shared_ptr<MappingData> data
        = record(images, 4, 1, [](const amath::Avec2<double>&) { return 0.0; });
    MappingScene scene;
    scene.paintMappingData(data, true, 2, 1000, 1000);

    const std::vector<QGraphicsPolygonItem*> frames = itemsOf<QGraphicsPolygonItem>(scene);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0]->polygon().size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(near(frames[0]->polygon()[i], scenePoint(data->corners[size_t(i)]))) << i;
    expectScenePen(frames[0]->pen(), Qt::white, "frame");
    EXPECT_EQ(frames[0]->brush().style(), Qt::NoBrush);

    // Only the four axes of the rectangle: red and green from corner 0 along its sides, black back from
    // corner 2 along both sides, each 100 units long.
    const std::vector<QGraphicsLineItem*> axes = itemsOf<QGraphicsLineItem>(scene);
    ASSERT_EQ(axes.size(), 4u);
    auto along = [&](int from, int towards) {
        const QPointF a = scenePoint(data->corners[size_t(from)]),
                      b = scenePoint(data->corners[size_t(towards)]);
        const QLineF side(a, b);
        return QLineF(a, a + (b - a) * (100.0 / side.length()));
    };
    const QLineF wantAxes[] = { along(0, 1), along(0, 3), along(2, 3), along(2, 1) };
    const QColor axisColours[] = { Qt::red, Qt::green, Qt::black, Qt::black };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(axes[size_t(i)]->line().x1(), wantAxes[i].x1(), 1e-9);
        EXPECT_NEAR(axes[size_t(i)]->line().y1(), wantAxes[i].y1(), 1e-9);
        EXPECT_NEAR(axes[size_t(i)]->line().x2(), wantAxes[i].x2(), 1e-9);
        EXPECT_NEAR(axes[size_t(i)]->line().y2(), wantAxes[i].y2(), 1e-9);
        expectScenePen(axes[size_t(i)]->pen(), axisColours[i], "axis");
    }
    const std::vector<QGraphicsEllipseItem*> marks = itemsOf<QGraphicsEllipseItem>(scene);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0]->rect(), QRectF(495, 395, 10, 10));
    EXPECT_EQ(marks[0]->brush().color().rgba(), QColor(Qt::white).rgba());
    for (QGraphicsItem* item : scene.items())
        EXPECT_EQ(item->zValue(), 2.0);

    // Without the frame the single row leaves the scene empty.
    MappingScene bare;
    bare.paintMappingData(data, false, 2, 1000, 1000);
    EXPECT_TRUE(bare.items().isEmpty());
}

TEST(MappingScene, RecordWithoutWayBackIsRed)
{
    std::shared_ptr<MappingData> data = gridRecord();
    data->projToImage.reset();
    MappingScene scene;
    scene.paintMappingData(data, false, 0, 1000, 1000);
    const std::vector<QGraphicsEllipseItem*> dots = itemsOf<QGraphicsEllipseItem>(scene);
    ASSERT_EQ(dots.size(), 9u);
    for (QGraphicsEllipseItem* d : dots)
        EXPECT_EQ(d->brush().color().rgba(), QColor(Qt::red).rgba());
}

TEST(MappingScene, UvLayoutEqualsPainterDrawingTheTriangles)
{
    // A jittered 21 × 16 vertex grid: 600 triangles, many of them overlapping.
    math::CMesh mesh;
    std::mt19937 rng(20261219);
    std::uniform_real_distribution<double> jitter(-0.02, 0.02);
    const int nx = 21, ny = 16;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            mesh.coords.emplace_back(i * 10.0, j * 10.0, 0.0);
            mesh.uvs.emplace_back(i / double(nx - 1) + jitter(rng), j / double(ny - 1) + jitter(rng));
        }
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i) {
            const long a = j * nx + i;
            mesh.indices.insert(mesh.indices.end(), { a, a + 1, a + nx, a + 1, a + nx + 1, a + nx });
        }
    Mapping mapping;
    mapping.setMappingType(Mapping::ReferenceMesh);
    mapping.setMesh(mesh);
    mapping.uvTransform.setPos(0.55, 0.45);
    mapping.uvTransform.setPivot(0.5, 0.5);
    mapping.uvTransform.setScale(0.9, 0.7);
    mapping.uvTransform.setRot(12.0);

    MappingScene scene;
    scene.paintMapping(&mapping, 1000, 1000);
    ASSERT_EQ(scene.items().size(), 1);
    const QImage got = render(scene, 1024, true);

    QPen pen(QColor(0, 0, 0, 32), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    const Eigen::Matrix4d m = mapping.uvTransform.getMatrix();
    QImage want(1024, 1024, QImage::Format_ARGB32_Premultiplied);
    want.fill(Qt::transparent);
    {
        QPainter painter(&want);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(QTransform::fromScale(1024.0 / 1000.0, 1024.0 / 1000.0));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        for (size_t t = 0; t < mesh.indices.size(); t += 3) {
            QPointF corners[3];
            for (int k = 0; k < 3; ++k) {
                const amath::Avec2<double>& uv = mesh.uvs[size_t(mesh.indices[t + size_t(k)])];
                const Eigen::Vector4d p = m * Eigen::Vector4d(uv.x, uv.y, 0.0, 1.0);
                corners[k] = QPointF(p.x() * 1000.0, p.y() * 1000.0);
            }
            painter.drawPolygon(corners, 3);
        }
    }
    int drawn = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            drawn += qAlpha(want.pixel(x, y)) != 0;
    EXPECT_GT(drawn, 50000);
    EXPECT_TRUE(got == want);
}

TEST(MappingScene, ZeroTextureCoordinatesDrawNothing)
{
    math::CMesh mesh;
    mesh.coords = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    mesh.uvs = { { 0, 0 }, { 0, 0 }, { 0, 0 } };
    mesh.indices = { 0, 1, 2 };
    Mapping mapping;
    mapping.setMappingType(Mapping::ReferenceMesh);
    mapping.setMesh(mesh);
    // The transform would move (0, 0) elsewhere; all-zero coordinates still mean no layout.
    mapping.uvTransform.setPos(0.5, 0.5);
    MappingScene scene;
    scene.paintMapping(&mapping, 1000, 1000);
    EXPECT_TRUE(scene.items().isEmpty());
}

TEST(MappingScene, FadeoutShapes)
{
    const int w = 1000, h = 800;
    CircularFadeout circular;
    circular.start = 0.3f;
    circular.stop = 0.45f;
    RectangularFadeout rectangular;
    rectangular.leftStart = 0.1f;
    rectangular.topStart = 0.2f;
    rectangular.rightStart = 0.9f;
    rectangular.bottomStart = 0.7f;
    rectangular.leftStop = 0.05f;
    rectangular.topStop = 0.1f;
    rectangular.rightStop = 0.95f;
    rectangular.bottomStop = 0.85f;

    auto expectRect = [](const QRectF& got, double x, double y, double width, double height) {
        EXPECT_NEAR(got.x(), x, 1e-9);
        EXPECT_NEAR(got.y(), y, 1e-9);
        EXPECT_NEAR(got.width(), width, 1e-9);
        EXPECT_NEAR(got.height(), height, 1e-9);
    };
    {
        MappingScene scene;
        scene.addFadeout(circular, w, h);
        const std::vector<QGraphicsEllipseItem*> circles = itemsOf<QGraphicsEllipseItem>(scene);
        ASSERT_EQ(circles.size(), 2u);
        const double rs = double(0.3f), rp = double(0.45f);
        expectRect(circles[0]->rect(), (0.5 - rs) * w, (0.5 - rs) * h, 2 * rs * w, 2 * rs * h);
        expectRect(circles[1]->rect(), (0.5 - rp) * w, (0.5 - rp) * h, 2 * rp * w, 2 * rp * h);
        expectScenePen(circles[0]->pen(), QColor(255, 255, 255, 255), "start");
        expectScenePen(circles[1]->pen(), QColor(0, 0, 0, 255), "stop");
        EXPECT_EQ(circles[0]->brush().style(), Qt::NoBrush);
        EXPECT_EQ(circles[1]->brush().style(), Qt::NoBrush);
    }
    {
        MappingScene scene;
        scene.addFadeout(rectangular, w, h);
        const std::vector<QGraphicsRectItem*> rects = itemsOf<QGraphicsRectItem>(scene);
        ASSERT_EQ(rects.size(), 2u);
        const double f[] = { 0.1f, 0.2f, 0.9f, 0.7f, 0.05f, 0.1f, 0.95f, 0.85f };
        expectRect(rects[0]->rect(), f[0] * w, f[1] * h, (f[2] - f[0]) * w, (f[3] - f[1]) * h);
        expectRect(rects[1]->rect(), f[4] * w, f[5] * h, (f[6] - f[4]) * w, (f[7] - f[5]) * h);
        expectScenePen(rects[0]->pen(), Qt::white, "start");
        expectScenePen(rects[1]->pen(), Qt::black, "stop");
        EXPECT_EQ(rects[0]->brush().style(), Qt::NoBrush);
        EXPECT_EQ(rects[1]->brush().style(), Qt::NoBrush);
    }
}

TEST(MappingScene, ReferenceRectAndLabels)
{
    MappingScene scene;
    scene.addReferenceRect(1000, 800);
    const std::vector<QGraphicsRectItem*> rects = itemsOf<QGraphicsRectItem>(scene);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0]->rect(), QRectF(0, 0, 1000, 800));
    expectScenePen(rects[0]->pen(), QColor(0, 0, 0, 255), "outline");
    EXPECT_EQ(rects[0]->brush().style(), Qt::SolidPattern);
    EXPECT_EQ(rects[0]->brush().color().rgba(), QColor(0, 0, 0, 64).rgba());

    const std::vector<QGraphicsSimpleTextItem*> labels = itemsOf<QGraphicsSimpleTextItem>(scene);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("(0.0, 0.0)"));
    EXPECT_EQ(labels[0]->pos(), QPointF(5, -20));
    EXPECT_EQ(labels[1]->text(), QStringLiteral("(1.0, 1.0)"));
    EXPECT_EQ(labels[1]->pos(), QPointF(1005, 780));
    EXPECT_EQ(labels[0]->font(), QFont());
    EXPECT_EQ(scene.items().size(), 3);
}
