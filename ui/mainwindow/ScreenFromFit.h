#pragma once

#include "core/geometry/Avec3.h"
#include "core/geometry/CMesh.h"
#include "core/geometry/Ctransform3D.h"
#include "ui/channel/AssistantValues.h"

#include <QString>
#include <QStringList>

#include <vector>

class Mapping;
class SorelProjectKestrel;
struct TcontrolPoint;

// What the screen tools of the window compute from measurements and dialog values, without any
// widget: the point-cloud editor, the screen assistant and the fitting dialog fill the structs, the
// results go onto a screen (Mapping, lengths in mm, angles in degrees). Each writer emits the screen's
// settingsChanged().

// The clouds the point-cloud editor opens on: the scans where a projector has one, else its measured
// points, each with the projector position estimated from its pairs (the viewpoint of the normals).
struct ScreenCloudSources
{
    QStringList scanFiles;
    std::vector<amath::Avec3<double>> scanPositions; // one per scan file
    struct Measured
    {
        int projector = -1; // record number
        std::vector<amath::Avec3<double>> points;
        amath::Avec3<double> position;
    };
    std::vector<Measured> measured; // projectors with points and no scan, in list order
};

// Per projector record in list order: its coordinate pairs (by number, tables by the project's
// Tarvik flag), the position fitted to them on a fresh device record, and "scan3d_<num>.pcd" of the
// body folder when it exists. A projector without pairs contributes its scan only.
ScreenCloudSources collectScreenSources(SorelProjectKestrel& project);

// The point-cloud editor's result, as its fitting type and members hold it.
struct FittedShape
{
    enum Type { Plane = 0, Cylinder = 1, Sphere = 2, Mesh = 3 };
    int fittingType = Mesh;
    amath::Ctransform3D shapeTransform;
    double planeXMin = 0, planeXMax = 0, planeZMin = 0, planeZMax = 0;
    double cylinderRadius = 0, cylinderHeightMin = 0, cylinderHeightMax = 0;
    double cylinderHeadingMin = 0, cylinderHeadingMax = 0;
    double sphereRadius = 0, spherePitchMin = 0, spherePitchMax = 0;
    double sphereHeadingMin = 0, sphereHeadingMax = 0;
    math::CMesh mesh;
};

// Gives the screen the shape's type (parallel plane, cylinder, long/lat sphere, reference mesh), its
// parameters and the parts of its pose that the shape defines; the plane keeps the screen's scale.
// False, screen untouched, for an unknown fitting type.
bool applyFittedShape(const FittedShape& shape, Mapping& screen);

QString importPointsTitle();
// Why active points were refused.
QString importPointsWarning();
// The most points one import adds.
constexpr int kMaxImportedPoints = 100;

// Appends the points as reference points with the codes after the list's largest (from 0 for an
// empty list), coordinates only. False, list untouched, for none or more than kMaxImportedPoints.
bool appendImportedPoints(std::vector<TcontrolPoint>& list, const std::vector<amath::Avec3<double>>& points);

QString screenAssistantTitle();
QString screenAssistantWarning();
// Screen types the assistant opens on; it edits only those of assistantTypes().
bool assistantSupports(int screenType);
// Plane seen in parallel, cylinder, long/lat sphere, in the order offered.
std::vector<int> assistantTypes();
// The type preselected for a screen: its own when offered, else -1 (none).
int assistantPreselection(int screenType);
AssistantValues assistantValues(const Mapping& screen);
// Gives the screen the type and the values' shape, standing unturned at its base (the sphere raised by
// sphere_posZ). False, screen untouched, for a type not offered.
bool applyAssistantValues(int screenType, const AssistantValues& values, Mapping& screen);

QString screenFittingTitle();
QString screenFittingWarning();
// Screen types the fitting dialog works on: all below the reference mesh.
bool fittingSupports(int screenType);

// What the fitting dialog is given for a screen, and what it gives back.
struct FittingValues
{
    bool presetTransform = false; // transform taken from the screen (curved screens)
    amath::Ctransform3D transform;
    double cylinderRadius = 0;
    double cylinderHeight = 0;
    double sphereRadius = 0;
};

FittingValues fittingPreset(const Mapping& screen);
// The fitting type shown (and locked) for a screen type; -1 for none.
int fittingTypeIndex(int screenType);
// The surveyed reference points, in list order; those still to be computed take no part.
std::vector<amath::Avec3<double>> fittingPoints(const std::vector<TcontrolPoint>& points);
// Writes the dialog's fit onto the screen by the screen's type; a plane gets fixed extents of
// +-1000, a cylinder a height centred on 0.
void applyFittingResult(const FittingValues& result, Mapping& screen);
