#pragma once

#include "ui/view3d/PointNT.h"

// A cloud point at (x, y, z) with every other field at its default.
inline PointNT point(float x, float y, float z)
{
    PointNT p;
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
}
