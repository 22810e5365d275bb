#pragma once

#include "core/database/Triangle.h"
#include "core/geometry/Avec3.h"
#include "core/workflow/TarvikPose.h"

#include <map>
#include <vector>

class CameraCalibration;
class CameraRay;
class DbSqlite3;
class SorelProjectKestrel;

// Locates the dots seen at the Tarvik camera positions on the projector meshes of the last 3D
// generation or on the screens, and stores them as each projector's Tarvik coordinates (mm; the error
// of a mesh hit is its angle in radians, of a screen hit 0). The project's Tarvik "Mode" combines the
// sightings of a code; callers check it is 0 to 6. Keeps non-owning pointers; GUI thread only.
class CcalculateTarvik
{
public:
    // Reads the projector numbers and the meshes stored under them.
    explicit CcalculateTarvik(SorelProjectKestrel* project);

    // Replaces the projector number's Tarvik coordinates by its located sightings; false when they
    // could not be stored (the old ones are kept).
    bool calc(int projectorNumber);
    // Adds the measured codes without Tarvik coordinate, moved as the located ones moved, with error 1.0.
    void fill(int projectorNumber);

    SorelProjectKestrel* project;
    DbSqlite3* database;
    std::map<int, std::vector<Triangle>> triangles;
    std::vector<int> projectorNumbers;
    std::vector<int> posePositions;
    std::map<int, TarvikPose> poses;

private:
    struct Located
    {
        amath::Avec3<double> point;
        double error = 0.0;
    };
    bool locate(int projectorNumber, const CameraRay& camera, double x, double y, Located& result) const;
    bool locateOnMeshes(
        int projectorNumber, const CameraRay& camera, double x, double y, Located& result) const;
    bool locateOnScreens(const CameraRay& camera, double x, double y, Located& result) const;
    // 1 in the image centre to 0 on its edges, from the uncorrected pixel.
    static double imageWeight(CameraCalibration& model, double x, double y);
};
