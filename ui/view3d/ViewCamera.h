#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"
#include "core/geometry/Ctransform3D.h"

// The 3D view's orbit camera without GL or widgets. The camera is a Ctransform3D whose position is the
// orbit centre, pivot (0, distance, 0) and angles heading, pitch, bank (degrees); its matrix V maps the
// view frame (X right, Y forward, Z up) to the world, so the eye sits at V(0, 0, 0).
namespace ViewCamera {

// Frustum edge tangents at unit distance; left and bottom are normally negative.
struct Tangents
{
    double left;
    double right;
    double bottom;
    double top;
};

// Into 0..360 by whole turns; 360 itself stays.
double wrapAngle(double degrees);

// distance · 1.01^exponent, raised to minDistance first and then lowered to maxDistance.
double zoomDistance(double distance, double exponent, double minDistance, double maxDistance);
// delta in eighths of a degree (120 a notch); one notch away from the user comes closer.
double wheelDistance(double distance, int delta, double minDistance, double maxDistance);
// A drag to the right (dx > 0) comes closer.
double dragDistance(double distance, int dx, double minDistance, double maxDistance);

// The symmetric frustum of a vertical field of view (degrees) over a width × height viewport, in single
// precision as the projection is loaded.
Tangents symmetricTangents(double vFOV, int width, int height);
// Tangents of four edge angles (degrees, sign kept), in single precision.
Tangents tangentsFromAngles(double left, double right, double bottom, double top);

// The orbit centre after a mouse move of (dx, dy) widget pixels (dy downwards) over a viewport of
// height pixels: the scene follows the mouse at the centre's depth.
amath::Avec3<double> pannedCentre(
    const amath::Ctransform3D& view, const Tangents& tangents, int height, int dx, int dy);

// World ray through a normalised viewport point ((0, 0) bottom left, (1, 1) top right); an orthographic
// ray starts in the eye's plane. A zero-length direction is returned as it is.
void viewportToRay(const amath::Ctransform3D& view, const Tangents& tangents, bool orthographic,
    const amath::Avec2<double>& p, amath::Avec3<double>& origin, amath::Avec3<double>& direction);

// Widget pixel (y downwards, truncated) of a world point; false when the point is not in front of the eye.
bool worldToPixel(const amath::Ctransform3D& view, const Tangents& tangents, bool orthographic, int width,
    int height, const amath::Avec3<double>& world, amath::Avec2<int>& pixel);

} // namespace ViewCamera
