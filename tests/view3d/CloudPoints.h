#pragma once

#include "ui/view3d/PointNT.h"

#include <vector>

// A cloud point at (x, y, z) with the normal (nx, ny, nz) and every other field at its default.
inline PointNT point(float x, float y, float z, float nx = 0.0f, float ny = 0.0f, float nz = 0.0f)
{
    PointNT p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.normal_x = nx;
    p.normal_y = ny;
    p.normal_z = nz;
    return p;
}

// The points as one cloud.
inline PointCloudT cloudOf(const std::vector<PointNT>& points)
{
    PointCloudT cloud;
    for (const PointNT& p : points)
        cloud.push_back(p);
    return cloud;
}
