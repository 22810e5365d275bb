/*
 * Draws a mapping, its data record and the fadeouts as graphics items around a reference
 * rectangle. Coordinates are normalised, from (0, 0) at the top left to (1, 1) at the bottom
 * right, and are multiplied by the width and height passed in, so calls that belong together need
 * the same size. Record items get a raised Z value and lie on top whatever the order of calls.
 * Outlines keep a constant width on screen, and record points are coloured by how far the warp
 * there and back moves them.
 */
#include "apps/plover/widgets/MappingScene.h"

#include "core/blending/CircularFadeout.h"
#include "core/blending/RectangularFadeout.h"
#include "core/geometry/Ctransform2D.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/MappingData.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QPainter>

#include <cmath>
#include <limits>

namespace {

// Mapping-record items lie above the image, the fadeout and the UV layout.
constexpr qreal kRecordZ = 2.0;
// Length of the rectangle's axes and the diameter of its centre mark, in scene units.
constexpr double kAxisLength = 100.0;
constexpr double kCentreDiameter = 10.0;
constexpr double kPointDiameter = 4.0;

} // namespace

TriangleOutlinesItem::TriangleOutlinesItem(
    std::vector<QPointF> corners, const QPen& pen, QGraphicsItem* parent)
    : QGraphicsItem(parent)
    , points(std::move(corners))
    , outline(pen)
{
    // Keeps whole triangles only: 8 corners are cut to 6. With none left the item draws nothing.
    points.resize(points.size() / 3 * 3);
    if (points.empty())
        return;
    qreal left = std::numeric_limits<qreal>::max(), top = left;
    // lowest() and not min(), which is the smallest positive number and would give a wrong right
    // or bottom edge when all coordinates are negative.
    qreal right = std::numeric_limits<qreal>::lowest(), bottom = right;
    for (const QPointF& p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // A margin keeps a layout that is a single line (zero height or width) from being culled as empty;
    // it only widens the area the scene repaints, never what is drawn.
    bounds = QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-1.0, -1.0, 1.0, 1.0);
}

QRectF TriangleOutlinesItem::boundingRect() const
{
    return bounds;
}

void TriangleOutlinesItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setPen(outline);
    painter->setBrush(Qt::NoBrush);
    // Written as i + 2 < size() because size() - 2 would wrap around on an empty list.
    // drawPolygon() closes each triangle.
    for (size_t i = 0; i + 2 < points.size(); i += 3)
        painter->drawPolygon(&points[i], 3);
}

MappingScene::MappingScene(QObject* parent)
    : QGraphicsScene(parent)
{
}

QPen MappingScene::scenePen(const QColor& colour)
{
    QPen pen(QBrush(colour), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

QColor MappingScene::errorColour(double error)
{
    // Error 0 gives hue 240 (blue), 0.005 gives 120 (green), and 0.01 or more ends at 0 (red).
    const double hue = 240.0 * (1.0 - 100.0 * error);
    // Not positive includes NaN: a point that does not come back at all is as bad as it gets.
    return QColor::fromHsv(hue > 0.0 ? int(hue) : 0, 255, 255, 255);
}

void MappingScene::addReferenceRect(int width, int height)
{
    addRect(QRectF(0, 0, width, height), scenePen(QColor(0, 0, 0, 255)), QBrush(QColor(0, 0, 0, 64)));
    addSimpleText(tr("(0.0, 0.0)"))->setPos(5, -20);
    addSimpleText(tr("(1.0, 1.0)"))->setPos(width + 5, height - 20);
}

// Style 0 draws dots, 1 a grey grid and 2 a grid coloured by error. Another value, or a grid style
// without a whole grid, leaves only the frame part, and null data draws nothing at all.
void MappingScene::paintMappingData(
    std::shared_ptr<MappingData> data, bool showFrame, int style, int width, int height)
{
    if (!data)
        return;
    const double w = width, h = height;
    const std::vector<amath::Avec2<double>>& grid = data->images;
    auto scenePoint = [&](const amath::Avec2<double>& p) { return QPointF(p.x * w, p.y * h); };

    std::vector<QColor> colours(grid.size());
    for (size_t i = 0; i < grid.size(); ++i) {
        // Without both warp functions there is no way back; the point counts as not coming back.
        double error = std::numeric_limits<double>::infinity();
        if (data->imageToProj && data->projToImage) {
            // The point is warped to the projector and back, and its distance from where it
            // started is the error. It is taken in normalised units and so does not depend on the
            // picture size: offsets of 0.003 and 0.004 give 0.005.
            const amath::Avec2<double> back
                = data->projToImage->perform_ptn(data->imageToProj->perform_ptn(grid[i]));
            const double dx = grid[i].x - back.x, dy = grid[i].y - back.y;
            error = std::sqrt(dx * dx + dy * dy);
        }
        colours[i] = errorColour(error);
    }

    auto addSegment = [&](const QPointF& a, const QPointF& b, const QColor& colour) {
        addLine(QLineF(a, b), scenePen(colour))->setZValue(kRecordZ);
    };

    const int rows = data->gridRows, columns = data->gridColumns;
    // A list shorter than its grid claims cannot be walked as that grid.
    const bool wholeGrid = rows > 1 && columns > 1 && grid.size() >= size_t(rows) * size_t(columns);
    if ((style == 1 || style == 2) && wholeGrid) {
        const QColor grey(Qt::gray);
        auto at = [&](int r, int c) { return size_t(r) * size_t(columns) + size_t(c); };
        // Each cell draws its top and left edge, so shared edges appear once; the last column and
        // the last row add the closing edges. 3 rows of 4 points make 2 x 3 cells and 17 segments.
        for (int r = 0; r < rows - 1; ++r) {
            for (int c = 0; c < columns - 1; ++c) {
                QColor across = grey, down = grey;
                if (style == 2) {
                    // Red along the first row and green down the first column show where the grid
                    // begins and which way it runs; other cells take the error colour of their top
                    // left point.
                    across = r == 0 ? QColor(Qt::red) : colours[at(r, c)];
                    down = c == 0 ? QColor(Qt::green) : colours[at(r, c)];
                }
                const QPointF p = scenePoint(grid[at(r, c)]);
                addSegment(p, scenePoint(grid[at(r, c + 1)]), across);
                addSegment(p, scenePoint(grid[at(r + 1, c)]), down);
                if (c == columns - 2)
                    addSegment(scenePoint(grid[at(r, c + 1)]), scenePoint(grid[at(r + 1, c + 1)]), down);
                if (r == rows - 2)
                    addSegment(scenePoint(grid[at(r + 1, c)]), scenePoint(grid[at(r + 1, c + 1)]), across);
            }
        }
    } else if (style == 0) {
        for (size_t i = 0; i < grid.size(); ++i) {
            const QPointF p = scenePoint(grid[i]);
            const double radius = kPointDiameter / 2.0;
            addEllipse(QRectF(p.x() - radius, p.y() - radius, kPointDiameter, kPointDiameter),
                QPen(Qt::NoPen), QBrush(colours[i]))
                ->setZValue(kRecordZ);
        }
        // With dots alone the order of the points cannot be seen; this line shows the step from
        // the first to the second.
        if (grid.size() >= 2)
            addSegment(scenePoint(grid[0]), scenePoint(grid[1]), QColor(Qt::red));
    }

    if (!showFrame)
        return;
    if (data->corners.size() >= 4) {
        QPolygonF frame;
        for (size_t i = 0; i < 4; ++i)
            frame << scenePoint(data->corners[i]);
        addPolygon(frame, scenePen(QColor(Qt::white)))->setZValue(kRecordZ);
    }
    // Converted to scene units before the rotation, so that a picture that is not square does not
    // distort the angle. Width 0.5 on 800 gives 400 and a pivot at 200.
    const amath::Avec2<double> size(data->width * w, data->height * h);
    amath::Ctransform2D local;
    local.setPos(data->centreX * w, data->centreY * h);
    local.setRot(data->angle);
    local.setPivot(size.x / 2.0, size.y / 2.0);
    local.setScale(1.0, 1.0);
    auto localPoint = [&](double x, double y) {
        const amath::Avec2<double> p = local.apply(amath::Avec2<double>(x, y));
        return QPointF(p.x, p.y);
    };
    const QPointF origin = localPoint(0.0, 0.0);
    addSegment(origin, localPoint(kAxisLength, 0.0), QColor(Qt::red));
    addSegment(origin, localPoint(0.0, kAxisLength), QColor(Qt::green));
    const QPointF opposite = localPoint(size.x, size.y);
    addSegment(opposite, localPoint(size.x - kAxisLength, size.y), QColor(Qt::black));
    addSegment(opposite, localPoint(size.x, size.y - kAxisLength), QColor(Qt::black));
    const QPointF centre(data->centreX * w, data->centreY * h);
    const double radius = kCentreDiameter / 2.0;
    addEllipse(QRectF(centre.x() - radius, centre.y() - radius, kCentreDiameter, kCentreDiameter),
        scenePen(QColor(Qt::white)), QBrush(Qt::white))
        ->setZValue(kRecordZ);
}

void MappingScene::paintMapping(Mapping* mapping, int width, int height)
{
    if (!mapping)
        return;
    const math::CMesh mesh = mapping->getAsMesh(5.0, 100.0, 511, false);
    // A mesh whose coordinates are all zero, or that has none, has no layout to draw.
    bool allZero = true;
    for (const amath::Avec2<double>& uv : mesh.uvs) {
        if (uv.x != 0.0 || uv.y != 0.0) {
            allZero = false;
            break;
        }
    }
    if (allZero)
        return;

    std::vector<QPointF> placed;
    placed.reserve(mesh.uvs.size());
    const double w = width, h = height;
    for (const amath::Avec2<double>& uv : mesh.uvs) {
        // The transform works on normalised coordinates and so comes before the scaling to the
        // picture.
        const amath::Avec2<double> t = mapping->uvTransform.apply(uv);
        placed.emplace_back(t.x * w, t.y * h);
    }
    std::vector<QPointF> corners;
    corners.reserve(mesh.indices.size() / 3 * 3);
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const long a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
        // A triangle naming a vertex without a texture coordinate has no place in texture space.
        const long n = long(placed.size());
        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n)
            continue;
        corners.push_back(placed[size_t(a)]);
        corners.push_back(placed[size_t(b)]);
        corners.push_back(placed[size_t(c)]);
    }
    if (corners.empty())
        return;
    // addItem() hands the item to the scene, which deletes it. The faint pen adds up where
    // triangles share an edge, so inner edges look darker.
    addItem(new TriangleOutlinesItem(std::move(corners), scenePen(QColor(0, 0, 0, 32))));
}

void MappingScene::addFadeout(CircularFadeout& fadeout, int width, int height)
{
    auto circle = [&](double r) {
        // r is a fraction of the width and of the height, so the circle becomes an ellipse on a
        // picture that is not square: 0.25 on 800 x 600 gives 400 x 300 at (200, 150). Radius 0.5
        // touches all four sides.
        return QRectF((0.5 - r) * width, (0.5 - r) * height, 2.0 * r * width, 2.0 * r * height);
    };
    addEllipse(circle(double(fadeout.start)), scenePen(QColor(255, 255, 255, 255)), Qt::NoBrush);
    addEllipse(circle(double(fadeout.stop)), scenePen(QColor(0, 0, 0, 255)), Qt::NoBrush);
}

void MappingScene::addFadeout(RectangularFadeout& fadeout, int width, int height)
{
    auto rect = [&](float left, float top, float right, float bottom) {
        return QRectF(QPointF(double(left) * width, double(top) * height),
            QPointF(double(right) * width, double(bottom) * height))
            .normalized();
    };
    // White marks the start values and black the stop values. Where both are equal, as
    // compensateAspectRatio() sets them, the black outline is added later and covers the white
    // one.
    addRect(rect(fadeout.leftStart, fadeout.topStart, fadeout.rightStart, fadeout.bottomStart),
        scenePen(QColor(255, 255, 255, 255)), Qt::NoBrush);
    addRect(rect(fadeout.leftStop, fadeout.topStop, fadeout.rightStop, fadeout.bottomStop),
        scenePen(QColor(0, 0, 0, 255)), Qt::NoBrush);
}
