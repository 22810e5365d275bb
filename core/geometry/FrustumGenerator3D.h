#pragma once

#include "core/database/ViewData.h"

class qtXmlSettings;
class SorelProject;

// The settings with which a projector's view is proposed: how the view is turned towards the
// projected image and how its frustum and clipping planes are fitted. The project keeps one.
class FrustumGenerator3D
{
public:
    FrustumGenerator3D() = default;
    virtual ~FrustumGenerator3D() = default;

    // Child elements of the store's current element; a missing element reads as its default.
    virtual void readFromXML(qtXmlSettings& settings);
    virtual void writeToXML(qtXmlSettings& settings);

    // The proposed view of a projector (angles in degrees, frustum as positive extents, planes in mm):
    // turned towards its full mesh, frustum and planes fitted around the mesh or the measured points.
    // The default view record without an open database or a mesh; the view with only the new
    // orientation when there are no points to fit. The caller stores the result.
    static ViewData generateOptimumView(SorelProject& project, int projector, bool lockOrientation,
        int orientationType, int rollType, bool symmetricFrustum, bool actualPoints, bool round);

    bool lockOrientation = false; // fit only frustum and planes
    int orientationType = 1; // 1: along the screen normal; else from the view's position at the image
    int rollType = 1; // 1: up follows the projected image's up; else world z is up
    bool symmetricFrustum = false;
    bool actualPoints = false; // measured points instead of the full mesh
    bool round = true; // whole degrees
};
