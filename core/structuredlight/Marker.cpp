/*
 * Gives a new marker its "not found yet" state and copies a detection into a stored marker. Found
 * positions start as not-a-number, so no real pixel, not even (0, 0), can pass for a missing one.
 */
#include "core/structuredlight/Marker.h"

#include <limits>

Marker::Marker()
    : controlCode(0)
    , code(-1)
    , type(0)
    , pos(-1)
    , flag(false)
    , x(-1)
    , y(-1)
    , sx(0)
    , sy(0)
    , imageX(std::numeric_limits<double>::quiet_NaN())
    , imageY(std::numeric_limits<double>::quiet_NaN())
    , mx(std::numeric_limits<double>::quiet_NaN())
    , my(std::numeric_limits<double>::quiet_NaN())
    , reprojectedX(0.0)
    , reprojectedY(0.0)
{
}

void takeDetection(Marker& stored, const Marker& detected)
{
    stored.x = detected.x;
    stored.y = detected.y;
    stored.sx = detected.sx;
    stored.sy = detected.sy;
    stored.mx = detected.mx;
    stored.my = detected.my;
    stored.imageX = detected.imageX;
    stored.imageY = detected.imageY;
    stored.type = detected.type;
    // Set whatever was measured, even when detected.mx is not a number, so callers should pass
    // found markers only.
    stored.flag = true;
}
