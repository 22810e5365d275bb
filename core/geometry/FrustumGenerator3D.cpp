#include "core/geometry/FrustumGenerator3D.h"

#include "core/database/DbSqlite3.h"
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/CviewCam.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"

#include <algorithm>
#include <cmath>
#include <vector>

using amath::Avec2;
using amath::Avec3;

namespace {

// Half away from zero, to whole degrees.
double roundDegrees(double value)
{
    return std::trunc(value > 0 ? value + 0.5 : value - 0.5);
}

Avec3<double> normalizedUnlessZero(const Avec3<double>& v)
{
    return v.length() != 0.0 ? v.normalized() : v;
}

amath::Ctransform3D viewPose(const ViewData& view)
{
    amath::Ctransform3D pose;
    pose.setPos(view.x, view.y, view.z);
    pose.setHeading(view.heading);
    pose.setPitch(view.pitch);
    pose.setBank(view.roll);
    return pose;
}

} // namespace

void FrustumGenerator3D::readFromXML(qtXmlSettings& settings)
{
    const FrustumGenerator3D defaults;
    lockOrientation
        = settings.getValue(QStringLiteral("lockOrientation"), int(defaults.lockOrientation)) != 0;
    orientationType = settings.getValue(QStringLiteral("orientationType"), defaults.orientationType);
    rollType = settings.getValue(QStringLiteral("rollType"), defaults.rollType);
    symmetricFrustum
        = settings.getValue(QStringLiteral("symmetricFrustum"), int(defaults.symmetricFrustum)) != 0;
    actualPoints = settings.getValue(QStringLiteral("actualPoints"), int(defaults.actualPoints)) != 0;
    round = settings.getValue(QStringLiteral("round"), int(defaults.round)) != 0;
}

void FrustumGenerator3D::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("lockOrientation"), int(lockOrientation));
    settings.setValue(QStringLiteral("orientationType"), orientationType);
    settings.setValue(QStringLiteral("rollType"), rollType);
    settings.setValue(QStringLiteral("symmetricFrustum"), int(symmetricFrustum));
    settings.setValue(QStringLiteral("actualPoints"), int(actualPoints));
    settings.setValue(QStringLiteral("round"), int(round));
}

ViewData FrustumGenerator3D::generateOptimumView(SorelProject& project, int projector, bool lockOrientation,
    int orientationType, int rollType, bool symmetricFrustum, bool actualPoints, bool round)
{
    if (!project.database || !project.database->isOpen)
        return ViewData();
    const ProjectorData record = project.getProjectorDataByNum(projector);
    ViewData view = project.getViewData(projector);
    math::InterpolationBuilder* builder = project.getInterpolationBuilder(SorelProject::FULL_MESH, true);

    std::vector<Avec3<double>> samples;
    std::vector<Avec2<double>> sampleCoords;
    if (!project.getFullMesh(projector, 3, 3, samples, sampleCoords, builder, Avec2<double>(0.25, 0.25),
            Avec2<double>(0.75, 0.75))
        || samples.size() != 9)
        return ViewData();
    const Avec3<double> up = normalizedUnlessZero(samples[1] - samples[7]);
    const Avec3<double> right = normalizedUnlessZero(samples[5] - samples[3]);
    const Avec3<double> centre = samples[4];
    const Avec3<double> normal = right.cross(up);

    if (!lockOrientation) {
        amath::Ctransform3D pose = viewPose(view);
        const Avec3<double> direction = orientationType == 1 ? -normal : centre - pose.getPos();
        pose.setDirection(direction, rollType == 1 ? up : Avec3<double>(0, 0, 1));
        double heading = pose.getHeading();
        double pitch = pose.getPitch();
        double bank = pose.getBank();
        if (round) {
            heading = roundDegrees(heading);
            pitch = roundDegrees(pitch);
            bank = roundDegrees(bank);
        }
        view.heading = float(heading);
        view.pitch = float(pitch);
        view.roll = float(bank);
    }

    std::vector<Avec3<double>> points;
    std::vector<Avec2<double>> coords;
    const bool gathered = actualPoints
        ? project.getCoordPairsNormalized(projector, coords, points, project.useTarvik, true, true, true)
        : project.getFullMesh(projector, record.dim_x, record.dim_y, points, coords, builder,
            Avec2<double>(0, 0), Avec2<double>(1, 1));
    if (!gathered || points.empty())
        return view;

    math::CviewCam camera;
    camera.transform = viewPose(view);
    math::CviewCam::sFrustum f;
    camera.calcOptimizeFrustum(points, f, round);
    if (symmetricFrustum) {
        const double h = std::max(std::abs(f.left), std::abs(f.right));
        const double v = std::max(std::abs(f.bottom), std::abs(f.top));
        f = { -h, h, -v, v };
    }

    const amath::Ctransform3D pose = viewPose(view);
    double nearPlane = 1000000;
    double farPlane = 0;
    for (const Avec3<double>& p : points) {
        const double depth = pose.applyInverse(p).y;
        nearPlane = std::min(nearPlane, depth);
        farPlane = std::max(farPlane, depth);
    }
    nearPlane = std::max(nearPlane, 0.0);

    view.left = float(-f.left);
    view.right = float(f.right);
    view.bottom = float(-f.bottom);
    view.top = float(f.top);
    view.nearPlane = float(nearPlane);
    view.farPlane = float(farPlane);
    view.targetPlane = float((nearPlane + farPlane) / 2);
    return view;
}
