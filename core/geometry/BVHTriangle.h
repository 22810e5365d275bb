#pragma once

#include "core/geometry/Object.h"

// A reference-mesh triangle with texture coordinates (third component 0) and vertex normals.
// culling: 0 accepts both faces, 1 only rays meeting the face along its normal (n·d > 0), 2 only
// rays meeting it against its normal (n·d < 0); n = (p1 - p0) x (p2 - p0).
class BVHTriangle : public Object
{
public:
    // Vertex normals = the face normal.
    BVHTriangle(const amath::Avec3<double>& p0, const amath::Avec3<double>& p1,
        const amath::Avec3<double>& p2, const amath::Avec3<double>& w0, const amath::Avec3<double>& w1,
        const amath::Avec3<double>& w2, int culling);
    BVHTriangle(const amath::Avec3<double>& p0, const amath::Avec3<double>& p1,
        const amath::Avec3<double>& p2, const amath::Avec3<double>& w0, const amath::Avec3<double>& w1,
        const amath::Avec3<double>& w2, const amath::Avec3<double>& m0, const amath::Avec3<double>& m1,
        const amath::Avec3<double>& m2, int culling);

    bool getIntersection(const Ray& ray, IntersectionInfo* info) const override;
    amath::Avec3<double> normalAt(const IntersectionInfo& info) const override;
    amath::Avec3<double> uvAt(const IntersectionInfo& info) const override;
    BoundingBox boundingBox() const override;
    amath::Avec3<double> centroid() const override;

    // Unit face normal, its length taken in single precision.
    amath::Avec3<double> faceNormal() const;
    // Barycentric weights (b0, b1, b2) of a point in the triangle's plane; false for a degenerate triangle.
    bool barycentric(const amath::Avec3<double>& p, double& b0, double& b1, double& b2) const;

    // The ray-independent part of the hit test, which the search tree keeps by value in its leaves.
    struct Hit
    {
        amath::Avec3<double> n; // unit face normal as faceNormal() gives it
        amath::Avec3<double> p0, e1, e2; // e1 = p1 - p0, e2 = p2 - p0
        int culling = 0;
    };
    Hit hitData() const;
    // The hit test of getIntersection on that data, accepting only distances below tMax; on a hit sets
    // the distance and the point (o + t·d). Inline so that the tree's leaf loop makes no call per
    // triangle and both paths give bit-identical results.
    static inline bool intersect(
        const Hit& tri, const Ray& ray, double tMax, double& t, amath::Avec3<double>& point);

    amath::Avec3<double> p0, p1, p2;
    amath::Avec3<double> w0, w1, w2;
    amath::Avec3<double> m0, m1, m2;
    int culling = 0;
};

inline bool BVHTriangle::intersect(
    const Hit& tri, const Ray& ray, double tMax, double& tOut, amath::Avec3<double>& point)
{
    const double w = tri.n.dot(ray.direction);
    // Written so that the NaN normal of a zero-area triangle is rejected too.
    if ((tri.culling == 2 && w > 0) || (tri.culling == 1 && w < 0) || !(w < -1e-4 || w > 1e-4))
        return false;
    const double t = tri.n.dot(tri.p0 - ray.origin) / w;
    if (t < 0 || !(t < tMax))
        return false;

    const double e11 = tri.e1.dot(tri.e1), e22 = tri.e2.dot(tri.e2), e12 = tri.e1.dot(tri.e2);
    const double den = e11 * e22 - e12 * e12;
    if (den == 0.0)
        return false;
    const amath::Avec3<double> p = ray.origin + ray.direction * t;
    const amath::Avec3<double> q = p - tri.p0;
    const double e1q = tri.e1.dot(q), e2q = tri.e2.dot(q);
    const double b1 = (e22 * e1q - e12 * e2q) / den;
    if (b1 < 0)
        return false;
    const double b2 = (e11 * e2q - e12 * e1q) / den;
    if (b2 < 0 || b1 + b2 > 1)
        return false;
    tOut = t;
    point = p;
    return true;
}
