/*
 * Exports a project as plain files in one folder: warp maps, frustums or cutting rectangles, blend
 * and black-level masks, mapping meshes and camera poses. run() takes a read snapshot of the
 * database first and then works through these groups in turn; the mode and the flags decide which
 * are written. The static functions behind the groups take what they need as arguments and so work
 * without an exporter object. A file that fails turns the result false, but later files are still
 * tried. Without fast interpolation, warp maps outside the 2D mode are written by worker threads
 * from copied data.
 */
#include "exporters/general/GenericExporter.h"

#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/DbSqlite3.h"
#include "core/database/SqlTransaction.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/ExportFile.h"
#include "exporters/general/GenericAdvanced3dExporter.h"
#include "exporters/general/widgets/GenericEditor.h"

#include <QDir>
#include <QFutureSynchronizer>
#include <QImage>
#include <QtConcurrent>

#include <cmath>
#include <memory>

namespace {

using amath::Avec2;

// Shown by exportCuttingFiles() when cuttingRefused() finds a rectangle that the scaling cannot be
// applied to.
const QString kRotatedCuttingText = QStringLiteral(
    "Rotated cutting rectangles are used, which is incompatible with ununiform cutting scaling.\n"
    "Use either Extras->Layout Cutting Rectangles, to generate straight cutting, or deactivate cutting "
    "scaling.\nCutting export will be scipped.");

bool readFlag(qtXmlSettings& settings, const char* key, bool fallback)
{
    // Flags are stored as numbers, and any value other than 0 reads as on.
    return settings.getValue(QString::fromLatin1(key), fallback ? 1 : 0) != 0;
}

void writeFlag(qtXmlSettings& settings, const char* key, bool value)
{
    // Writes the form that readFlag() reads back.
    settings.writeTag(QString::fromLatin1(key), value ? QStringLiteral("1") : QStringLiteral("0"));
}

void writeInt(qtXmlSettings& settings, const char* key, int value)
{
    settings.writeTag(QString::fromLatin1(key), QString::number(value));
}

// The run's one warning for a file it could not write.
bool missingWarp(int projector, const QString& path)
{
    qCWarning(lcExporters).noquote()
        << QStringLiteral("Projector %1 has no warp function; %2 not written").arg(projector).arg(path);
    // Gives false so that callers can return or assign the result in the same statement as the
    // warning.
    return false;
}

// The chain's own shared copy of the function the getter just built (or null).
std::shared_ptr<const math::Interpolation> shared(
    const std::map<int, std::shared_ptr<math::Interpolation>>& cache, const math::Interpolation* built,
    int num)
{
    if (!built)
        return nullptr;
    const auto it = cache.find(num);
    // Workers need a pointer that keeps the function alive, while the getter gives a raw one. The
    // cache entry is used only if it holds that very object; otherwise the result is null and the
    // caller reports a missing warp.
    return it != cache.end() && it->second.get() == built ? it->second : nullptr;
}

// From projector to ideal or camera coordinates. The getter runs while the arguments are evaluated
// and the cache goes in by reference, so shared() also finds an entry the getter has just added.
std::shared_ptr<const math::Interpolation> forwardWarp(SorelProject& project, int mode, int num)
{
    if (mode == Exporter::ModeProjectionMapping)
        return shared(project.transformationsProjToIdeal, project.getTransformationProjToIdeal(num), num);
    return shared(project.transformationsProjToCam, project.getTransformationProjToCam(num), num);
}

// The opposite direction, needed for the warp types other than 1 and 3. It relies on the same
// order of getter and cache lookup as forwardWarp().
std::shared_ptr<const math::Interpolation> inverseWarp(SorelProject& project, int mode, int num)
{
    if (mode == Exporter::ModeProjectionMapping)
        return shared(project.transformationsIdealToProj, project.getTransformationIdealToProj(num), num);
    return shared(project.transformationsCamToProj, project.getTransformationCamToProj(num), num);
}

// Half a pixel inside the image on every side: grid points fall on pixel centres.
Avec2<double> lowCorner(int width, int height)
{
    // A width of 4 gives 0.125. Both sizes must be at least 1, which the callers check before they
    // ask for the corners.
    return Avec2<double>(0.5 / double(width), 0.5 / double(height));
}
Avec2<double> highCorner(int width, int height)
{
    // The mirror image of lowCorner(): a width of 4 gives 0.875, the centre of the last pixel.
    return Avec2<double>(1.0 - 0.5 / double(width), 1.0 - 0.5 / double(height));
}

bool exportCameras(SorelProject& project, const QString& folder)
{
    DbSqlite3* db = project.database;
    // A project without a database has no camera poses to write, which does not count as a
    // failure.
    if (!db)
        return true;
    bool tarvik = project.useTarvik;
    std::vector<int> positions = db->getPositions(tarvik);
    // If the preferred source holds no positions, the other one is used. The flag changes with it,
    // because getCal() below must read from the source the positions came from.
    if (tarvik && positions.empty()) {
        tarvik = false;
        positions = db->getPositions(false);
    }
    bool ok = true;
    for (int position : positions) {
        amath::Avec3<double> t, r, angles;
        std::string cameraId;
        // A position whose calibration cannot be read is passed over and leaves the result as it
        // is.
        if (!db->getCal(position, t, r, angles, cameraId, tarvik))
            continue;
        ViewData view;
        view.x = float(t.x);
        view.y = float(t.y);
        view.z = float(t.z);
        // The rotation is stored in the order pitch, heading, roll, whereas ViewData names each
        // angle.
        view.pitch = float(r.x);
        view.heading = float(r.y);
        view.roll = float(r.z);
        // Only the pose is exported for a camera, so the four frustum sides are written as 0.
        view.left = view.right = view.top = view.bottom = 0.0f;
        const QString path = ExportFile::path(folder, QStringLiteral("camera_%1.csv"), position);
        if (!GenericExporter::writeFrustumCSV(path, view))
            ok = ExportFile::notWritten(path);
    }
    return ok;
}

} // namespace

GenericExporter::GenericExporter(QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
{
    // Only a starting value: readFromXML() replaces it, with an empty path as the fallback.
    if (project_)
        exportPath = QDir(project_->projectFolder).filePath(QStringLiteral("export"));
}

GenericExporter::~GenericExporter() = default;

QString GenericExporter::getDisplayName() const
{
    return QStringLiteral("Generic");
}

QString GenericExporter::getTypeName() const
{
    return QStringLiteral("Generic");
}

int GenericExporter::supportedMappingModes() const
{
    return Mode2D | Mode3D | ModeProjectionMapping;
}

void GenericExporter::readFromXML(qtXmlSettings& settings)
{
    // Members are assigned directly, so loading emits no settingsChanged(). A warpType of 0 makes
    // run() write no warp maps.
    warpType = settings.getValue(QStringLiteral("warpType"), 0);
    shadingType = settings.getValue(QStringLiteral("shadingType"), 0);
    // Falls back to 1, the projector's own view; 0 turns the blend images off in run().
    shadingWarpType = settings.getValue(QStringLiteral("shadingWarpType"), 1);
    prewarp = readFlag(settings, "prewarp", false);
    blending = readFlag(settings, "blending", true);
    clipping = readFlag(settings, "clipping", true);
    combineShading = readFlag(settings, "combineShading", true);
    blackLevelAdjust = readFlag(settings, "blackLevelAdjust", true);
    frustum = readFlag(settings, "frustum", true);
    cameras = readFlag(settings, "cameras", false);
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    flipTexX = readFlag(settings, "flip_tex_x", false);
    flipTexY = readFlag(settings, "flip_tex_y", false);
    exportShape = readFlag(settings, "exportShape", false);
    applyRampsToBLC = readFlag(settings, "applyRampsToBLC", false);
    fastInterpolation = readFlag(settings, "fastInterpolation", false);
    const QString transformTag = QStringLiteral("cuttingTransform");
    if (settings.tagExists(transformTag)) {
        // The switch is an attribute of the tag itself, so it is read before the cursor moves
        // inside.
        cuttingTransformEnabled = settings.getAttribute(transformTag, QStringLiteral("enabled"), 0) != 0;
        // The guard holds the cursor inside the tag until this block ends; the keys after it are
        // read one level higher again.
        const auto inCuttingTransform = settings.enter(transformTag);
        cuttingTransform.readFromXML(settings);
    } else {
        // Only the switch is cleared; the transform keeps the parameters it had.
        cuttingTransformEnabled = false;
    }
    overrideExportResolution = readFlag(settings, "override_export_resolution", false);
    resX = settings.getValue(QStringLiteral("res_x"), 0);
    resY = settings.getValue(QStringLiteral("res_y"), 0);
}

void GenericExporter::writeToXML(qtXmlSettings& settings)
{
    writeInt(settings, "warpType", warpType);
    writeInt(settings, "shadingType", shadingType);
    writeInt(settings, "shadingWarpType", shadingWarpType);
    writeFlag(settings, "prewarp", prewarp);
    writeFlag(settings, "blending", blending);
    writeFlag(settings, "clipping", clipping);
    writeFlag(settings, "combineShading", combineShading);
    writeFlag(settings, "blackLevelAdjust", blackLevelAdjust);
    writeFlag(settings, "frustum", frustum);
    writeFlag(settings, "cameras", cameras);
    settings.writeTag(QStringLiteral("exportPath"), exportPath);
    writeFlag(settings, "flip_tex_x", flipTexX);
    writeFlag(settings, "flip_tex_y", flipTexY);
    writeFlag(settings, "exportShape", exportShape);
    writeFlag(settings, "applyRampsToBLC", applyRampsToBLC);
    writeFlag(settings, "fastInterpolation", fastInterpolation);
    const QString transformTag = QStringLiteral("cuttingTransform");
    // The tag has to exist before its attribute is set and the cursor enters it.
    settings.ensureTag(transformTag);
    settings.setAttribute(transformTag, QStringLiteral("enabled"), cuttingTransformEnabled ? 1 : 0);
    {
        // The surrounding braces end this guard early. Without them the resolution keys would land
        // inside the transform's tag, where readFromXML() does not look for them.
        const auto inCuttingTransform = settings.enter(transformTag);
        cuttingTransform.writeToXML(settings);
    }
    writeFlag(settings, "override_export_resolution", overrideExportResolution);
    writeInt(settings, "res_x", resX);
    writeInt(settings, "res_y", resY);
}

QWidget* GenericExporter::getControlWidget()
{
    return new GenericEditor(this, nullptr, mode);
}

void GenericExporter::setWarpType(int value)
{
    change(warpType, value);
}
void GenericExporter::setShadingType(int value)
{
    change(shadingType, value);
}
void GenericExporter::setShadingWarpType(int value)
{
    change(shadingWarpType, value);
}
void GenericExporter::setPrewarp(bool value)
{
    change(prewarp, value);
}
void GenericExporter::setBlending(bool value)
{
    change(blending, value);
}
void GenericExporter::setClipping(bool value)
{
    change(clipping, value);
}
void GenericExporter::setCombineShading(bool value)
{
    change(combineShading, value);
}
void GenericExporter::setBlackLevelAdjust(bool value)
{
    change(blackLevelAdjust, value);
}
void GenericExporter::setFrustum(bool value)
{
    change(frustum, value);
}
void GenericExporter::setExportPath(QString value)
{
    change(exportPath, value);
}
void GenericExporter::setCuttingTransformEnabled(bool value)
{
    change(cuttingTransformEnabled, value);
}

void GenericExporter::setCuttingTransform(amath::Ctransform2D value)
{
    // Equality is judged by position, pivot, scale and rotation alone; when all four match,
    // nothing is stored and no signal goes out.
    const amath::Ctransform2D& t = cuttingTransform;
    if (t.getPos() == value.getPos() && t.getPivot() == value.getPivot() && t.getScale() == value.getScale()
        && t.getRot() == value.getRot())
        return;
    // The copy takes the parameters and leaves its matrices to be rebuilt.
    cuttingTransform = value;
    emit settingsChanged();
}

bool GenericExporter::run(SorelProject* project_)
{
    if (!project_) {
        qCWarning(lcExporters) << "Generic export without a project";
        return false;
    }
    SorelProject& p = *project_;
    const QString folder = exportPath;
    // Warps and masks come from the database: one that cannot be read gives identities and black
    // images, not the project's, so the export stops before a file is replaced.
    std::unique_ptr<SqlReadSnapshot> snapshot;
    if (p.database && p.database->db) {
        // Held until run() returns, so it covers the database reads of all the steps below. A
        // project without an open database goes on without it.
        snapshot = std::make_unique<SqlReadSnapshot>(p.database->db);
        if (!snapshot->active()) {
            DbSqlite3::errorDB(snapshot->code());
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Generic export: the project database %1 could not be read (%2); the "
                                  "files in %3 are kept.")
                       .arg(p.database->fileName(), DbSqlite3::lastErrorText(),
                           QDir::toNativeSeparators(folder));
            return false;
        }
    }
    // A copy, so the loops below do not depend on the project's list staying unchanged while its
    // getters run.
    const std::vector<ProjectorData> records = p.projectors;
    // Combined with &=, which still makes the call when ok is already false, so a failed group
    // does not keep the next one from being written.
    bool ok = true;

    if (warpType != 0)
        ok &= exportWarpMaps(
            p, mode, warpType, folder, fastInterpolation, overrideExportResolution, resX, resY);

    // One switch with a meaning per mode: projection mapping writes the physical device's frustum,
    // 3D the view's, and 2D the cutting rectangles instead.
    if (frustum) {
        if (mode == ModeProjectionMapping || mode == Mode3D) {
            for (const ProjectorData& record : records) {
                const QString path = ExportFile::path(folder, QStringLiteral("frustum_%1.csv"), record.num);
                const bool written = mode == ModeProjectionMapping
                    ? writeFrustumCSV(path, p.getPhysicalDeviceData(record.num, true))
                    : writeFrustumCSV(path, p.getViewData(record.num));
                if (!written)
                    ok = ExportFile::notWritten(path);
            }
        } else if (mode == Mode2D) {
            ok &= exportCuttingInfo(project_);
        }
    }

    // The modes that blendMask() has a generator for. Testing here spares any other mode a warning
    // for each projector.
    const bool blendModes
        = mode == Mode2D || mode == Mode3D || mode == ModeProjectionMapping || mode == ModeReserved;
    if (shadingWarpType >= 1 && blendModes) {
        // The two values differ by 2, so switching clipping off clears that one bit and leaves the
        // other blend features on.
        const int flags = clipping ? 0xFFFF : 0xFFFD;
        for (const ProjectorData& record : records) {
            int width = record.res_x, height = record.res_y;
            // The override wins over everything. Without it, kind 3 takes the size of its source
            // region, and the other kinds take the projector's resolution.
            if (overrideExportResolution) {
                width = resX;
                height = resY;
            } else if (shadingWarpType == 3) {
                // Blend regions run parallel to the mappings.
                const int region = p.mappingIndexOf(record.num);
                // A negative index or an empty slot means there is no region to take the size
                // from, so the projector's resolution set above stays.
                if (region >= 0 && size_t(region) < p.shadingInfos.size() && p.shadingInfos[size_t(region)]) {
                    width = p.shadingInfos[size_t(region)]->sourceWidth;
                    height = p.shadingInfos[size_t(region)]->sourceHeight;
                }
            }
            cv::Mat mask;
            // The failure has already been logged by blendMask(), and there is no mask to save.
            if (!blendMask(p, mode, shadingWarpType, record.num, width, height, flags, mask)) {
                ok = false;
                continue;
            }
            ok &= ShadingGeneratorCV::saveBlendImage(
                mask, folder, QStringLiteral("blending_%1").arg(record.num), shadingType);
        }
    }

    // Unlike the blend images, these are written in every mode.
    if (blackLevelAdjust) {
        for (const ProjectorData& record : records) {
            const int width = overrideExportResolution ? resX : record.res_x;
            const int height = overrideExportResolution ? resY : record.res_y;
            cv::Mat mask;
            if (!blackLevelMask(p, mode, record.num, width, height, mask)) {
                ok = false;
                continue;
            }
            // The type is fixed at 1, so the shadingType setting affects the blend images only.
            ok &= ShadingGeneratorCV::saveBlendImage(
                mask, folder, QStringLiteral("blackLevelAdjust_%1").arg(record.num), 1);
        }
    }

    // The three unit rows leave the axes as they are, and v is not flipped.
    if (mode == ModeProjectionMapping && !p.mappings.empty())
        ok &= exportMappingMeshes(p, folder, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, false);

    if (cameras)
        ok &= exportCameras(p, folder);
    return ok;
}

bool GenericExporter::exportCuttingInfo(SorelProject* project_)
{
    if (!project_)
        return false;
    // Hands over this exporter's own settings; the last argument is the title of the message shown
    // when the cutting is refused.
    return exportCuttingFiles(
        *project_, exportPath, cuttingTransformEnabled, cuttingTransform, QStringLiteral("Generic Export"));
}

// Unequal scales would turn a rotated rectangle into a parallelogram, which a centre, a size and
// an angle cannot describe. Turns by multiples of 90 degrees keep the sides parallel to the axes
// and pass: 270 leaves a remainder of 0, 45 leaves 45 and is refused.
bool GenericExporter::cuttingRefused(SorelProject& project, bool transformEnabled, const amath::Ctransform2D& transform)
{
    // With equal scales a rectangle stays a rectangle at any angle, so the angles need no look.
    if (!transformEnabled || transform.getScale().x == transform.getScale().y)
        return false;
    // The temporary copy lives until the loop ends, so the loop does not depend on the project's
    // own list.
    for (const ProjectorData& record : std::vector<ProjectorData>(project.projectors))
        if (std::fmod(project.getMappingData(record.num).angle, 90.0) != 0.0)
            return true;
    return false;
}

bool GenericExporter::exportCuttingFiles(SorelProject& project, const QString& folder, bool transformEnabled,
    const amath::Ctransform2D& transform, const QString& title)
{
    if (cuttingRefused(project, transformEnabled, transform)) {
        UserPrompt::ask(UserPrompt::Icon::Warning, title, kRotatedCuttingText);
        // Counts as success: the user has been told that the files are skipped, and the rest of
        // the export goes on.
        return true;
    }
    const std::vector<ProjectorData> records = project.projectors;
    // Filled in the order of the records, so data[i] belongs to records[i]; it is complete before
    // the first file is written.
    std::vector<MappingData> data;
    data.reserve(records.size());
    for (const ProjectorData& record : records)
        data.push_back(project.getMappingData(record.num));

    bool ok = true;
    for (size_t i = 0; i < records.size(); ++i) {
        const MappingData& md = data[i];
        Avec2<double> position(md.centreX, md.centreY);
        Avec2<double> extent(md.width, md.height);
        // A copy, because the transform below changes the corners in place while md stays as read.
        std::vector<Avec2<double>> corners = md.corners;
        if (transformEnabled) {
            position = transform.apply(position);
            for (auto& c : corners)
                c = transform.apply(c);
            const Avec2<double> s = transform.getScale();
            // At 0 or 180 degrees the width runs along x; at 90 or 270 it runs along y and takes
            // the y scale. With a scale of (2, 1), a 0.4 x 0.3 rectangle at 90 degrees becomes 0.4
            // x 0.6. Any other angle gets here only with equal scales, where both forms give the
            // same size.
            extent = std::fmod(md.angle, 180.0) == 0.0 ? Avec2<double>(md.width * s.x, md.height * s.y)
                                                       : Avec2<double>(md.width * s.y, md.height * s.x);
        }
        const QString path = ExportFile::path(folder, QStringLiteral("cutting_%1.csv"), records[i].num);
        if (!writeCuttingCSV(path, position, md.angle, extent, corners))
            ok = ExportFile::notWritten(path);
    }
    return ok;
}

// May run in a worker thread. It reads nothing but its own copy of the task, and the shared
// pointers in it keep the warp functions alive, so it never touches the project. Type 3 writes an
// image, type 1 a table of the forward warp, and any other type a table of the inverse.
bool GenericExporter::exportProjectorWarping(GenericWarpingInfo info)
{
    const int num = info.num;
    // The image has the projector's resolution, while the tables have the size of its warp mesh.
    const int W = info.projector.res_x, H = info.projector.res_y;
    const int columns = info.projector.dim_x, rows = info.projector.dim_y;
    if (info.warpType == 3) {
        const QString path = ExportFile::path(info.folder, QStringLiteral("warpmap_%1.png"), num);
        if (!info.forward)
            return missingWarp(num, path);
        if (W < 1 || H < 1) {
            qCWarning(lcExporters).noquote() << QStringLiteral("%1: no pixels to write").arg(path);
            return false;
        }
        QImage image(W, H, QImage::Format_ARGB32);
        // QImage is null when its memory could not be allocated, and there would be no lines to
        // write to.
        if (image.isNull())
            return ExportFile::notWritten(path);
        const math::Interpolation& f = *info.forward;
        for (int i = 0; i < H; ++i) {
            // The cast fits because the ARGB32 format stores each pixel as one QRgb. Asking for
            // each line anew leaves the line stride to QImage.
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(i));
            // The centre of the row: with H = 1080, row 0 lies at 0.5 / 1080 and row 1079 at
            // 1079.5 / 1080.
            const double y = (double(i) + 0.5) / double(H);
            for (int j = 0; j < W; ++j)
                line[j] = encodeWarpPixel(f.perform_ptn(Avec2<double>((double(j) + 0.5) / double(W), y)));
        }
        return ExportFile::saveImage(image, path) || ExportFile::notWritten(path);
    }

    const QString path = ExportFile::path(info.folder, QStringLiteral("warpmap_%1.csv"), num);
    std::vector<Avec2<double>> positions, values;
    if (info.warpType == 1) {
        if (!info.forward)
            return missingWarp(num, path);
        // The table's mesh runs from edge to edge, 0 to 1, and not between pixel centres as the
        // image does.
        WarpingGenerator::generateUVWarpingBasic(columns, rows, 0, info.forward.get(), positions, values,
            Avec2<double>(0, 0), Avec2<double>(1, 1));
        return writeWarpingCSV(path, positions, values, columns, rows) || ExportFile::notWritten(path);
    }
    if (!info.inverse)
        return missingWarp(num, path);
    WarpingGenerator::generateUVWarpingBasic(
        columns, rows, 0, info.inverse.get(), positions, values, Avec2<double>(0, 0), Avec2<double>(1, 1));
    // The lists swap places because the inverse starts from a grid on the image side and yields
    // projector positions. Written this way, the projector side comes first, just as in the table
    // of type 1.
    return writeWarpingCSV(path, values, positions, columns, rows) || ExportFile::notWritten(path);
}

bool GenericExporter::exportWarpMaps(SorelProject& project, int mode, int warpType, const QString& folder,
    bool fastInterpolation, bool overrideResolution, int resX, int resY)
{
    const std::vector<ProjectorData> records = project.projectors;
    bool ok = true;
    if (mode == ModeProjectionMapping || mode == Mode3D) {
        // Tasks are only collected here and start after the loop. The getters can change the
        // project's caches, so no worker may run while they are being called.
        std::vector<GenericWarpingInfo> tasks;
        for (const ProjectorData& record : records) {
            GenericWarpingInfo info;
            info.folder = folder;
            info.projector = record;
            if (overrideResolution) {
                // Changes the task's copy alone. The mesh size is kept, so the override affects
                // images but not tables.
                info.projector.res_x = resX;
                info.projector.res_y = resY;
            }
            info.num = record.num;
            info.warpType = warpType;
            // Only the direction this warp type reads is asked for; the other pointer stays null.
            if (warpType == 1 || warpType == 3)
                info.forward = forwardWarp(project, mode, record.num);
            else
                info.inverse = inverseWarp(project, mode, record.num);
            if (fastInterpolation && warpType == 3) {
                const QString path = ExportFile::path(folder, QStringLiteral("warpmap_%1.png"), record.num);
                if (!info.forward) {
                    ok = missingWarp(record.num, path);
                    continue;
                }
                const int W = info.projector.res_x, H = info.projector.res_y;
                // The mesh is checked as well as the image, since resample() needs points to
                // interpolate between.
                if (W < 1 || H < 1 || record.dim_x < 1 || record.dim_y < 1) {
                    ok = ExportFile::notWritten(path);
                    continue;
                }
                std::vector<Avec2<double>> coarse, full;
                // The mesh spans the centres of the first and last pixel, so the resampled values
                // fall on pixel centres. A 33 x 33 mesh needs 1089 warp evaluations, where a full
                // 1920 x 1080 image needs 2073600.
                WarpingGenerator::generateUVWarpingBasic(record.dim_x, record.dim_y, 0, info.forward.get(),
                    coarse, lowCorner(W, H), highCorner(W, H));
                resample(coarse, record.dim_x, record.dim_y, full, W, H);
                if (!writeWarpingPNG(path, full, W, H))
                    ok = ExportFile::notWritten(path);
            } else if (fastInterpolation) {
                // A table has the size of the mesh anyway, so it is written at once in the calling
                // thread.
                ok &= exportProjectorWarping(info);
            } else {
                tasks.push_back(std::move(info));
            }
        }
        if (!tasks.empty()) {
            QFutureSynchronizer<bool> synchronizer;
            // Tasks still in the queue are waited for, because dropping one would leave its file
            // out of the export.
            synchronizer.setCancelOnWait(false);
            // run() stores its own copy of the task, so the worker does not refer to this list.
            for (const GenericWarpingInfo& info : tasks)
                synchronizer.addFuture(QtConcurrent::run(&GenericExporter::exportProjectorWarping, info));
            synchronizer.waitForFinished();
            // Each result is taken, so one failed file is enough to turn the whole result false.
            for (const QFuture<bool>& future : synchronizer.futures())
                ok &= future.result();
        }
        return ok;
    }
    // The remaining modes have no warp maps, and writing none is not a failure.
    if (mode != Mode2D)
        return true;

    for (const ProjectorData& record : records) {
        const MappingData md = project.getMappingData(record.num);
        const Avec2<double> centre(md.centreX, md.centreY), size(md.width, md.height);
        // In 2D the mesh size comes from the mapping data and not from the projector record.
        const int columns = md.gridColumns, rows = md.gridRows;
        if (warpType == 3) {
            const QString path = ExportFile::path(folder, QStringLiteral("warpmap_%1.png"), record.num);
            if (!md.projToImage) {
                ok = missingWarp(record.num, path);
                continue;
            }
            const int W = overrideResolution ? resX : record.res_x;
            const int H = overrideResolution ? resY : record.res_y;
            if (W < 1 || H < 1) {
                ok = ExportFile::notWritten(path);
                continue;
            }
            std::vector<Avec2<double>> values;
            if (fastInterpolation) {
                std::vector<Avec2<double>> coarse;
                // Both ways cover the range between the corner pixel centres, so the fast image
                // lines up with the exact one and differs only by the interpolation between mesh
                // points.
                WarpingGenerator::generateUVWarpingCutted(columns, rows, centre, md.angle, size,
                    md.projToImage.get(), coarse, lowCorner(W, H), highCorner(W, H));
                resample(coarse, columns, rows, values, W, H);
            } else {
                WarpingGenerator::generateUVWarpingCutted(W, H, centre, md.angle, size, md.projToImage.get(),
                    values, lowCorner(W, H), highCorner(W, H));
            }
            if (!writeWarpingPNG(path, values, W, H))
                ok = ExportFile::notWritten(path);
            // The image is the whole output of this type; the rest of the loop body writes the
            // tables.
            continue;
        }
        const QString path = ExportFile::path(folder, QStringLiteral("warpmap_%1.csv"), record.num);
        std::vector<Avec2<double>> first, second;
        if (warpType == 1) {
            if (!md.projToImage) {
                ok = missingWarp(record.num, path);
                continue;
            }
            WarpingGenerator::generateUVWarpingCutted(columns, rows, centre, md.angle, size,
                md.projToImage.get(), first, second, Avec2<double>(0, 0), Avec2<double>(1, 1));
            if (!writeWarpingCSV(path, first, second, columns, rows))
                ok = ExportFile::notWritten(path);
        } else {
            // The table of the inverse needs the opposite function, so a projector may lack one
            // table and still have the other.
            if (!md.imageToProj) {
                ok = missingWarp(record.num, path);
                continue;
            }
            // first: the projector positions, second: the rectangle grid.
            WarpingGenerator::generateVertexWarpingCutted(columns, rows, centre, md.angle, size,
                md.imageToProj.get(), first, second, Avec2<double>(1, 1));
            if (!writeWarpingCSV(path, first, second, columns, rows))
                ok = ExportFile::notWritten(path);
        }
    }
    return ok;
}

bool GenericExporter::exportMappingMeshes(SorelProject& project, const QString& folder,
    amath::Avec3<double> r0, amath::Avec3<double> r1, amath::Avec3<double> r2, bool flipV, double scale,
    bool normals)
{
    bool ok = true;
    for (size_t j = 0; j < project.mappings.size(); ++j) {
        Mapping* mapping = project.mappings[j];
        // The file number is the index in the list, so an empty slot leaves a gap: with slot 1
        // empty, the files are mapping_0.obj and mapping_2.obj.
        if (!mapping)
            continue;
        // The mesh is a local value, so the changes below do not reach the mapping.
        math::CMesh mesh = mapping->getAsMesh(1.0, 100.0, 511, false);
        const Eigen::Matrix4d m = mapping->transform.getMatrix();
        for (auto& v : mesh.coords) {
            // The fourth component of 1 lets the matrix's translation take effect on the points.
            const Eigen::Vector4d w = m * Eigen::Vector4d(v.x, v.y, v.z, 1.0);
            v = amath::Avec3<double>(w.x(), w.y(), w.z());
        }
        if (normals) {
            // The upper left 3 x 3 part leaves the translation out: moving an object must not
            // change the direction of its normals.
            const Eigen::Matrix3d linear = m.topLeftCorner<3, 3>();
            for (auto& n : mesh.normals) {
                const Eigen::Vector3d w = linear * Eigen::Vector3d(n.x, n.y, n.z);
                n = amath::Avec3<double>(w.x(), w.y(), w.z());
            }
        }
        // Texture coordinates are treated as points with z = 0, so the third column drops out and
        // the fourth adds the shift. A factor of 2 and a shift of 0.1 take u = 0.3 to 0.7.
        const Eigen::Matrix4d t = mapping->uvTransform.getMatrix();
        for (auto& uv : mesh.uvs)
            uv = Avec2<double>(
                t(0, 0) * uv.x + t(0, 1) * uv.y + t(0, 3), t(1, 0) * uv.x + t(1, 1) * uv.y + t(1, 3));
        const QString path = ExportFile::path(folder, QStringLiteral("mapping_%1.obj"), int(j));
        // The two overloads differ in their lists: the one with normals expects them before the
        // texture coordinates. Only v can be flipped from here.
        const bool written = normals ? GenericAdvanced3dExporter::writeShapeOBJ(path, mesh.coords,
                                 mesh.normals, mesh.uvs, mesh.indices, r0, r1, r2, scale, false, flipV)
                                     : GenericAdvanced3dExporter::writeShapeOBJ(path, mesh.coords, mesh.uvs,
                                         mesh.indices, r0, r1, r2, scale, false, flipV);
        if (!written)
            ok = ExportFile::notWritten(path);
    }
    return ok;
}

bool GenericExporter::blendMask(SorelProject& project, int mode, int shadingWarpType, int projector,
    int width, int height, int flags, cv::Mat& mask)
{
    // Kind 2 selects the cut rectangle and kind 3 the source region; any other kind gives the
    // projector's own view.
    if (mode == Mode2D) {
        if (shadingWarpType == 2)
            mask = ShadingGeneratorCV::generateBlendingCut2d(project, projector, width, height, flags);
        else if (shadingWarpType == 3)
            mask = ShadingGeneratorCV::generateBlendingSource2d(project, projector, width, height, flags);
        else
            mask = ShadingGeneratorCV::generateBlendingProjector2d(project, projector, width, height, flags);
        return true;
    }
    // Kind 2 is the camera's view. Kind 3 exists in 2D only and gets the projector's view here, as
    // in the projection mapping branch below.
    if (mode == Mode3D) {
        if (shadingWarpType == 2)
            mask = ShadingGeneratorCV::generateBlendingCamera3d(project, projector, width, height, flags);
        else
            mask = ShadingGeneratorCV::generateBlendingProjector3d(
                project, projector, width, height, flags, false);
        return true;
    }
    if (mode == ModeProjectionMapping || mode == ModeReserved) {
        if (shadingWarpType == 2)
            mask = ShadingGeneratorCV::generateBlendingCameraPM(project, projector, width, height, flags);
        else
            mask = ShadingGeneratorCV::generateBlendingProjectorPM(project, projector, width, height, flags);
        return true;
    }
    // The mask is left untouched, so on false the caller must not save it.
    return noGenerator(mode, shadingWarpType, projector);
}

bool GenericExporter::blackLevelMask(
    SorelProject& project, int mode, int projector, int width, int height, cv::Mat& mask)
{
    // Only projection mapping has a generator of its own; the other modes share one, so the result
    // is always true.
    if (mode == ModeProjectionMapping)
        mask = ShadingGeneratorCV::generateBlackLevelAdjustProjectorPM(
            project, projector, true, width, height, true);
    else
        mask = ShadingGeneratorCV::generateBlackLevelAdjustProjector(
            project, projector, true, width, height, true);
    return true;
}

// A negative kind stands for the black level in the text; 0 and above are named as blend kinds.
// The false result lets callers end with this call.
bool GenericExporter::noGenerator(int mode, int kind, int projector)
{
    qCWarning(lcExporters).noquote() << QStringLiteral(
        "No %1 generator for mapping mode %2; projector %3 skipped")
                                            .arg(kind < 0 ? QStringLiteral("black-level")
                                                          : QStringLiteral("blend (kind %1)").arg(kind))
                                            .arg(mode)
                                            .arg(projector);
    return false;
}
