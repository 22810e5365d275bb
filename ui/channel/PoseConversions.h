#pragma once

#include "core/geometry/Avec3.h"
#include "ui/channel/FrustumConversions.h"

struct PhysicalDeviceData;
struct ViewData;

// How the pose fields of the channel editor map onto the device and view records. The records keep
// each frustum edge as its opening angle in degrees, positive outwards (a symmetric 90° lens is 45 on
// every side); the frustum fields work on the signed tangents of the edges.
namespace pose {

frustum::Tangents edgesOf(const PhysicalDeviceData& device);
frustum::Tangents edgesOf(const ViewData& view);
// False, with the record's edges left as they were, when a tangent is not finite.
bool setEdges(PhysicalDeviceData& device, const frustum::Tangents& tangents);
bool setEdges(ViewData& view, const frustum::Tangents& tangents);

// phi, theta and kappa of the view: the orientation of a transform at the position with heading,
// pitch and bank (the view's roll), in the form the view table keeps besides the angles.
void setOrientation(
    ViewData& view, const amath::Avec3<double>& position, const amath::Avec3<double>& headingPitchBank);

// A quarter turn of the picture: the roll goes by 90 degrees and the edges turn with it; a roll stays
// within -360 .. 360 (360 itself is kept).
void rotateLeft(ViewData& view);
void rotateRight(ViewData& view);

} // namespace pose
