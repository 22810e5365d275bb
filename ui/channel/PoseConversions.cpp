/*
 * Maps frustum edges, orientation and quarter turns onto device and view records. Edges pass
 * through two templates shared by both record types, which convert between outward opening angles
 * and signed tangents. The rotate functions change only roll and the four edges.
 */
#include "ui/channel/PoseConversions.h"

#include "core/database/PhysicalDeviceData.h"
#include "core/database/ViewData.h"
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/MathConstants.h"

#include <cmath>

namespace pose {

namespace {

// Both records name their edges alike.
template <typename Record> frustum::Tangents tangentsOf(const Record& r)
{
    auto tangent = [](float degrees) { return static_cast<float>(std::tan(degrees * math::kDegToRad)); };
    // Left and bottom change sign because the record counts them outwards: a left angle of 45
    // becomes tangent -1.
    return { tangent(-r.left), tangent(r.right), tangent(-r.bottom), tangent(r.top) };
}

template <typename Record> bool setOpeningAngles(Record& r, const frustum::Tangents& t)
{
    // This has to be tested on the tangents, since atan would turn an infinite one into a
    // plausible 90 degrees.
    if (!frustum::isFinite(t))
        return false;
    auto angle
        = [](float tangent) { return static_cast<float>(std::atan(double(tangent)) * math::kRadToDeg); };
    r.left = -angle(t.left);
    r.right = angle(t.right);
    r.top = angle(t.top);
    r.bottom = -angle(t.bottom);
    return true;
}

} // namespace

frustum::Tangents edgesOf(const PhysicalDeviceData& device)
{
    return tangentsOf(device);
}

frustum::Tangents edgesOf(const ViewData& view)
{
    return tangentsOf(view);
}

bool setEdges(PhysicalDeviceData& device, const frustum::Tangents& tangents)
{
    return setOpeningAngles(device, tangents);
}

bool setEdges(ViewData& view, const frustum::Tangents& tangents)
{
    return setOpeningAngles(view, tangents);
}

void setOrientation(
    ViewData& view, const amath::Avec3<double>& position, const amath::Avec3<double>& headingPitchBank)
{
    amath::Ctransform3D transform;
    transform.setPos(position);
    transform.setHeading(headingPitchBank.x);
    transform.setPitch(headingPitchBank.y);
    transform.setBank(headingPitchBank.z);
    const amath::Avec3<double> angles = transform.getPhiThetaCappa();
    // Only these three angles are written; the view's position and its heading, pitch and bank
    // stay as they are.
    view.phi = float(angles.x);
    view.theta = float(angles.y);
    view.kappa = float(angles.z);
}

void rotateLeft(ViewData& view)
{
    view.roll -= 90;
    // A roll of -300 goes to -390 and comes back as -30, while -360 itself stays.
    while (view.roll < -360)
        view.roll += 360;
    // The edges swap places in a ring, so they are read from a copy; otherwise left's old value
    // would be lost before use.
    const ViewData old = view;
    view.top = old.left;
    view.bottom = old.right;
    view.left = old.bottom;
    view.right = old.top;
}

void rotateRight(ViewData& view)
{
    view.roll += 90;
    while (view.roll > 360)
        view.roll -= 360;
    // The inverse edge exchange of rotateLeft: one turn each way restores all four edges.
    const ViewData old = view;
    view.top = old.right;
    view.bottom = old.left;
    view.left = old.top;
    view.right = old.bottom;
}

} // namespace pose
