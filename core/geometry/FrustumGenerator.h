#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"

#include <vector>

class qtXmlSettings;
class SorelProject;
struct PhysicalDeviceData;
struct ProjectorData;

// Estimates where a physical projector stands and how wide its lens throws from its measured
// pixel / 3D point pairs. The project keeps one with its lockZoom setting.
class FrustumGenerator
{
public:
    FrustumGenerator() = default;
    virtual ~FrustumGenerator() = default;

    // The child element "lockZoom" of the store's current element; missing reads as false.
    virtual void readFromXML(qtXmlSettings& settings);
    virtual void writeToXML(qtXmlSettings& settings);

    // Fits pose and lens frustum (degrees, positive extents) of the projector to the pairs and writes
    // them into device; returns the RMS reprojection error in pixels, or −1 with device unchanged.
    // With lockZoom the focal length comes from device's current left and right angles.
    static double findProjectorPosition(const ProjectorData& projector, PhysicalDeviceData& device,
        const std::vector<amath::Avec3<double>>& points, const std::vector<amath::Avec2<int>>& pixels,
        bool lockZoom);
    // The projector's current device record, fitted to its measured pairs (their 3D points through
    // the modifier steps that select it, with applyModifiers); unchanged when the pairs cannot be
    // gathered or the fit fails.
    static PhysicalDeviceData findProjectorPosition(
        SorelProject& project, int projector, bool lockZoom, bool applyModifiers, bool fallback);

    bool lockZoom = false; // keep the lens's focal length instead of estimating it
};
