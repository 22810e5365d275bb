#include "core/output/ImageProjector.h"

#include "core/geometry/CviewCam.h"
#include "core/geometry/MathConstants.h"
#include "core/project/Logging.h"
#include "core/structuredlight/CodeMarkerTable.h"

#include <QFont>
#include <QPainter>
#include <QPolygon>
#include <QtConcurrent>

#include <Eigen/Core>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace {

void setPixelFont(QPainter& painter, int pixelSize)
{
    QFont font = painter.font();
    font.setPixelSize(pixelSize);
    painter.setFont(font);
}

// Takes row `index` of the marker drawing list apart: "label  b1 b2 ... b14", split at single blanks
// with the empty piece between the two blanks kept.
bool codeMarkerRow(int index, QString& label, std::array<bool, 14>& bits)
{
    const QStringList rows = codeMarkerDrawingList();
    if (index < 0 || index >= rows.size())
        return false;
    const QStringList pieces = rows.at(index).split(QLatin1Char(' '));
    if (pieces.size() < 16)
        return false;
    label = pieces.at(0);
    for (size_t k = 0; k < bits.size(); ++k)
        bits[k] = pieces.at(static_cast<int>(k) + 2).toInt() == 1;
    return true;
}

// The 5-degree cells of the checkerboard, told apart by comparing a direction with the sines and
// tangents of the cell edges rather than by an asin and an atan2 per pixel: the same cells, except
// within rounding of an edge, at a fraction of the cost. Only the parity of the two indices matters,
// so both count from a convenient origin (whole turns of 72 cells and the offset of 1000 degrees,
// 200 cells, are even).
struct CellEdges
{
    std::array<double, 36> sines; // sin(5k degrees), k = -17 .. 18
    std::array<double, 17> tangents; // tan(5k degrees), k = 1 .. 17

    CellEdges()
    {
        for (int k = -17; k <= 18; ++k)
            sines[static_cast<size_t>(k + 17)] = std::sin(5.0 * k * math::kDegToRad);
        sines.back() = 1.0;
        for (int k = 1; k <= 17; ++k)
            tangents[static_cast<size_t>(k - 1)] = std::tan(5.0 * k * math::kDegToRad);
    }

    // Elevation cell of a unit direction's z: floor(asin(z) / 5 degrees) + 18.
    int elevationCell(double z) const
    {
        return static_cast<int>(std::upper_bound(sines.begin(), sines.end(), z) - sines.begin());
    }

    // Azimuth cell of atan2(x, y), counted clockwise from +y over the full turn: 18 per quadrant.
    int azimuthCell(double x, double y) const
    {
        double p, q;
        int base;
        if (y > 0.0 && x >= 0.0) {
            p = x, q = y, base = 0;
        } else if (x > 0.0) {
            p = -y, q = x, base = 18;
        } else if (y < 0.0) {
            p = -x, q = -y, base = 36;
        } else if (x < 0.0) {
            p = y, q = -x, base = 54;
        } else {
            return 0;
        }
        const double ratio = p / q;
        return base
            + static_cast<int>(std::upper_bound(tangents.begin(), tangents.end(), ratio) - tangents.begin());
    }
};

// Fills the ellipse of half-axes rx, ry around the pixel corner (x, y): every pixel whose centre lies
// inside it, so the filled pixels stay within x - rx .. x + rx - 1, y - ry .. y + ry - 1 and mirror
// each other about both axes through (x, y). Qt's own aliased ellipse leaves the top row of that square
// empty, which puts a disc's centroid half a pixel low; every dot is measured against its centroid.
void fillEllipse(QPainter& painter, int x, int y, int rx, int ry, const QColor& colour)
{
    if (rx <= 0 || ry <= 0)
        return;
    const QRect bounds(0, 0, painter.device()->width(), painter.device()->height());
    const long long top = std::max<long long>(static_cast<long long>(y) - ry, bounds.top());
    const long long bottom = std::min<long long>(static_cast<long long>(y) + ry - 1, bounds.bottom());
    for (long long row = top; row <= bottom; ++row) {
        // Offset of the row's centre from y, in half pixels: odd, at most 2·ry − 1 in size.
        const double dy = 2.0 * static_cast<double>(row - y) + 1.0;
        const double halfWidth = rx * std::sqrt(4.0 * ry * static_cast<double>(ry) - dy * dy) / (2.0 * ry);
        // Columns x - k .. x + k - 1 have their centres within halfWidth of x.
        const long long k = static_cast<long long>(std::floor(halfWidth + 0.5));
        const long long left = std::max<long long>(static_cast<long long>(x) - k, bounds.left());
        const long long right = std::min<long long>(static_cast<long long>(x) + k - 1, bounds.right());
        if (left <= right)
            painter.fillRect(
                QRect(static_cast<int>(left), static_cast<int>(row), static_cast<int>(right - left + 1), 1),
                colour);
    }
}

} // namespace

ImageProjector::ImageProjector(int width, int height)
    : RemoteProjector(width, height)
    , picture(width, height, QImage::Format_ARGB32_Premultiplied)
{
    // A stale picture would be photographed as a pattern; start from a defined one.
    picture.fill(QColor(0, 0, 0));
}

QColor ImageProjector::opaqueColor(int r, int g, int b)
{
    return QColor(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
}

QImage ImageProjector::blackPicture() const
{
    QImage black(width, height, QImage::Format_ARGB32_Premultiplied);
    black.fill(QColor(0, 0, 0));
    return black;
}

QImage ImageProjector::getPicture() const
{
    return picture;
}

int ImageProjector::getOutputCode()
{
    return 1;
}

bool ImageProjector::isLiveOutput()
{
    return false;
}

void ImageProjector::switchMode(int) { }
void ImageProjector::identify() { }
void ImageProjector::quit() { }
void ImageProjector::reloadRenderer() { }
void ImageProjector::setAlpha(bool) { }
void ImageProjector::setBeta(bool) { }
void ImageProjector::setBetaGamma(float) { }
void ImageProjector::setConfigValue(std::string, float) { }
void ImageProjector::setConfigValue(std::string, int) { }
void ImageProjector::setConfigValue(std::string, std::string) { }
void ImageProjector::saveConfig() { }
void ImageProjector::clearL1() { }
void ImageProjector::activateProjector() { }
void ImageProjector::deactivateProjector() { }
void ImageProjector::drawLineRGBL1(int, int, int, int, int, int, int) { }
void ImageProjector::drawImage(std::string) { }
void ImageProjector::drawImage(int) { }
void ImageProjector::sendImage(QImage) { }
void ImageProjector::send2dWarping(
    const std::vector<amath::Avec2<double>>&, const std::vector<amath::Avec2<double>>&, int, int)
{
}
void ImageProjector::uploadFile(std::string, std::string) { }
void ImageProjector::bufferSwapRequest() { }
void ImageProjector::bufferSwapRequestL1() { }

void ImageProjector::drawString(int x, int y, std::string text)
{
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    setPixelFont(painter, 12);
    painter.drawText(x, y, QString::fromUtf8(text.c_str()));
}

void ImageProjector::clear(int r, int g, int b)
{
    picture.fill(opaqueColor(r, g, b));
}

void ImageProjector::drawLine(int x1, int y1, int x2, int y2)
{
    drawLineRGB(x1, y1, x2, y2, 255, 255, 255);
}

void ImageProjector::drawLineRGB(int x1, int y1, int x2, int y2, int r, int g, int b)
{
    QPainter painter(&picture);
    painter.setPen(opaqueColor(r, g, b));
    painter.drawLine(x1, y1, x2, y2);
}

void ImageProjector::drawLineRGBFloat(float x1, float y1, float x2, float y2, int r, int g, int b)
{
    QPainter painter(&picture);
    painter.setPen(opaqueColor(r, g, b));
    painter.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void ImageProjector::drawRectangle(int x, int y, int w, int h)
{
    drawRectangleRGB(x, y, w, h, 255, 255, 255);
}

void ImageProjector::drawRectangleRGB(int x, int y, int w, int h, int r, int g, int b)
{
    QPainter painter(&picture);
    painter.fillRect(QRect(x, y, w, h), opaqueColor(r, g, b));
}

void ImageProjector::drawGradientRect(int x1, int y1, int r1, int g1, int b1, int x2, int y2, int r2, int g2,
    int b2, int x3, int y3, int r3, int g3, int b3, int x4, int y4, int r4, int g4, int b4)
{
    const auto mean
        = [](int c1, int c2, int c3, int c4) { return static_cast<int>((c1 + c2 + c3 + c4) * 0.25); };
    const std::vector<amath::Avec2<int>> corners { { x1, y1 }, { x2, y2 }, { x3, y3 }, { x4, y4 } };
    drawPolygonRGB(mean(r1, r2, r3, r4), mean(g1, g2, g3, g4), mean(b1, b2, b3, b4), corners);
}

void ImageProjector::drawCircle(int x, int y, int radius)
{
    drawCircleRGB(x, y, radius, 255, 255, 255);
}

void ImageProjector::drawCircleRGB(int x, int y, int radius, int r, int g, int b)
{
    drawEllipseRGB(x, y, radius, radius, r, g, b);
}

void ImageProjector::drawEllipse(int x, int y, int rx, int ry)
{
    drawEllipseRGB(x, y, rx, ry, 255, 255, 255);
}

void ImageProjector::drawEllipseRGB(int x, int y, int rx, int ry, int r, int g, int b)
{
    QPainter painter(&picture);
    fillEllipse(painter, x, y, rx, ry, opaqueColor(r, g, b));
}

void ImageProjector::drawPolygon(std::vector<amath::Avec2<int>>& points)
{
    drawPolygonRGB(255, 255, 255, points);
}

void ImageProjector::drawPolygonRGB(int r, int g, int b, const std::vector<amath::Avec2<int>>& points)
{
    QPolygon polygon;
    polygon.reserve(static_cast<int>(points.size()));
    for (const amath::Avec2<int>& p : points)
        polygon << QPoint(p.x, p.y);
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    painter.setBrush(opaqueColor(r, g, b));
    painter.drawPolygon(polygon, Qt::OddEvenFill);
}

void ImageProjector::pointList(int radius, const std::vector<amath::Avec2<int>>& points)
{
    pointListRGB(radius, points, 255, 255, 255);
}

void ImageProjector::pointListRGB(
    int radius, const std::vector<amath::Avec2<int>>& points, int r, int g, int b)
{
    QPainter painter(&picture);
    const QColor colour = opaqueColor(r, g, b);
    for (const amath::Avec2<int>& p : points)
        fillEllipse(painter, p.x, p.y, radius, radius, colour);
}

void ImageProjector::drawCode(int code, int x, int y, int radius)
{
    QString label;
    std::array<bool, 14> bits {};
    if (!codeMarkerRow(code, label, bits)) {
        qCWarning(lcOutput).noquote()
            << QStringLiteral("Coded marker %1 is not in the marker table (0-216); nothing drawn").arg(code);
        return;
    }
    QPainter painter(&picture);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::white);
    setPixelFont(painter, 24);

    const double s = radius;
    // The angles, radii and centres keep the single-precision steps the markers were always drawn
    // with, so a marker lands on the same pixels as before.
    const float ringRadius = static_cast<float>(s * 1.8);
    const float dotRadius = static_cast<float>(s * 0.19);
    const float step = float(math::kTwoPi / 14.0);
    for (int k = 1; k <= 13; ++k) {
        if (!bits[static_cast<size_t>(k - 1)])
            continue;
        const float theta = static_cast<float>(math::kHalfPi + static_cast<double>(k * step));
        const float cx = static_cast<float>(x) - ringRadius * std::cos(theta);
        const float cy = static_cast<float>(y) - ringRadius * std::sin(theta);
        painter.drawEllipse(QRectF(cx - dotRadius, cy - dotRadius, 2.0 * dotRadius, 2.0 * dotRadius));
    }
    painter.drawEllipse(QRect(x - radius, y - radius, 2 * radius, 2 * radius));
    const int baseline = static_cast<int>(y + 1.8 * s + 0.19 * s + 24 + 0.2 * s);
    painter.drawText(x - 5, baseline, label);
}

void ImageProjector::saveProjectionAsImage(std::string path)
{
    picture.save(QString::fromUtf8(path.c_str()));
}

void ImageProjector::saveScreenShot(std::string path)
{
    saveProjectionAsImage(path);
}

void ImageProjector::setCamera(
    float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9, float v10)
{
    math::CviewCam camera;
    camera.frustum = { -static_cast<double>(v7), v8, -static_cast<double>(v9), v10 };
    camera.transform.setPos(v1, v2, v3);
    camera.transform.setPivot(0.0, 0.0, 0.0);
    camera.transform.setScale(1.0, 1.0, 1.0);
    camera.transform.setHeading(v4);
    camera.transform.setPitch(v5);
    camera.transform.setBank(v6);
    camera.transform.updateMatrix();
    camera.transform.updateInverseMatrix();
    if (height <= 0 || width <= 0)
        return;

    // The ray of generateRay, with its per-pixel constants hoisted: the workers only read these.
    const double tl = std::tan(camera.frustum.left * math::kDegToRad);
    const double tr = std::tan(camera.frustum.right * math::kDegToRad);
    const double tb = std::tan(camera.frustum.bottom * math::kDegToRad);
    const double tt = std::tan(camera.frustum.top * math::kDegToRad);
    const Eigen::Matrix3d rotation = camera.transform.getMatrix().topLeftCorner<3, 3>();
    const int w = width;
    const int h = height;
    const uint32_t black = 0xff000000u;
    const uint32_t white = 0xffffffffu;
    static const CellEdges edges;

    std::vector<int> rows(static_cast<size_t>(h));
    std::iota(rows.begin(), rows.end(), 0);
    // Row pointers are taken here, on one thread: scanLine() may detach a shared picture, which the
    // workers must never do.
    uchar* const bits = picture.bits();
    const qptrdiff stride = picture.bytesPerLine();
    QtConcurrent::blockingMap(rows, [&](int row) {
        auto* line = reinterpret_cast<uint32_t*>(bits + stride * row);
        const double v = (row + 0.5) / h;
        const double lz = tt - v * (tb + tt);
        for (int c = 0; c < w; ++c) {
            const double u = (c + 0.5) / w;
            const Eigen::Vector3d d = rotation * Eigen::Vector3d(u * (tl + tr) - tl, 1.0, lz);
            line[c] = (edges.azimuthCell(d.x(), d.y()) + edges.elevationCell(d.z() / d.norm())) & 1 ? white
                                                                                                    : black;
        }
    });
}

void ImageProjector::setCamera(float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8,
    float v9, float v10, float, float)
{
    setCamera(v1, v2, v3, v4, v5, v6, v7, v8, v9, v10);
}
