#pragma once

// The three ways an operator enters an off-axis frustum, and their conversions to and from the
// tangents of its edge angles. Angles are degrees; a shift is how far the image centre lies off the
// optical axis in image widths (heights): 0 symmetric, 0.5 axis on the image edge. Spans, shifts and
// tangents are rounded to single precision on the way, the trigonometry runs in double.
namespace frustum {

// Tangents of the edge angles at unit distance; a symmetric 90° frustum is (-1, 1, -1, 1).
struct Tangents
{
    float left;
    float right;
    float bottom;
    float top;
};

// Total horizontal and vertical field of view when not shifted, and the shifts.
struct FieldOfView
{
    double hfov;
    double vfov;
    double horizontalShift;
    double verticalShift;
};

// aspect: image width / height; zoom: throw ratio, image distance / width.
struct Zoom
{
    double aspect;
    double zoom;
    double horizontalShift;
    double verticalShift;
};

// The signed angle of each edge: left and bottom are normally negative.
struct EdgeAngles
{
    double left;
    double right;
    double bottom;
    double top;
};

FieldOfView toFieldOfView(const Tangents& tangents);
Zoom toZoom(const Tangents& tangents);
EdgeAngles toEdgeAngles(const Tangents& tangents);

// A zero zoom or aspect gives edges that are infinite or NaN; nothing is guarded here.
Tangents fromFieldOfView(const FieldOfView& fov);
Tangents fromZoom(const Zoom& zoom);
Tangents fromEdgeAngles(const EdgeAngles& angles);

// Whether every edge is a finite number.
bool isFinite(const Tangents& tangents);

} // namespace frustum
