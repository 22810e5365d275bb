#include "core/geometry/Ctransform2D.h"
#include "core/geometry/MathConstants.h"

#include "core/project/qtXmlSettings.h"

#include <cmath>

namespace amath {

Ctransform2D::Ctransform2D(const Ctransform2D& other)
    : pos(other.pos)
    , pivot(other.pivot)
    , scale(other.scale)
    , rot(other.rot)
{
}

Ctransform2D& Ctransform2D::operator=(const Ctransform2D& other)
{
    if (this == &other)
        return *this;
    pos = other.pos;
    pivot = other.pivot;
    scale = other.scale;
    rot = other.rot;
    invalidate();
    return *this;
}

void Ctransform2D::setPos(const Avec2<double>& value)
{
    pos = value;
    invalidate();
}

void Ctransform2D::setPivot(const Avec2<double>& value)
{
    pivot = value;
    invalidate();
}

void Ctransform2D::setScale(const Avec2<double>& value)
{
    scale = value;
    invalidate();
}

void Ctransform2D::setRot(double degrees)
{
    rot = degrees;
    invalidate();
}

void Ctransform2D::updateMatrix() const
{
    const double c = std::cos(math::degToRad(rot)), s = std::sin(math::degToRad(rot));
    // Linear part R·S, translation pos − R·S·pivot.
    const double a00 = c * scale.x, a01 = -s * scale.y;
    const double a10 = s * scale.x, a11 = c * scale.y;
    matrix.setIdentity();
    matrix(0, 0) = a00;
    matrix(0, 1) = a01;
    matrix(1, 0) = a10;
    matrix(1, 1) = a11;
    matrix(0, 3) = pos.x - (a00 * pivot.x + a01 * pivot.y);
    matrix(1, 3) = pos.y - (a10 * pivot.x + a11 * pivot.y);
    matrixValid = true;
}

void Ctransform2D::updateInverseMatrix() const
{
    const double c = std::cos(math::degToRad(rot)), s = std::sin(math::degToRad(rot));
    // Linear part S⁻¹·R(−rot), translation pivot − S⁻¹·R(−rot)·pos.
    const double b00 = c / scale.x, b01 = s / scale.x;
    const double b10 = -s / scale.y, b11 = c / scale.y;
    inverseMatrix.setIdentity();
    inverseMatrix(0, 0) = b00;
    inverseMatrix(0, 1) = b01;
    inverseMatrix(1, 0) = b10;
    inverseMatrix(1, 1) = b11;
    inverseMatrix(0, 3) = pivot.x - (b00 * pos.x + b01 * pos.y);
    inverseMatrix(1, 3) = pivot.y - (b10 * pos.x + b11 * pos.y);
    inverseValid = true;
}

Eigen::Matrix4d Ctransform2D::getMatrix() const
{
    if (!matrixValid)
        updateMatrix();
    return matrix;
}

Eigen::Matrix4d Ctransform2D::getInverseMatrix() const
{
    if (!inverseValid)
        updateInverseMatrix();
    return inverseMatrix;
}

Avec2<double> Ctransform2D::apply(const Avec2<double>& p) const
{
    if (!matrixValid)
        updateMatrix();
    return Avec2<double>(matrix(0, 0) * p.x + matrix(0, 1) * p.y + matrix(0, 3),
        matrix(1, 0) * p.x + matrix(1, 1) * p.y + matrix(1, 3));
}

Avec2<double> Ctransform2D::applyInverse(const Avec2<double>& p) const
{
    if (!inverseValid)
        updateInverseMatrix();
    return Avec2<double>(inverseMatrix(0, 0) * p.x + inverseMatrix(0, 1) * p.y + inverseMatrix(0, 3),
        inverseMatrix(1, 0) * p.x + inverseMatrix(1, 1) * p.y + inverseMatrix(1, 3));
}

void Ctransform2D::readFromXML(qtXmlSettings& settings)
{
    pos.x = settings.getValue(QStringLiteral("posX"), 0.0);
    pos.y = settings.getValue(QStringLiteral("posY"), 0.0);
    rot = settings.getValue(QStringLiteral("rot"), 0.0);
    scale.x = settings.getValue(QStringLiteral("scaleX"), 1.0);
    scale.y = settings.getValue(QStringLiteral("scaleY"), 1.0);
    pivot.x = settings.getValue(QStringLiteral("pivotX"), 0.0);
    pivot.y = settings.getValue(QStringLiteral("pivotY"), 0.0);
    invalidate();
}

void Ctransform2D::writeToXML(qtXmlSettings& settings) const
{
    const auto write = [&settings](const char* name, double value) {
        settings.writeTag(QLatin1String(name), qtXmlSettings::formatDouble(value), 0);
    };
    write("posX", pos.x);
    write("posY", pos.y);
    write("rot", rot);
    write("scaleX", scale.x);
    write("scaleY", scale.y);
    write("pivotX", pivot.x);
    write("pivotY", pivot.y);
}

} // namespace amath
