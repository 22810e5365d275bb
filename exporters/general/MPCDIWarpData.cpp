/*
 * Computes the geometry part of one MPCDI region, with one function per mapping mode behind
 * addToRegion(). Modes 1 and 2 sample a projector's warp function into normalised 2D positions,
 * mode 4 traces a ray per pixel onto the screens, and mode 8 produces measured or meshed 3D
 * points. Each function is called once to declare its file and once to fill it, so the grid size
 * may depend only on the record and the resolution flag. fillFlipped() and fillPointsFlipped()
 * convert to the package's axes and row order. Failures return false through refuse() with a text
 * for the caller.
 */
#include "exporters/general/MPCDIWarpData.h"

#include "core/database/PhysicalDeviceData.h"
#include "core/database/ProjectorData.h"
#include "core/database/ViewData.h"
#include "core/geometry/CviewCam.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/InterpolationBuilder.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/ParallelFor.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/SorelProject.h"
#include "platform/mpcdi/Profile.h"

#include <cmath>
#include <limits>
#include <memory>

namespace {

using amath::Avec2;
using amath::Avec3;

// Marks a value that does not exist: the third component of a 2D node, or a whole node whose ray
// meets no screen.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A null why is accepted and just drops the text. The constant false lets callers refuse in a
// single return statement.
bool refuse(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return false;
}

QString noWarp(int n)
{
    return QStringLiteral("projector %1 has no warp function").arg(n);
}

// Grids that would divide by zero in their normalised positions.
bool gridTooSmall(int columns, int rows, int n, QString* why)
{
    if (columns >= 2 && rows >= 2)
        return false;
    // refuse() returns false, so the negation makes this function answer true, meaning too small,
    // after it has stored the reason.
    return !refuse(why,
        QStringLiteral("projector %1: a warp grid of %2 x %3 samples is too small")
            .arg(n)
            .arg(columns)
            .arg(rows));
}

// 3D points are declared in millimetres with a floor-centre origin; normalised 2D positions have
// neither, so both are set to unknown. Returns null when the file cannot be created, which the
// callers turn into a refusal.
mpcdi::GeometryWarpFile* newWarpFile(mpcdi::Region& region, int columns, int rows, bool millimetres)
{
    mpcdi::FileSet* files = region.GetFileSet();
    if (files->SetGeometryWarpFile(unsigned(columns), unsigned(rows)) != mpcdi::MPCDI_SUCCESS)
        return nullptr;
    mpcdi::GeometryWarpFile* warp = files->GetGeometryWarpFile();
    warp->SetGeometricUnit(millimetres ? mpcdi::GeometricUnitmm : mpcdi::GeometricUnitUnknown);
    warp->SetInterpolation(mpcdi::InterpolationUnknown);
    warp->SetOriginOf3DData(millimetres ? mpcdi::Origin3DFloorCenter : mpcdi::Origin3DUnknown);
    return warp;
}

// values row by row (columns x rows) into the map as (x, 1 - y, NaN), rows reversed.
void fillFlipped(mpcdi::PFM& map, const std::vector<Avec2<double>>& values, int columns, int rows)
{
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            // Two flips belong together: the row order and the v coordinate. In a grid of 4 x 3,
            // the value (0.25, 0.1) at i = 1, j = 0 goes to map node (1, 2) as (0.25, 0.9, NaN).
            // The vector is indexed without a check, so callers compare its size first.
            const Avec2<double>& v = values[std::size_t(j) * columns + i];
            map(unsigned(i), unsigned(rows - 1 - j)) = { float(v.x), float(1.0 - v.y), kNaN };
        }
}

// 3D points row by row into the map as (-x, z, y), rows reversed.
void fillPointsFlipped(mpcdi::PFM& map, const std::vector<Avec3<double>>& points, int columns, int rows)
{
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            // The point (1, 2, 3) is stored as (-1, 3, 2). Swapping two axes and negating one is a
            // pure rotation, so the scene is not mirrored. shaderLamp() uses the same conversion
            // for its nodes and for the projector position; all of them have to change together.
            const Avec3<double>& p = points[std::size_t(j) * columns + i];
            map(unsigned(i), unsigned(rows - 1 - j)) = { float(-p.x), float(p.z), float(p.y) };
        }
}

// Samples the projector-to-image function inside the projector's cutting rectangle, which is
// passed on as centre, angle and size.
bool media2d(SorelProject& project, const ProjectorData& record, bool high, mpcdi::Region& region,
    QString* why, bool withData)
{
    const int n = record.num;
    const MappingData md = project.getMappingData(n);
    if (!md.projToImage)
        return refuse(why, noWarp(n));
    // The coarse grid follows the record's own grid but stops at 32 per axis: dim_x = 50 gives 32
    // columns, dim_x = 20 gives 20.
    const int columns = high ? record.res_x : std::min(record.dim_x, 32);
    const int rows = high ? record.res_y : std::min(record.dim_y, 32);
    if (gridTooSmall(columns, rows, n, why))
        return false;
    std::vector<Avec2<double>> positions, values;
    if (withData)
        WarpingGenerator::generateUVWarpingCutted(columns, rows, Avec2<double>(md.centreX, md.centreY),
            md.angle, Avec2<double>(md.width, md.height), md.projToImage.get(), positions, values,
            Avec2<double>(0, 0), Avec2<double>(1, 1));
    mpcdi::GeometryWarpFile* warp = newWarpFile(region, columns, rows, false);
    if (!warp)
        return refuse(why, QStringLiteral("projector %1: no geometry warp file").arg(n));
    // The declaring pass ends before the size check, because values is still empty then and would
    // fail it.
    if (!withData)
        return true;
    if (values.size() != std::size_t(columns) * rows)
        return refuse(why, QStringLiteral("projector %1: no geometry warp file").arg(n));
    fillFlipped(*warp, values, columns, rows);
    return true;
}

bool simulation3d(SorelProject& project, const ProjectorData& record, bool high, mpcdi::Region& region,
    QString* why, bool withData)
{
    const int n = record.num;
    const math::Interpolation* f = project.getTransformationProjToCam(n);
    if (!f)
        return refuse(why, noWarp(n));
    // The coarse grid takes a tenth of the resolution, limited by the record's grid: 1920 pixels
    // with dim_x = 64 give 64 columns, with dim_x = 300 they give 192. A width below 20 leaves
    // fewer than two columns and is refused by the next check.
    const int columns = high ? record.res_x : std::min(record.res_x / 10, record.dim_x);
    const int rows = high ? record.res_y : std::min(record.res_y / 10, record.dim_y);
    if (gridTooSmall(columns, rows, n, why))
        return false;
    std::vector<Avec2<double>> positions, values;
    if (withData)
        WarpingGenerator::generateUVWarpingBasic(
            columns, rows, 0, f, positions, values, Avec2<double>(0, 0), Avec2<double>(1, 1));
    mpcdi::GeometryWarpFile* warp = newWarpFile(region, columns, rows, false);
    // In the declaring pass values is empty by design, so its size counts only when data was
    // requested.
    if (!warp || (withData && values.size() != std::size_t(columns) * rows))
        return refuse(why, QStringLiteral("projector %1: no geometry warp file").arg(n));
    if (withData)
        fillFlipped(*warp, values, columns, rows);

    const ViewData view = project.getViewData(n);
    // The frustum must exist before it is assigned through the pointer. Its fields run heading,
    // pitch, roll, right, left, top, bottom; left and bottom change sign, so a stored left of 30
    // is written as -30. This happens in both passes, so the values are already present when the
    // region is described.
    region.SetFrustum();
    *region.GetFrustum() = { double(view.heading), double(view.pitch), double(view.roll), double(view.right),
        -double(view.left), double(view.top), -double(view.bottom) };
    return true;
}

// The point grid has the projector's full resolution whatever the flag says; high adds a
// distortion map of the same size next to it.
bool shaderLamp(SorelProject& project, const ProjectorData& record, bool high, mpcdi::Region& region,
    QString* why, bool withData)
{
    const int n = record.num, w = record.res_x, h = record.res_y;
    if (gridTooSmall(w, h, n, why))
        return false;
    const math::Interpolation* toIdeal = nullptr;
    // The projector-to-ideal function is fetched only when the distortion map is wanted, so a
    // projector without one can still be exported at the lower level.
    if (high && !(toIdeal = project.getTransformationProjToIdeal(n)))
        return refuse(why, noWarp(n));

    const PhysicalDeviceData device = project.getPhysicalDeviceData(n, true);
    const math::CviewCam camera = math::CviewCam::posed(device.left, device.right, device.bottom, device.top,
        Avec3<double>(device.pos_x, device.pos_y, device.pos_z), device.heading, device.pitch, device.bank);
    // Filled here: the workers only read it.
    camera.transform.updateMatrix();
    const std::vector<Mapping*> screens = project.mappings;
    // Done once, before the rows are handed to the workers, which then all trace against the same
    // list of screens.
    if (withData)
        Mapping::prepareTracing(screens);

    mpcdi::GeometryWarpFile* warp = newWarpFile(region, w, h, true);
    if (!warp)
        return refuse(why, QStringLiteral("projector %1: no geometry warp file").arg(n));
    // Row j writes only map row h - 1 - j, so no two workers touch the same node and no lock is
    // needed. A count of 0 in the declaring pass leaves the loop without work.
    math::ParallelFor::run(withData ? std::size_t(h) : 0, [&](std::size_t row) {
        const int j = int(row);
        for (int i = 0; i < w; ++i) {
            Avec3<double> origin, direction;
            // The half moves the ray to the middle of the pixel: with w = 1920 the first column
            // looks through 0.00026 and the last through 0.99974, symmetric about the centre.
            camera.generateRay(Avec2<double>((i + 0.5) / w, (j + 0.5) / h), origin, direction);
            Avec3<double> kept, normal;
            Avec2<double> uv;
            // A negative result means that no screen was hit, and kept must not be used then. The
            // normal and uv are outputs the call requires, but they are not needed here.
            const bool found = Mapping::traceNearest(screens, origin, direction, kept, normal, uv) >= 0;
            (*warp)(unsigned(i), unsigned(h - 1 - j)) = found
                ? mpcdi::NODE { float(-kept.x), float(kept.z), float(kept.y) }
                : mpcdi::NODE { kNaN, kNaN, kNaN };
        }
    });

    if (high) {
        std::vector<Avec2<double>> positions, values;
        if (withData)
            WarpingGenerator::generateUVWarpingBasic(
                w, h, 0, toIdeal, positions, values, Avec2<double>(0, 0), Avec2<double>(1, 1));
        if (region.GetFileSet()->SetDistortionMap(unsigned(w), unsigned(h)) != mpcdi::MPCDI_SUCCESS
            || (withData && values.size() != std::size_t(w) * h))
            return refuse(why, QStringLiteral("projector %1: no distortion map").arg(n));
        if (withData)
            fillFlipped(*region.GetFileSet()->GetDistortionMap(), values, w, h);
    }

    // Same field order and sign change as in simulation3d(), but taken from the physical device,
    // whose bank serves as the roll.
    region.SetFrustum();
    *region.GetFrustum() = { double(device.heading), double(device.pitch), double(device.bank),
        double(device.right), -double(device.left), double(device.top), -double(device.bottom) };
    region.SetCoordinateFrame();
    mpcdi::CoordinateFrame* frame = region.GetCoordinateFrame();
    // The position goes through the same (-x, z, y) conversion as the traced points, so projector
    // and screen stay in one coordinate system.
    frame->posx = -double(device.pos_x);
    frame->posy = double(device.pos_z);
    frame->posz = double(device.pos_y);
    // The nine axis components are the same for every projector; the individual orientation is
    // carried by the angles in the frustum above.
    frame->yawx = 0;
    frame->yawy = -1;
    frame->yawz = 0;
    frame->pitchx = -1;
    frame->pitchy = 0;
    frame->pitchz = 0;
    frame->rollx = 0;
    frame->rolly = 0;
    frame->rollz = 1;
    return true;
}

// Has two sources for its points. At full resolution it interpolates the measured coordinate
// pairs, otherwise it takes the project's full mesh on a coarse grid; both end as one row-by-row
// list of columns x rows points.
bool advanced3d(SorelProject& project, const ProjectorData& record, bool high, mpcdi::Region& region,
    QString* why, bool withData)
{
    const int n = record.num, w = record.res_x, h = record.res_y;
    // Fetched in the declaring pass too, so a missing builder stops the export before writing
    // begins.
    math::InterpolationBuilder* builder = project.getInterpolationBuilder(SorelProject::FULL_MESH, true);
    if (!builder)
        return refuse(why, QStringLiteral("projector %1: no interpolation builder for the full mesh").arg(n));
    const int columns = high ? w : std::min(w / 10, record.dim_x);
    const int rows = high ? h : std::min(h / 10, record.dim_y);
    if (gridTooSmall(columns, rows, n, why))
        return false;
    std::vector<Avec3<double>> points;
    if (withData && high) {
        std::vector<Avec2<double>> coords;
        std::vector<Avec3<double>> measured;
        if (!project.getCoordPairsNormalized(n, coords, measured, project.useTarvik, true, true, true)
            || coords.empty())
            return refuse(why, QStringLiteral("projector %1 has no coordinate pairs").arg(n));
        // An interpolation delivers two values per position, so the 3D target is split into two
        // functions that share x: a measured (1, 2, 3) becomes (1, 2) in xy and (1, 3) in xz.
        std::vector<Avec2<double>> xy, xz;
        for (const Avec3<double>& p : measured) {
            xy.emplace_back(p.x, p.y);
            xz.emplace_back(p.x, p.z);
        }
        const std::shared_ptr<math::Interpolation> f = builder->getPtr(coords, xy);
        const std::shared_ptr<math::Interpolation> g = builder->getPtr(coords, xz);
        if (!f || !g)
            return refuse(why, noWarp(n));
        std::vector<Avec2<double>> positions, a, b;
        WarpingGenerator::generateUVWarpingBasic(
            w, h, 0, f.get(), positions, a, Avec2<double>(0, 0), Avec2<double>(1, 1));
        positions.clear();
        WarpingGenerator::generateUVWarpingBasic(
            w, h, 0, g.get(), positions, b, Avec2<double>(0, 0), Avec2<double>(1, 1));
        // The two grids are joined index by index below, so they must be complete and of equal
        // length.
        if (a.size() != std::size_t(w) * h || b.size() != a.size())
            return refuse(why, noWarp(n));
        points.reserve(a.size());
        // x and y come from the first function and z from the second, whose own x is left out.
        for (std::size_t k = 0; k < a.size(); ++k)
            points.emplace_back(a[k].x, a[k].y, b[k].y);
    } else if (withData) {
        std::vector<Avec2<double>> uvs;
        // The size is checked as well as the result, because fillPointsFlipped() reads columns x
        // rows entries unchecked.
        if (!project.getFullMesh(
                n, columns, rows, points, uvs, builder, Avec2<double>(0, 0), Avec2<double>(1, 1))
            || points.size() != std::size_t(columns) * rows)
            return refuse(why, QStringLiteral("projector %1 has no full mesh").arg(n));
    }
    // Created only after the points are complete, so a refusal above leaves the region without a
    // half-filled warp file.
    mpcdi::GeometryWarpFile* warp = newWarpFile(region, columns, rows, true);
    if (!warp)
        return refuse(why, QStringLiteral("projector %1: no geometry warp file").arg(n));
    if (withData)
        fillPointsFlipped(*warp, points, columns, rows);
    return true;
}

} // namespace

// The caller has to pass the same record, mode and resolution in both passes. With withData false,
// the file is created at its final size and nothing is sampled or traced.
bool MPCDIWarpData::addToRegion(SorelProject& project, const ProjectorData& record, int mode,
    bool highResolution, mpcdi::Region& region, QString* why, bool withData)
{
    // The case numbers must match those in MPCDIExporter::run(), which selects the profile by the
    // same modes.
    switch (mode) {
    case 1:
        return media2d(project, record, highResolution, region, why, withData);
    case 2:
        return simulation3d(project, record, highResolution, region, why, withData);
    case 4:
        return shaderLamp(project, record, highResolution, region, why, withData);
    case 8:
        return advanced3d(project, record, highResolution, region, why, withData);
    default:
        return refuse(why, QStringLiteral("mapping mode %1 has no MPCDI profile").arg(mode));
    }
}
