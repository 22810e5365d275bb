/*
 * Produces the text of a camera for a media server in two ways: from a 3D view, or from a 2D
 * cutting rectangle looked at by a camera in front of flat content. Both overloads fill a
 * FrustumValues, lay it out with frustumText() and store it with writeText(), whose result they
 * return. The exporter's pixels setting chooses between pixels and units, with pixelsPerUnit(resX)
 * as the factor; frustumText() must get the same flag, or numbers and suffix disagree.
 */
#include "exporters/mediaservers/CuluxExporter.h"

#include "core/database/ViewData.h"
#include "core/geometry/Ctransform2D.h"
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/MathConstants.h"
#include "core/project/Logging.h"
#include "exporters/general/ExportFile.h"

#include <Eigen/Core>

#include <cmath>

namespace {

// The camera as the media server's dialog asks for it; its Y axis is the project's z.
struct FrustumValues
{
    double cx = 0, cy = 0, cz = 0;
    double tx = 0, ty = 0, tz = 0;
    double lx = 0, ly = 0;
    double roll = 0, fov = 0, aspect = 0;
};

// The suffix goes to lengths alone; roll, field of view and aspect stay bare in both modes.
QByteArray frustumText(const FrustumValues& v, bool pixels)
{
    const QByteArray suffix = pixels ? QByteArrayLiteral(" px") : QByteArray();
    const auto number = [](double value) { return ExportFile::fixed(value, 3); };
    QByteArray text;
    const auto line = [&](const char* label, double value, bool unit) {
        text += "\t\t";
        text += label;
        text += number(value);
        if (unit)
            text += suffix;
        text += '\n';
    };
    text += "---------------------------------\n";
    text += "Camera:\n";
    text += "\tViewpoint: \n";
    line("X Pos: ", v.cx, true);
    line("Y Pos: ", v.cy, true);
    line("Z Pos: ", v.cz, true);
    text += "\tTarget: \n";
    line("X Pos: ", v.tx, true);
    line("Y Pos: ", v.ty, true);
    line("Z Pos: ", v.tz, true);
    text += '\n';
    text += "\tLens Shift: \n";
    line("X Offset: ", v.lx, true);
    line("Y Offset: ", v.ly, true);
    line("Z Roll: ", v.roll, false);
    text += '\n';
    text += "\tSettings: \n";
    line("FOV: ", v.fov, false);
    line("Aspect Mod: ", v.aspect, false);
    text += '\n';
    return text;
}

bool writeText(const QString& path, const QByteArray& text)
{
    if (ExportFile::write(path, text, "Failed to open file for writing."))
        return true;
    qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1.").arg(path);
    return false;
}

// Pixel counts as doubles: an integer quotient would drop the projector's aspect.
double aspectOf(int resX, int resY)
{
    return double(resX) / double(resY);
}

} // namespace

bool CuluxExporter::writeFrustumText(const QString& path, const ViewData& view, int resX, int resY) const
{
    // View positions count as pixels: k turns them into units when pixels is off (at 100 pixels
    // per unit, 250 becomes 2.5), and g turns lens shifts computed in units into pixels when it is
    // on.
    const double p = pixelsPerUnit(resX);
    const double k = pixels ? 1.0 : p;
    const double g = pixels ? p : 1.0;
    const double sign = invertY ? -1.0 : 1.0;
    const double tl = std::tan(math::degToRadPiFirst(view.left));
    const double tr = std::tan(math::degToRadPiFirst(view.right));
    const double tt = std::tan(math::degToRadPiFirst(view.top));
    const double tb = std::tan(math::degToRadPiFirst(view.bottom));

    amath::Ctransform3D transform;
    transform.setPos(view.x, view.y, view.z);
    transform.setHeading(view.heading);
    transform.setPitch(view.pitch);
    transform.setBank(view.roll);
    transform.setScale(1, 1, 1);
    transform.setPivot(0, 0, 0);
    const double distance = pixels ? 25.0 * p : 25.0;
    const Eigen::Vector4d target = transform.getMatrix() * Eigen::Vector4d(0, distance, 0, 1);

    FrustumValues v;
    v.cx = view.x / k;
    v.cy = sign * view.z / k;
    v.cz = view.y / k;
    v.tx = target.x() / k;
    v.ty = sign * target.z() / k;
    v.tz = target.y() / k;
    // Half the difference of the side tangents, taken 25 units ahead: 0.5 left and 0.7 right give
    // 0.2 * -0.5 * 25 = -2.5 units. A symmetric view gives 0.
    v.lx = (tr - tl) * -0.5 * 25.0 * g;
    v.ly = (tt - tb) * -0.5 * 25.0 * g;
    v.roll = view.roll;
    v.fov = math::radToDeg(2.0 * std::atan((tl + tr) / 2.0));
    // Frustum aspect over pixel aspect: tangent sums of 1.6 and 1.0 on 1920 x 1200 give 1.6 / 1.6
    // = 1.
    v.aspect = ((tl + tr) / (tt + tb)) / aspectOf(resX, resY);
    return writeText(path, frustumText(v, pixels));
}

bool CuluxExporter::writeFrustumText(
    const QString& path, const MappingData& mapping, int resX, int resY) const
{
    const float p = pixelsPerUnit(resX);
    const double d = pixels ? double(camDistance / p) : double(camDistance);
    const double w = pixels ? double(contentWidth / p) : double(contentWidth);
    const double h = pixels ? double(contentHeight / p) : double(contentHeight);
    const double g = pixels ? double(p) : 1.0;

    // The content centre seen from the rectangle's centre, in the rectangle's own turn.
    amath::Ctransform2D rectangle;
    rectangle.setPos(mapping.centreX, mapping.centreY);
    rectangle.setRot(mapping.angle);
    rectangle.setScale(1, 1);
    rectangle.setPivot(0, 0);
    const amath::Avec2<double> q = rectangle.applyInverse(amath::Avec2<double>(0.5, 0.5));

    FrustumValues v;
    // The target keeps its default of 0, 0, 0, so this camera faces the content centre from
    // camDistance away.
    v.cz = -d * g;
    // q.x is a fraction of the content width. An unturned rectangle centred at 0.25 has q.x =
    // 0.25; with w = 20 and d = 10 the shift is 20 * 0.25 / 10 * 25 = 12.5 units.
    v.lx = w * q.x / d * 25.0 * g;
    v.ly = (invertY ? 1.0 : -1.0) * h * q.y / d * 25.0 * g;
    v.roll = mapping.angle;
    // w and d share one unit, so the angle does not depend on pixels. Half the content width with
    // w = 20 and d = 10 gives atan(0.5) twice, about 53.13 degrees.
    v.fov = math::radToDeg(2.0 * std::atan(mapping.width * w / (2.0 * d)));
    v.aspect = ((mapping.width * w) / (mapping.height * h)) / aspectOf(resX, resY);
    return writeText(path, frustumText(v, pixels));
}
