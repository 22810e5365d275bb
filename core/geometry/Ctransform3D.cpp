#include "core/geometry/Ctransform3D.h"
#include "core/geometry/MathConstants.h"

#include "core/project/qtXmlSettings.h"

#include <Eigen/Geometry>

#include <cmath>

namespace amath {

namespace {

Eigen::Matrix3d rotZ(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    Eigen::Matrix3d m;
    m << c, -s, 0, s, c, 0, 0, 0, 1;
    return m;
}

Eigen::Matrix3d rotX(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    Eigen::Matrix3d m;
    m << 1, 0, 0, 0, c, -s, 0, s, c;
    return m;
}

Eigen::Matrix3d rotY(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    Eigen::Matrix3d m;
    m << c, 0, s, 0, 1, 0, -s, 0, c;
    return m;
}

Eigen::Vector3d toEigen(const Avec3<double>& v)
{
    return Eigen::Vector3d(v.x, v.y, v.z);
}

} // namespace

Ctransform3D::Ctransform3D(const Ctransform3D& other)
    : pos(other.pos)
    , pivot(other.pivot)
    , scale(other.scale)
    , heading(other.heading)
    , pitch(other.pitch)
    , bank(other.bank)
{
}

Ctransform3D& Ctransform3D::operator=(const Ctransform3D& other)
{
    if (this == &other)
        return *this;
    pos = other.pos;
    pivot = other.pivot;
    scale = other.scale;
    heading = other.heading;
    pitch = other.pitch;
    bank = other.bank;
    invalidate();
    return *this;
}

void Ctransform3D::setPos(const Avec3<double>& value)
{
    pos = value;
    invalidate();
}

void Ctransform3D::setPivot(const Avec3<double>& value)
{
    pivot = value;
    invalidate();
}

void Ctransform3D::setScale(const Avec3<double>& value)
{
    scale = value;
    invalidate();
}

void Ctransform3D::setHeading(double degrees)
{
    heading = degrees;
    invalidate();
}

void Ctransform3D::setPitch(double degrees)
{
    pitch = degrees;
    invalidate();
}

void Ctransform3D::setBank(double degrees)
{
    bank = degrees;
    invalidate();
}

Eigen::Matrix3d Ctransform3D::getRotation() const
{
    return rotZ(-math::degToRad(heading)) * rotX(math::degToRad(pitch)) * rotY(math::degToRad(bank));
}

void Ctransform3D::updateMatrix() const
{
    const Eigen::Matrix3d linear = getRotation() * toEigen(scale).asDiagonal();
    matrix.setIdentity();
    matrix.topLeftCorner<3, 3>() = linear;
    matrix.topRightCorner<3, 1>() = toEigen(pos) - linear * toEigen(pivot);
    matrixValid = true;
}

void Ctransform3D::updateInverseMatrix() const
{
    const Eigen::Vector3d inverseScale(1.0 / scale.x, 1.0 / scale.y, 1.0 / scale.z);
    const Eigen::Matrix3d linear = inverseScale.asDiagonal()
        * (rotY(-math::degToRad(bank)) * rotX(-math::degToRad(pitch)) * rotZ(math::degToRad(heading)));
    inverseMatrix.setIdentity();
    inverseMatrix.topLeftCorner<3, 3>() = linear;
    inverseMatrix.topRightCorner<3, 1>() = toEigen(pivot) - linear * toEigen(pos);
    inverseValid = true;
}

Eigen::Matrix4d Ctransform3D::getMatrix() const
{
    if (!matrixValid)
        updateMatrix();
    return matrix;
}

Eigen::Matrix4d Ctransform3D::getInverseMatrix() const
{
    if (!inverseValid)
        updateInverseMatrix();
    return inverseMatrix;
}

Avec3<double> Ctransform3D::apply(const Avec3<double>& p) const
{
    if (!matrixValid)
        updateMatrix();
    const Eigen::Vector3d r = matrix.topLeftCorner<3, 3>() * toEigen(p) + matrix.topRightCorner<3, 1>();
    return Avec3<double>(r.x(), r.y(), r.z());
}

Avec3<double> Ctransform3D::applyToDirection(const Avec3<double>& d) const
{
    if (!matrixValid)
        updateMatrix();
    const Eigen::Vector3d r = matrix.topLeftCorner<3, 3>() * toEigen(d);
    return Avec3<double>(r.x(), r.y(), r.z());
}

Avec3<double> Ctransform3D::applyInverse(const Avec3<double>& p) const
{
    if (!inverseValid)
        updateInverseMatrix();
    const Eigen::Vector3d r
        = inverseMatrix.topLeftCorner<3, 3>() * toEigen(p) + inverseMatrix.topRightCorner<3, 1>();
    return Avec3<double>(r.x(), r.y(), r.z());
}

Avec3<double> Ctransform3D::getPhiThetaCappa() const
{
    const Eigen::Matrix3d r = getRotation();
    Eigen::Matrix3d c;
    c.row(0) = -r.col(0).transpose();
    c.row(1) = r.col(2).transpose();
    c.row(2) = r.col(1).transpose();
    const Eigen::AngleAxisd axisAngle(c);
    const Eigen::Vector3d v = axisAngle.axis() * axisAngle.angle();
    return Avec3<double>(v.x(), v.y(), v.z());
}

void Ctransform3D::setDirection(Avec3<double> direction, Avec3<double> up)
{
    const Avec3<double> d = direction.normalized();
    const Avec3<double> u = up.normalized();
    if (d.x * d.x + d.y * d.y > 0.0)
        heading = math::radToDeg(std::atan2(d.x, d.y));
    // Clamped so that rounding of a unit vector cannot push asin out of its domain.
    pitch = math::radToDeg(std::asin(std::max(-1.0, std::min(1.0, d.z))));
    Avec3<double> s = d.cross(u);
    if (s.length() != 0.0) {
        s = s.normalized();
        const Avec3<double> w = s.cross(d);
        const double denominator = std::sqrt(s.z * s.z + w.z * w.z);
        if (denominator > 0.0) {
            bank = -math::radToDeg(std::atan2(s.z, w.z));
        } else {
            // Looking straight up or down: the bank that reproduces up for heading 0.
            bank = math::radToDeg(std::atan2(w.x, w.y));
            if (d.z > 0.0)
                bank = 180.0 - bank;
        }
    }
    invalidate();
}

void Ctransform3D::readFromXML(qtXmlSettings& settings)
{
    pos.x = settings.getValue(QStringLiteral("posX"), 0.0);
    pos.y = settings.getValue(QStringLiteral("posY"), 0.0);
    pos.z = settings.getValue(QStringLiteral("posZ"), 0.0);
    heading = settings.getValue(QStringLiteral("heading"), 0.0);
    pitch = settings.getValue(QStringLiteral("pitch"), 0.0);
    bank = settings.getValue(QStringLiteral("bank"), 0.0);
    scale.x = settings.getValue(QStringLiteral("scaleX"), 1.0);
    scale.y = settings.getValue(QStringLiteral("scaleY"), 1.0);
    scale.z = settings.getValue(QStringLiteral("scaleZ"), 1.0);
    pivot.x = settings.getValue(QStringLiteral("pivotX"), 0.0);
    pivot.y = settings.getValue(QStringLiteral("pivotY"), 0.0);
    pivot.z = settings.getValue(QStringLiteral("pivotZ"), 0.0);
    invalidate();
}

void Ctransform3D::writeToXML(qtXmlSettings& settings) const
{
    const auto write = [&settings](const char* name, double value) {
        settings.writeTag(QLatin1String(name), qtXmlSettings::formatDouble(value), 0);
    };
    write("posX", pos.x);
    write("posY", pos.y);
    write("posZ", pos.z);
    write("heading", heading);
    write("pitch", pitch);
    write("bank", bank);
    write("scaleX", scale.x);
    write("scaleY", scale.y);
    write("scaleZ", scale.z);
    write("pivotX", pivot.x);
    write("pivotY", pivot.y);
    write("pivotZ", pivot.z);
}

} // namespace amath
