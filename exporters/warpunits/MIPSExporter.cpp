/*
 * Writes a warp command file and a shading file for each projector into numbered folders below the
 * export path, and optionally sends them to the projector's unit. The run makes two passes over
 * the projectors: the first samples the warp into a grid and builds the command file, the second
 * renders the blend and black-level images into the cct file. Both passes take the output size and
 * the upload target from the unit table, whose index is the projector number. That index is the
 * only link between a unit and its projector, so rows must never be reordered or compacted.
 */
#include "exporters/warpunits/MIPSExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/Helpers.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/warpunits/UnitTable.h"
#include "exporters/warpunits/WarpUnitFile.h"
#include "exporters/warpunits/widgets/MIPSEditor.h"

#include <QDir>
#include <QImage>

#include <algorithm>

using amath::Avec2;

namespace {

// Upper limit for both grid directions: a mesh of 50 x 20 is sampled as 32 x 20, while smaller
// meshes keep their size.
constexpr int kMaxGrid = 32;
// The command file and the installation document refer to the shading file by this name, and run
// saves it under the same one, so the three uses have to stay in step.
const char* const kCctName = "shading.cct";

void warnProjector(int number, const QString& what)
{
    qCWarning(lcExporters).noquote()
        << QStringLiteral("projectiondesign WB, projector %1: %2").arg(number).arg(what);
}

// A warp function to sample and a grid of at least 2 x 2; otherwise one warning.
bool samplable(int number, const math::Interpolation* function, int cols, int rows)
{
    // The function is tested first, so a projector lacking both a function and a usable mesh gets
    // a single warning. The callers pass sizes already cut to kMaxGrid, which leaves zero and
    // negative sizes for the check below.
    if (!function) {
        warnProjector(number, QStringLiteral("no warp function; its warp files are left out."));
        return false;
    }
    if (cols < 2 || rows < 2) {
        warnProjector(number,
            QStringLiteral("a mesh of %1 x %2 cannot be sampled; its warp files are left out.")
                .arg(cols)
                .arg(rows));
        return false;
    }
    return true;
}

// The folder below the export path, made when missing; empty when it cannot be made.
QString enter(const QString& exportPath, int number, const char* leaf)
{
    // Number 3 with the leaf "cct" gives WB_3/cct below the export path.
    const QString path
        = QDir(exportPath).filePath(QStringLiteral("WB_%1/%2").arg(number).arg(QLatin1String(leaf)));
    // mkpath creates the missing parents too, so the WB folder needs no step of its own. Callers
    // must test for the empty result before building a file name from it.
    if (!QDir(path).exists() && !QDir().mkpath(path)) {
        qCWarning(lcExporters).noquote() << QStringLiteral("Could not enter the folder %1.").arg(path);
        return QString();
    }
    return path;
}

} // namespace

MIPSExporter::MIPSExporter(int numericId_, QObject* parent, SorelProject* project, int mode)
    : Exporter(parent, project, mode)
    , numericId(numericId_)
{
    // Without a project there is no folder to join, so the path stays relative. This is only a
    // starting value: readFromXML overwrites it, with an empty path if the key is missing, and run
    // then refuses to export.
    exportPath
        = project ? joinPath(project->projectFolder, QStringLiteral("export")) : QStringLiteral("export");
    if (project)
        connect(project, &SorelProjectBase::databaseChanged, this, &MIPSExporter::onProjectorCountChanged);
    onProjectorCountChanged();
}

MIPSExporter::~MIPSExporter() = default;

void MIPSExporter::setExportPath(QString v)
{
    change(exportPath, v);
}
void MIPSExporter::enableWarping(bool v)
{
    change(warping, v);
}
void MIPSExporter::enableShading(bool v)
{
    change(shading, v);
}
void MIPSExporter::enableBLA(bool v)
{
    change(bla, v);
}
void MIPSExporter::enableDirectUpload(bool v)
{
    change(directUpload, v);
}
void MIPSExporter::enableAutoAccept(bool v)
{
    change(autoAccept, v);
}

void MIPSExporter::onProjectorCountChanged()
{
    // Entry n is projector n's unit, so the table reaches the largest number even where numbers are
    // missing; a count-sized table would leave the highest projectors without a unit.
    size_t n = 0;
    // Numbers 0, 1 and 4 give n = 5, with entries 2 and 3 unused. A negative number is raised to
    // -1 and so adds 0; converted to size_t directly it would become a huge table size.
    if (project)
        for (const ProjectorData& record : project->projectors)
            n = std::max(n, size_t(std::max(record.num, -1) + 1));
    if (warpUnitInfos.size() == n)
        return;
    // Resizing keeps the settings of the entries that remain and gives new ones their initial
    // values. Entries beyond the new size are lost, even if the projector returns later.
    warpUnitInfos.resize(n);
    emit settingsChanged();
}

const MIPSExporter::WUInfo* MIPSExporter::unit(int number) const
{
    // Null for a negative number or one beyond the table, which can happen after loading fewer
    // rows than there are projectors; callers must check. The pointer leads into the vector, so it
    // must not be kept across a resize or reload.
    return number >= 0 && size_t(number) < warpUnitInfos.size() ? &warpUnitInfos[size_t(number)] : nullptr;
}

void MIPSExporter::readFromXML(qtXmlSettings& settings)
{
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    warping = settings.getValue(QStringLiteral("warping"), 1) != 0;
    shading = settings.getValue(QStringLiteral("shading"), 1) != 0;
    bla = settings.getValue(QStringLiteral("bla"), 1) != 0;
    directUpload = settings.getValue(QStringLiteral("directUpload"), 0) != 0;
    autoAccept = settings.getValue(QStringLiteral("autoAccept"), 0) != 0;
    // Row order carries the meaning here: no projector number is stored, so the first row read
    // becomes the unit of projector 0, the second that of projector 1.
    warpUnitInfos.clear();
    const auto integer = [](const QDomElement& e, const char* name, const char* fallback) {
        return qtXmlSettings::parseInt(e.attribute(QLatin1String(name), QLatin1String(fallback)));
    };
    readRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), [&](int, const QDomElement& e) {
        WUInfo entry;
        entry.ip = e.attribute(QStringLiteral("ip"), QStringLiteral("192.168.0.0"));
        entry.upload = integer(e, "upload", "1") != 0;
        entry.res_x = integer(e, "res_x", "0");
        entry.res_y = integer(e, "res_y", "0");
        entry.override_export_resolution = integer(e, "override_export_resolution", "0") != 0;
        // This and the edges below are read through settings and not through e, so they depend on
        // the position settings has while the row is being read.
        entry.inputRectActive
            = settings.getAttribute(QStringLiteral("inputRect"), QStringLiteral("active"), 0) != 0;
        // If the element cannot be entered, the entry keeps the edges it was constructed with. The
        // fallbacks 0 to 1 in both directions describe the whole source.
        if (const auto inInputRect = settings.enter(QStringLiteral("inputRect"))) {
            entry.left = settings.getValue(QStringLiteral("left"), 0.0);
            entry.right = settings.getValue(QStringLiteral("right"), 1.0);
            entry.top = settings.getValue(QStringLiteral("top"), 0.0);
            entry.bottom = settings.getValue(QStringLiteral("bottom"), 1.0);
        }
        warpUnitInfos.push_back(entry);
    });
}

void MIPSExporter::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("exportPath"), exportPath);
    settings.setValue(QStringLiteral("warping"), int(warping));
    settings.setValue(QStringLiteral("shading"), int(shading));
    settings.setValue(QStringLiteral("bla"), int(bla));
    settings.setValue(QStringLiteral("directUpload"), int(directUpload));
    settings.setValue(QStringLiteral("autoAccept"), int(autoAccept));
    writeRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), warpUnitInfos,
        [&](QDomElement& wu, const WUInfo& entry) {
            wu.setAttribute(QStringLiteral("ip"), entry.ip);
            wu.setAttribute(QStringLiteral("upload"), QString::number(entry.upload ? 1 : 0));
            wu.setAttribute(QStringLiteral("res_x"), QString::number(entry.res_x));
            wu.setAttribute(QStringLiteral("res_y"), QString::number(entry.res_y));
            wu.setAttribute(QStringLiteral("override_export_resolution"),
                QString::number(entry.override_export_resolution ? 1 : 0));
            // The layout mirrors the reader: active is an attribute of inputRect, while the four
            // edges are child elements holding their value as text.
            QDomElement rect = settings.document.createElement(QStringLiteral("inputRect"));
            rect.setAttribute(QStringLiteral("active"), QString::number(entry.inputRectActive ? 1 : 0));
            const std::pair<const char*, double> edges[] = { { "left", entry.left }, { "right", entry.right },
                { "top", entry.top }, { "bottom", entry.bottom } };
            for (const auto& [name, value] : edges) {
                QDomElement edge = settings.document.createElement(QLatin1String(name));
                edge.appendChild(settings.document.createTextNode(qtXmlSettings::formatDouble(value)));
                rect.appendChild(edge);
            }
            wu.appendChild(rect);
        });
}

QWidget* MIPSExporter::getControlWidget()
{
    return new MIPSEditor(this, nullptr);
}

// Fills grid and warped with the sampled points and returns true, or returns false after a
// warning. On failure the two vectors are untouched, but cols and rows may already have been
// overwritten, so the caller must not use them.
bool MIPSExporter::sampleGrid(SorelProject* project_, int number, std::vector<Avec2<double>>& grid,
    std::vector<Avec2<double>>& warped, int& cols, int& rows) const
{
    std::vector<Avec2<double>> g, w;
    if (mode == Mode2D) {
        // The local copy of the mapping has to outlive the generator call, which works on the raw
        // pointer taken from its imageToProj.
        const MappingData mapping = project_->getMappingData(number);
        cols = std::min(mapping.gridColumns, kMaxGrid);
        rows = std::min(mapping.gridRows, kMaxGrid);
        if (!samplable(number, mapping.imageToProj.get(), cols, rows))
            return false;
        WarpingGenerator::generateVertexWarpingCutted(cols, rows,
            Avec2<double>(mapping.centreX, mapping.centreY), mapping.angle,
            Avec2<double>(mapping.width, mapping.height), mapping.imageToProj.get(), w, g,
            Avec2<double>(1, 1));
    } else {
        const ProjectorData record = project_->getProjectorDataByNum(number);
        cols = std::min(record.dim_x, kMaxGrid);
        rows = std::min(record.dim_y, kMaxGrid);
        const math::Interpolation* f = project_->getTransformationCamToProj(number);
        if (!samplable(number, f, cols, rows))
            return false;
        const WUInfo* entry = unit(number);
        bool cut = entry && entry->inputRectActive;
        // The cut divides by both differences, so a rectangle with equal edges is dropped here.
        // That is no failure: the projector is still sampled, over the whole source.
        if (cut && (entry->right == entry->left || entry->bottom == entry->top)) {
            warnProjector(number,
                QStringLiteral("the input rectangle has no width or height; the whole source is used."));
            cut = false;
        }
        if (cut) {
            // Places the whole source relative to the rectangle, so that the rectangle itself
            // becomes 0 to 1. With left 0.25 and right 0.75 the centre is (0.5 - 0.25) / 0.5 = 0.5
            // and the width 1 / 0.5 = 2, so the source runs from -0.5 to 1.5. With left 0 and
            // right 0.5 the centre moves to 1 and the source runs from 0 to 2.
            const double l = entry->left, r = entry->right, t = entry->top, b = entry->bottom;
            WarpingGenerator::generateVertexWarpingCutted(cols, rows,
                Avec2<double>((0.5 - l) / (r - l), (0.5 - t) / (b - t)), 0.0,
                Avec2<double>(1.0 / (r - l), 1.0 / (b - t)), f, w, g, Avec2<double>(1, 1));
        } else {
            // The two result vectors go in as g, w here but as w, g in the cut calls, so an
            // argument list cannot be carried over from one generator to the other.
            WarpingGenerator::generateUVWarpingBasic(
                cols, rows, 0, f, g, w, Avec2<double>(0, 0), Avec2<double>(1, 1));
        }
    }
    grid = std::move(g);
    warped = std::move(w);
    return true;
}

bool MIPSExporter::run(SorelProject* project_)
{
    if (exportPath.isEmpty()) {
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("MIPS settings incomplete"),
            tr("Please set export path and export again."));
        return false;
    }
    bool ok = true;
    // An override replaces width and height together, never one alone. Both passes use this
    // lambda, so the command file and the cct file of a projector agree on the size.
    const auto resolution = [&](const ProjectorData& record, int& width, int& height) {
        const WUInfo* entry = unit(record.num);
        const bool over = entry && entry->override_export_resolution;
        width = over ? entry->res_x : record.res_x;
        height = over ? entry->res_y : record.res_y;
    };
    // Gives the unit to send to, or null when direct upload is off, the projector has no table
    // entry or its own upload switch is off. The files are written in either case.
    const auto sendsTo = [&](int number) {
        const WUInfo* entry = unit(number);
        return directUpload && entry && entry->upload ? entry : nullptr;
    };

    if (warping) {
        // The loop walks a copy, so a change to the project's list during the calls in the body
        // cannot invalidate the iteration.
        for (const ProjectorData& record : std::vector<ProjectorData>(project_->projectors)) {
            const int n = record.num;
            const QString folder = enter(exportPath, n, "calibrate");
            // A folder that cannot be made ends the whole export, including the second pass; files
            // already written for earlier projectors stay.
            if (folder.isEmpty())
                return false;
            int width = 0, height = 0;
            resolution(record, width, height);
            std::vector<Avec2<double>> grid, warped;
            int cols = 0, rows = 0;
            // A projector that cannot be sampled loses only its warp files. The export goes on
            // with the next one, and the second pass still writes its cct file, but the final
            // result is false.
            if (!sampleGrid(project_, n, grid, warped, cols, rows)) {
                ok = false;
                continue;
            }
            const QString commandFile = QDir(folder).filePath(QStringLiteral("UnitConfig.xml"));
            ok &= WarpUnitFile::write(commandFile,
                mipsCommandFile(grid, warped, cols, rows, width, height, QLatin1String(kCctName)));
            if (const WUInfo* entry = sendsTo(n)) {
                const QByteArray installation = mipsInstallationDocument(
                    QString::fromStdString(project_->getProjectorDataByNum(n).name), n, width, height, cols,
                    rows, warped, QLatin1String(kCctName), autoAccept);
                // Keeps a copy of the sent document on disk as UnitConfig.xml_att.xml. Because &=
                // does not short-circuit, the sending below takes place even if this write failed;
                // it uses the document in memory.
                ok &= WarpUnitFile::write(commandFile + QStringLiteral("_att.xml"), installation);
                ok &= sendInstallation(installation, entry->ip, unitPort, installationWaits);
            }
        }
    }

    // This pass is not tied to a switch: with shading and black level both off, a cct file is
    // still written for each projector, with null in place of the two images.
    for (const ProjectorData& record : std::vector<ProjectorData>(project_->projectors)) {
        const int n = record.num;
        int width = 0, height = 0;
        resolution(record, width, height);
        // Declared outside the branches because writeCctFile receives their addresses after the
        // branches have ended.
        QImage blend, blackLevel;
        const BlendGenerators& generators = BlendGenerators::current();
        if (shading) {
            const cv::Mat mask = mode == Mode2D
                ? generators.projector2d(*project_, n, width, height, 0xffff)
                : generators.projector3d(*project_, n, width, height, 0xffff, false);
            blend = ShadingGeneratorCV::convertToQImage(mask, 0, true);
        }
        if (bla) {
            const cv::Mat mask = generators.blackLevel(*project_, n, true, width, height, true);
            blackLevel
                = ShadingGeneratorCV::convertToQImage(ShadingGeneratorCV::color2Gray_32f(mask), 0, false);
        }
        const QString folder = enter(exportPath, n, "cct");
        if (folder.isEmpty())
            return false;
        const QString path = QDir(folder).filePath(QLatin1String(kCctName));
        const bool written
            = writeCctFile(path, width, height, shading ? &blend : nullptr, bla ? &blackLevel : nullptr);
        ok &= written;
        // Unlike the installation document, the cct file is sent by its path, so it goes out only
        // when this run has written it; otherwise an older file left in the folder could be sent
        // instead.
        if (const WUInfo* entry = sendsTo(n); entry && written)
            ok &= sendCctFile(path, entry->ip, unitPort, cctWaits);
    }
    return ok;
}
