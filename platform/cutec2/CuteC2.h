#pragma once

// Convex polygons in single precision and their distance; the only shapes blending needs.

#define C2_MAX_POLYGON_VERTS 8

struct c2v
{
    float x;
    float y;
};

// count vertices in counter-clockwise order (x right, y up) and one unit outward normal per edge i,
// from vertex i to vertex (i + 1) mod count.
struct c2Poly
{
    int count;
    c2v verts[C2_MAX_POLYGON_VERTS];
    c2v norms[C2_MAX_POLYGON_VERTS];
};

enum C2_TYPE { C2_TYPE_NONE, C2_TYPE_CIRCLE, C2_TYPE_AABB, C2_TYPE_CAPSULE, C2_TYPE_POLY };

// A rigid placement; accepted in the signature, refused when given.
struct c2x
{
    c2v p;
    float c;
    float s;
};

// Replaces the first count points (at most C2_MAX_POLYGON_VERTS are read) by their convex hull in
// counter-clockwise order, repeated and collinear points dropped; returns the hull's vertex count
// (below 3 for points that span no area).
int c2Hull(c2v* verts, int count);

// The distance between the outlines of two convex polygons: exactly 0 when they touch or overlap.
// Only two C2_TYPE_POLY shapes of at least 3 vertices without transforms are measured; anything else
// (other shapes, a transform, closest points asked for) is refused with -1. useRadius and the
// iteration outputs have no meaning for polygons.
float c2GJK(const void* A, C2_TYPE typeA, const c2x* ax, const void* B, C2_TYPE typeB, const c2x* bx,
    c2v* outA, c2v* outB, int useRadius, int* iterations, void* cache);
