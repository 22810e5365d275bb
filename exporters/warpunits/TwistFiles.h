#pragma once

#include "core/database/ProjectorData.h"
#include "core/geometry/Avec2.h"

#include <QByteArray>
#include <QString>

#include <vector>

class SorelProject;

// The Christie Twist configuration files: new 1.5.x documents written as text, and in-place patches
// of a user's Twist file (1.5.x warp, 1.6.x mesh and spherical blend frustum) through the settings
// store. Grids are a projector's dim_x × dim_y points, row by row; points are written in projector
// pixels.

// The default namespace of created documents.
extern const char* const kTwistNamespace;

// The rows of point indices in which a projector's points are listed (mirroring and transposition).
std::vector<std::vector<int>> twistPointOrder(int cols, int rows, bool transpose, bool xInvert, bool yInvert);

struct TwistCurve
{
    bool horizontal = true; // "hor", else "vert"
    std::vector<int> positions; // places in the listing, output row × row length + place in the row
};
// The "hor" curves, then the "vert" curves.
std::vector<TwistCurve> twistCurves(int cols, int rows, bool transpose);

// A value as the files write attribute values: & < > " escaped.
QByteArray twistEscaped(const QByteArray& text);

// The warp element of a created file, followed by the footer bytes unchanged.
QByteArray twistWarpText(
    const ProjectorData& record, const std::vector<amath::Avec2<double>>& mapped, const QByteArray& footer);
// One Projector element around its warp text, standing at canvasX on the canvas.
QByteArray twistProjectorText(const ProjectorData& record, const QByteArray& warpText, int canvasX);
// A whole document around the Projector texts, joined in order.
QByteArray twistConfigurationText(const std::vector<QByteArray>& projectorTexts);

// The grid list and its images in normalised projector coordinates. cutting: the 2D patch's
// sampling (cutting rectangle, image-to-projector function), else the camera-to-projector function
// on the unit square. False, with one warning and the lists untouched, without a warp function or
// with fewer than 2 columns or rows.
bool twistSampleGrid(SorelProject& project, const ProjectorData& record, bool cutting,
    std::vector<amath::Avec2<double>>& grid, std::vector<amath::Avec2<double>>& mapped);

// "warpmap_<num>.twist" per projector and "all_projectors.twist" in exportFolder, each warp followed
// by footer.xml of templateFolder (of exportFolder's "templates" when empty). A projector that cannot
// be sampled is left out of both. False, each with a warning, when something was left out or a file
// was not written; the folder is never created.
bool createTwistFiles(SorelProject& project, const QString& exportFolder, const QString& templateFolder);

// Patches the Projectors of the Twist file whose name matches a projector record and saves the file
// under its name. A file that cannot be read or parsed, or that declares entities, stays untouched
// (warning, false); a failed save leaves the previous file (warning, false); a file without a match
// is saved unchanged in content, with a warning. A matching projector that cannot be sampled stays
// as it was (warning, false).
bool patchTwist15File(SorelProject& project, int mode, const QString& path, bool warping);
bool patchTwist16File(SorelProject& project, int mode, const QString& path, bool warping, bool shading);

// Yaw, Pitch, Roll, Left, Right, Top, Bottom in degrees, each through single precision: the view
// record's angles, or in the 2D mode those of the mapping rectangle.
std::vector<double> twistFrustum(SorelProject& project, int num, int mode);
// The 2D mode's values for a rectangle centred on centre, turned by angle degrees.
std::vector<double> twistFrustum2d(amath::Avec2<double> centre, double angle, amath::Avec2<double> size);
