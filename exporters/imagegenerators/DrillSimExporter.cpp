/*
 * Writes a text description of the channel, an OBJ warp mesh and a blend image for the projectors
 * of a 3D project, then starts an optional script. run() drives it: it feeds the project's records
 * and views to the two static text builders, hands their texts to ExportFile and goes on after a
 * failed file, noting it in the result. The paths come from the setters or readFromXML, the export
 * format from readFromXML alone.
 */
#include "exporters/imagegenerators/DrillSimExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/ProjectorData.h"
#include "core/database/ViewData.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/ExportFile.h"
#include "exporters/general/GenericScriptExporter.h"
#include "exporters/imagegenerators/widgets/DrillSimEditor.h"

#include <QDir>
#include <QFileInfo>

namespace {

using amath::Avec2;

QByteArray f3(double value)
{
    return ExportFile::fixed(value, 3);
}

// Returns false in every case, so that a caller can log and record a failure in one statement, as
// in ok = warned(...).
bool warned(const QString& text)
{
    qCWarning(lcExporters).noquote() << text;
    return false;
}

} // namespace

DrillSimExporter::DrillSimExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
{
    if (project_)
        exportPath = QDir(project_->projectFolder).filePath(QStringLiteral("export"));
}

DrillSimExporter::~DrillSimExporter() = default;

void DrillSimExporter::setExportPath(QString newValue)
{
    change(exportPath, newValue);
}

void DrillSimExporter::setPostScriptPath(QString newValue)
{
    change(postScriptPath, newValue);
}

void DrillSimExporter::readFromXML(qtXmlSettings& settings)
{
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    postScriptPath = settings.getValue(QStringLiteral("post_script_path"), QString());
    exportFormat = settings.getValue(QStringLiteral("tempest_export_format"), 1);
}

void DrillSimExporter::writeToXML(qtXmlSettings& settings)
{
    settings.writeTag(QStringLiteral("exportPath"), exportPath);
    settings.writeTag(QStringLiteral("post_script_path"), postScriptPath);
    settings.writeTag(QStringLiteral("tempest_export_format"), QString::number(exportFormat));
}

QWidget* DrillSimExporter::getControlWidget()
{
    if (mode != Mode3D)
        return refusalLabel(tr("2D mode not supported."));
    return new DrillSimEditor(this, nullptr);
}

QByteArray DrillSimExporter::channelDescription(const ProjectorData& record, const ViewData& view, int format)
{
    QByteArray out;
    out += "channel_number 1\nfullscreen_mode 1\nchannel_id 1\n";
    out += "channel_dimension " + QByteArray::number(record.res_x) + ' ' + QByteArray::number(record.res_y);
    // At 1920 x 1080 a format of 1 gives "channel_dimension 1920 1080 0 0"; a format of 0 stops
    // after 1080.
    if (format >= 1)
        out += " 0 0";
    out += "\nchannel_num_windows 1\nwindow_id 1\n";
    // Left and bottom change sign, right and top do not: a left of 30 and a right of 25 are
    // written as -30.000 25.000.
    out += "window_frustum_mode 1 " + f3(-double(view.left)) + ' ' + f3(double(view.right)) + ' '
        + f3(-double(view.bottom)) + ' ' + f3(double(view.top)) + "  0.100\t10000.000\n";
    out += "window_position\t0.000\t1.000\t1.000\t0.000\n";
    // Only the position is divided by 1000, so an x of 2500 becomes 2.500; the angles are not
    // scaled.
    out += "window_skew " + f3(double(view.x) / 1000) + ' ' + f3(double(view.y) / 1000) + ' '
        + f3(double(view.z) / 1000) + ' ' + f3(-double(view.heading)) + ' ' + f3(double(view.pitch)) + ' '
        + f3(double(view.roll)) + '\n';
    return out;
}

// Both vectors must hold at least columns x rows points in row order, since they are indexed
// without a check. The v, vt and vn blocks have the same length and order, which lets a face
// corner use one index for all three.
QByteArray DrillSimExporter::warpMesh(
    const std::vector<Avec2<double>>& grid, const std::vector<Avec2<double>>& mapped, int columns, int rows)
{
    const size_t count = size_t(columns) * size_t(rows);
    QByteArray out = "g default\n";
    for (size_t k = 0; k < count; ++k)
        out += "v " + ExportFile::fixed(grid[k].x, 7) + ' ' + ExportFile::fixed(grid[k].y, 7)
            + " 0.0000000\n";
    out += '\n';
    for (size_t k = 0; k < count; ++k)
        out += "vt " + ExportFile::fixed(mapped[k].x, 6) + ' ' + ExportFile::fixed(mapped[k].y, 6) + '\n';
    out += '\n';
    for (size_t k = 0; k < count; ++k)
        out += "vn 0.0000000 0.0000000 1.0000000\n";
    out += '\n';
    auto corner = [](long index) {
        const QByteArray i = QByteArray::number(qlonglong(index));
        return i + '/' + i + '/' + i;
    };
    auto face
        = [&](long a, long b, long c) { out += "f " + corner(a) + ' ' + corner(b) + ' ' + corner(c) + '\n'; };
    for (int j = 0; j + 1 < rows; ++j)
        for (int i = 0; i + 1 < columns; ++i) {
            // OBJ counts vertices from 1, hence the + 1. In a mesh 3 columns wide, the cell j = 0,
            // i = 1 has a = 2, b = 3, c = 5, d = 6 and gives the triangles 2 3 5 and 3 6 5, which
            // share the edge b-c and have the same winding.
            const long a = long(j) * columns + i + 1, b = a + 1;
            const long c = long(j + 1) * columns + i + 1, d = c + 1;
            face(a, b, c);
            face(b, d, c);
        }
    return out;
}

bool DrillSimExporter::runPostScript()
{
    // Only the file the user chose, by its absolute path: a text that names no file is neither split
    // into a command nor looked up on the search path.
    const QFileInfo script(postScriptPath);
    if (!script.isFile())
        return warned(QStringLiteral("DrillSim: the post script \"%1\" is not a file; it was not started")
                          .arg(postScriptPath));
    // A relative path is resolved against the process's working directory, not the project folder.
    return GenericScriptExporter::runProgram(script.absoluteFilePath(), {}, postScriptPath);
}

bool DrillSimExporter::run(SorelProject* project_)
{
    if (mode != Mode3D || !project_)
        return false;
    SorelProject& p = *project_;
    // A copy, because p is handed on as a non-const object while the loops run over the records.
    const std::vector<ProjectorData> records = p.projectors;
    const QDir exportDir(exportPath);
    const QString media = exportDir.filePath(QStringLiteral("Media"));
    // One level only: a missing export folder is not made here.
    if (!QFileInfo(media).isDir() && !exportDir.mkdir(QStringLiteral("Media")))
        warned(QStringLiteral("DrillSim: the folder %1 could not be made").arg(media));
    // A Media folder that could not be made has only been warned about so far; ok turns false when
    // a write into it fails.
    bool ok = true;

    for (const ProjectorData& record : records) {
        const QString path = ExportFile::path(exportPath, QStringLiteral("frustum_%1.mss"), record.num);
        if (!ExportFile::write(path, channelDescription(record, p.getViewData(record.num), exportFormat),
                "Failed to open file for writing."))
            ok = warned(QStringLiteral("DrillSim: could not write %1").arg(path));
    }

    for (const ProjectorData& record : records) {
        const int n = record.num, columns = record.dim_x, rows = record.dim_y;
        const QString path = ExportFile::path(media, QStringLiteral("warpmap_%1.wrp"), n);
        const math::Interpolation* f = p.getTransformationProjToCam(n);
        // These checks refuse the mesh alone: the branch goes on to the blend image, while a mesh
        // that fails to be written skips it. A single column or row would give warpMesh no cell to
        // draw.
        if (!f || columns < 2 || rows < 2) {
            ok = warned(
                QStringLiteral("DrillSim: projector %1 has no warp function or a mesh under 2 x 2; %2 "
                               "not written")
                    .arg(n)
                    .arg(path));
        } else {
            std::vector<Avec2<double>> grid, mapped;
            WarpingGenerator::generateUVWarpingBasic(
                columns, rows, 0, f, grid, mapped, Avec2<double>(0, 0), Avec2<double>(1, 1));
            if (!ExportFile::write(
                    path, warpMesh(grid, mapped, columns, rows), "Failed to open file for writing.")) {
                ok = warned(QStringLiteral("DrillSim: could not write %1").arg(path));
                continue; // no blend image without its mesh
            }
        }
        // The mask has the projector's pixel resolution, res_x by res_y, not the mesh size dim_x
        // by dim_y used above.
        const cv::Mat mask
            = BlendGenerators::current().projector3d(p, n, record.res_x, record.res_y, 0xFFFF, false);
        if (!ShadingGeneratorCV::saveBlendImage(mask, media, QStringLiteral("blending_%1").arg(n), 0))
            ok = false; // the writer has warned
    }

    // Runs last, after the files have been dealt with, and also when ok is already false. An empty
    // path means no script and is no failure; without this test runPostScript would warn, as an
    // empty path names no file.
    if (!postScriptPath.isEmpty() && !runPostScript())
        ok = false;
    return ok;
}
