/*
 * Builds coordinate frames from three reference points, and from two such triples the transform
 * that carries one onto the other. Both public builders first let spansFrame reject degenerate
 * triples, then derive a forward and an up direction and hand them to makeFrame. On refusal the
 * output frame stays untouched and the optional error text is set.
 */
#include "ui/mainwindow/ReferenceFrames.h"

#include <QCoreApplication>

#include <Eigen/Core>

using amath::Avec3;
using amath::Ctransform3D;

namespace {

// Below this sine of the angle between the two edges the third point counts as on the line: the
// frame's axes would be rounding noise.
constexpr double kCollinearSine = 1e-9;

Avec3<double> toAvec(const Eigen::Vector4d& v)
{
    return Avec3<double>(v.x(), v.y(), v.z());
}

// The frame at `origin` turned by setDirection with a uniform scale.
Ctransform3D makeFrame(
    const Avec3<double>& origin, const Avec3<double>& direction, const Avec3<double>& up, double scale)
{
    Ctransform3D frame;
    frame.setPos(origin);
    frame.setPivot(0.0, 0.0, 0.0);
    frame.setDirection(direction, up);
    frame.setScale(scale, scale, scale);
    return frame;
}

// Returns false in every case so that callers can refuse in one statement; error may be null.
bool refuse(QString* error)
{
    if (error)
        *error = undefinedFrameText();
    return false;
}

} // namespace

QString undefinedFrameText()
{
    return QCoreApplication::translate("ReferenceFrames",
        "The selected reference points do not define a frame: the first two points coincide or all "
        "three lie on one line.");
}

bool spansFrame(const ReferenceTriple& points)
{
    const Avec3<double> a = points[1] - points[0];
    const Avec3<double> b = points[2] - points[0];
    const double la = a.length();
    const double lb = b.length();
    if (!(la > 0.0) || !(lb > 0.0))
        return false;
    // The cross product's length is la * lb * sine, so the test does not depend on the units:
    // square edges of 3 and 4 compare 12 with 12e-9.
    return a.cross(b).length() > kCollinearSine * la * lb;
}

bool originFrame(const ReferenceTriple& points, OriginMode mode, double targetLength,
    amath::Ctransform3D& frame, QString* error)
{
    if (!spansFrame(points))
        return refuse(error);
    const Avec3<double>& p0 = points[0];
    const double length = (points[1] - p0).length();
    Avec3<double> direction;
    Avec3<double> up;
    switch (mode) {
    case OriginMode::FrontTop:
        direction = (points[1] - p0).normalized();
        up = (points[2] - p0).normalized();
        break;
    case OriginMode::FrontRight: {
        direction = (points[1] - p0).normalized();
        const Avec3<double> right = (points[2] - p0).normalized();
        // Right (1, 0, 0) cross forward (0, 1, 0) gives up (0, 0, 1), so the third point need not
        // be square to the first edge.
        up = right.cross(direction).normalized();
        break;
    }
    case OriginMode::RightTop: {
        const Avec3<double> right = (points[1] - p0).normalized();
        const Avec3<double> top = (points[2] - p0).normalized();
        // The first edge stays exact as right; top only fixes the plane, and up is then recomputed
        // square to both.
        direction = top.cross(right).normalized();
        up = right.cross(direction).normalized();
        break;
    }
    }
    // A measured edge of 500 with a target length of 1000 gives 0.5; a target of zero or less
    // means no scaling.
    const double scale = targetLength > 0.0 ? length / targetLength : 1.0;
    frame = makeFrame(p0, direction, up, scale);
    return true;
}

bool threePointTransform(const ReferenceTriple& source, const ReferenceTriple& target, bool scaling,
    amath::Ctransform3D& transform, QString* error)
{
    if (!spansFrame(source) || !spansFrame(target))
        return refuse(error);
    const Ctransform3D a = makeFrame(source[0], source[1] - source[0], source[2] - source[0],
        scaling ? (source[1] - source[0]).length() : 1.0);
    const Ctransform3D b = makeFrame(target[0], target[1] - target[0], target[2] - target[0],
        scaling ? (target[1] - target[0]).length() : 1.0);
    // Goes from source coordinates into the source frame, then out through the target frame. The
    // inverse exists because spansFrame has ensured a first edge longer than zero.
    const Eigen::Matrix4d composite = b.getMatrix() * a.getInverseMatrix();
    // The images of the origin and of the unit points along y (forward) and z (up) are enough to
    // rebuild the product as a Ctransform3D. With scaling, first edges of 200 and 300 put q1 at
    // 1.5 from q0, which becomes the scale.
    const Avec3<double> q0 = toAvec(composite * Eigen::Vector4d(0.0, 0.0, 0.0, 1.0));
    const Avec3<double> q1 = toAvec(composite * Eigen::Vector4d(0.0, 1.0, 0.0, 1.0));
    const Avec3<double> q2 = toAvec(composite * Eigen::Vector4d(0.0, 0.0, 1.0, 1.0));
    transform = makeFrame(q0, q1 - q0, q2 - q0, scaling ? (q1 - q0).length() : 1.0);
    return true;
}
