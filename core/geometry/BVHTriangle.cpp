#include "core/geometry/BVHTriangle.h"

#include <cmath>
#include <limits>

using amath::Avec3;

BVHTriangle::BVHTriangle(const Avec3<double>& p0_, const Avec3<double>& p1_, const Avec3<double>& p2_,
    const Avec3<double>& w0_, const Avec3<double>& w1_, const Avec3<double>& w2_, int culling_)
    : p0(p0_)
    , p1(p1_)
    , p2(p2_)
    , w0(w0_)
    , w1(w1_)
    , w2(w2_)
    , culling(culling_)
{
    m0 = m1 = m2 = faceNormal();
}

BVHTriangle::BVHTriangle(const Avec3<double>& p0_, const Avec3<double>& p1_, const Avec3<double>& p2_,
    const Avec3<double>& w0_, const Avec3<double>& w1_, const Avec3<double>& w2_, const Avec3<double>& m0_,
    const Avec3<double>& m1_, const Avec3<double>& m2_, int culling_)
    : p0(p0_)
    , p1(p1_)
    , p2(p2_)
    , w0(w0_)
    , w1(w1_)
    , w2(w2_)
    , m0(m0_)
    , m1(m1_)
    , m2(m2_)
    , culling(culling_)
{
}

Avec3<double> BVHTriangle::faceNormal() const
{
    const Avec3<double> n = (p1 - p0).cross(p2 - p0);
    const float len = std::sqrt(float(n.lengthSquared()));
    return n / double(len);
}

bool BVHTriangle::barycentric(const Avec3<double>& p, double& b0, double& b1, double& b2) const
{
    const Avec3<double> e1 = p1 - p0;
    const Avec3<double> e2 = p2 - p0;
    const double e11 = e1.dot(e1), e22 = e2.dot(e2), e12 = e1.dot(e2);
    const double den = e11 * e22 - e12 * e12;
    if (den == 0.0)
        return false;
    const Avec3<double> q = p - p0;
    const double e1q = e1.dot(q), e2q = e2.dot(q);
    b1 = (e22 * e1q - e12 * e2q) / den;
    b2 = (e11 * e2q - e12 * e1q) / den;
    b0 = 1.0 - b1 - b2;
    return true;
}

BVHTriangle::Hit BVHTriangle::hitData() const
{
    return { faceNormal(), p0, p1 - p0, p2 - p0, culling };
}

bool BVHTriangle::getIntersection(const Ray& ray, IntersectionInfo* info) const
{
    double t = 0;
    Avec3<double> p;
    if (!intersect(hitData(), ray, std::numeric_limits<double>::infinity(), t, p))
        return false;
    info->t = float(t);
    info->distance = t;
    info->object = this;
    info->hit = p;
    return true;
}

Avec3<double> BVHTriangle::normalAt(const IntersectionInfo& info) const
{
    double b0, b1, b2;
    if (!barycentric(info.hit, b0, b1, b2))
        return m0;
    const Avec3<double> m = m0 * b0 + m1 * b1 + m2 * b2;
    const float len = std::sqrt(float(m.lengthSquared()));
    return len != 0.0f ? m / double(len) : m;
}

Avec3<double> BVHTriangle::uvAt(const IntersectionInfo& info) const
{
    double b0, b1, b2;
    if (!barycentric(info.hit, b0, b1, b2))
        return w0;
    return w0 * b0 + w1 * b1 + w2 * b2;
}

BoundingBox BVHTriangle::boundingBox() const
{
    BoundingBox b(p0);
    b.expandToInclude(p1);
    b.expandToInclude(p2);
    return b;
}

Avec3<double> BVHTriangle::centroid() const
{
    return (p0 + p1 + p2) * 0.3333333333333333;
}
