/*
 * Turns the 2D calibration of all projectors into one text mesh for the whole desktop plus an
 * alpha mask per projector. run() checks the mode and the column count, then lets writeMesh()
 * build the mesh and ShadingGeneratorCV write the masks. Each of the two can be switched off. A
 * failure in one is logged and makes the result false, but the other still runs. The settings
 * behind this are read from and written to the project XML and edited through ScalableEditor.
 */
#include "exporters/mediaservers/ScalableExporter.h"

#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/MappingData.h"
#include "core/project/Helpers.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/ExportFile.h"
#include "exporters/mediaservers/widgets/ScalableEditor.h"

#include <QDir>

#include <vector>

namespace {

using amath::Avec2;

const char* const kMeshName = "ScalableDataOrthographic.ol";

QByteArray number(double value)
{
    return QByteArray::fromStdString(formatGeneral(value));
}

// Logs and returns false, so that a caller can report a failure and clear its result in one
// expression, as in ok = warned(...).
bool warned(const QString& text)
{
    qCWarning(lcExporters).noquote() << text;
    return false;
}

} // namespace

ScalableExporter::ScalableExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
{
}

ScalableExporter::~ScalableExporter() = default;

void ScalableExporter::setExportPath(QString value)
{
    change(exportPath, value);
}

// The value is not checked here; run() tests the range before the count is used as a divisor.
void ScalableExporter::setColumns(int value)
{
    change(columns, value);
}

void ScalableExporter::setRows(int value)
{
    change(rows, value);
}

void ScalableExporter::setWarping(bool value)
{
    change(warping, value);
}

void ScalableExporter::setShading(bool value)
{
    change(shading, value);
}

void ScalableExporter::readFromXML(qtXmlSettings& settings)
{
    const QString owner = QStringLiteral("Scalable Desktop exporter");
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    columns = settings.getBoundedValue(QStringLiteral("columns"), 1, 1, kMaximumCells, lcExporters, owner);
    rows = settings.getValue(QStringLiteral("rows"), 1);
    // The switches are stored as integers; a missing key counts as 1, that is, switched on.
    warping = settings.getValue(QStringLiteral("warping"), 1) != 0;
    shading = settings.getValue(QStringLiteral("shading"), 1) != 0;
}

void ScalableExporter::writeToXML(qtXmlSettings& settings)
{
    settings.writeTag(QStringLiteral("exportPath"), exportPath);
    settings.writeTag(QStringLiteral("columns"), QString::number(columns));
    settings.writeTag(QStringLiteral("rows"), QString::number(rows));
    settings.writeTag(QStringLiteral("warping"), warping ? QStringLiteral("1") : QStringLiteral("0"));
    settings.writeTag(QStringLiteral("shading"), shading ? QStringLiteral("1") : QStringLiteral("0"));
}

QWidget* ScalableExporter::getControlWidget()
{
    if (mode != Mode2D)
        return refusalLabel(tr("3D mode not supported."));
    return new ScalableEditor(this, nullptr);
}

// Vertices and faces are collected in separate buffers because the file states both counts in its
// header, ahead of the data. The result turns false for a projector left out, but the mesh of the
// others is still written.
bool ScalableExporter::writeMesh(SorelProject& p)
{
    bool ok = true;
    QByteArray vertices, faces;
    long vertexCount = 0, faceCount = 0;
    const int count = int(p.projectors.size());
    for (int i = 0; i < count; ++i) {
        const ProjectorData record = p.getProjectorDataAt(i);
        // Mapping data is looked up by projector number, while the place on the desktop follows
        // the list index i.
        const MappingData data = p.getMappingData(record.num);
        const int mw = data.gridColumns, mh = data.gridRows;
        if (!data.projToImage || mw < 2 || mh < 2) {
            ok = warned(QStringLiteral("Scalable Desktop: projector %1 has no warp function or a mesh under "
                                       "2 x 2; it is left out of %2.")
                            .arg(record.num)
                            .arg(QLatin1String(kMeshName)));
            // The skipped projector's cell stays empty: col and row come from i, so the projectors
            // after it keep their places.
            continue;
        }
        // The mapping data's samples are the basic warp grid, row by row.
        const std::vector<Avec2<double>>& grid = data.positions;
        const std::vector<Avec2<double>>& texture = data.images;
        // Cells fill row by row: with 3 columns, i = 4 lands in column 1, row 1.
        const int col = i % columns, row = i / columns;
        // Face indices count through the whole file, so each projector's faces start from the
        // number of vertices written before it.
        const long base = vertexCount;
        for (size_t k = 0; k < grid.size() && k < texture.size(); ++k) {
            // Positions are moved to the projector's cell and scaled to pixels: x = 0.5 in column
            // 1 at 1920 pixels gives 2880. The vertical texture coordinate is flipped, so 0.25 is
            // written as 0.75.
            vertices += number((grid[k].x + col) * record.res_x) + ' '
                + number((grid[k].y + row) * record.res_y) + " 255 " + number(texture[k].x) + ' '
                + number(1.0 - texture[k].y) + '\n';
            ++vertexCount;
        }
        auto face = [&](long x, long y, long z) {
            faces += "[ " + QByteArray::number(qlonglong(x)) + ' ' + QByteArray::number(qlonglong(y)) + ' '
                + QByteArray::number(qlonglong(z)) + " ]\n";
            ++faceCount;
        };
        // Each grid cell becomes two triangles sharing the diagonal from a to a + mw + 1. With mw
        // = 3 and base = 0, the first cell gives (0, 3, 4) and (0, 4, 1). The indices count on the
        // samples being mw per row and mh rows.
        for (int r = 0; r < mh - 1; ++r)
            for (int c = 0; c < mw - 1; ++c) {
                const long a = base + long(r) * mw + c;
                face(a, a + mw, a + mw + 1);
                face(a, a + mw + 1, a + 1);
            }
    }

    const ProjectorData first = p.getProjectorDataAt(0);
    QByteArray out;
    out += "OPENMESH Version 1.1\n";
    out += "VERTICES " + QByteArray::number(qlonglong(vertexCount)) + '\n';
    out += "FACES " + QByteArray::number(qlonglong(faceCount)) + '\n';
    out += "MAPPING NORMALIZED\nSAMPLING LINEAR\nPROJECTION ORTHOGRAPHIC\n"
           "ORTHO_LEFT 0\nORTHO_RIGHT 1\nORTHO_TOP 1\nORTHO_BOTTOM 0\n"
           "PERSPECTIVE_XOFFSET -7777\nPERSPECTIVE_YOFFSET -7777\nPERSPECTIVE_ZOFFSET -7777\n"
           // The roll differs from the other angles in the files the runtime ships with.
           "PERSPECTIVE_ROLL -63745.6\nPERSPECTIVE_PITCH -63655.6\nPERSPECTIVE_YAW -63655.6\n"
           "PERSPECTIVE_LEFT -63655.6\nPERSPECTIVE_RIGHT -63655.6\nPERSPECTIVE_TOP -63655.6\n"
           "PERSPECTIVE_BOTTOM -63655.6\n";
    // The native size takes the first projector's resolution for every cell: 3 columns of 1920
    // pixels give 5760.
    out += "NATIVEXRES " + QByteArray::number(qlonglong(columns) * first.res_x) + '\n';
    out += "NATIVEYRES " + QByteArray::number(qlonglong(rows) * first.res_y) + '\n';
    out += vertices;
    out += faces;
    out += "SUBVERSION 3\nGAMMA -1000\nDO_NO_WARP 0\nUSE_SPHERE_SAMPLE_COORDINATE_SYSTEM 1\n"
           "FRUSTUM_EULER_ANGLES 0\nFRUSTUM_EULER_YAW 0\nFRUSTUM_EULER_PITCH 0\nFRUSTUM_EULER_ROLL 0\n";
    const QString path = QDir(exportPath).filePath(QLatin1String(kMeshName));
    if (!ExportFile::write(path, out, "Failed to open file for writing."))
        ok = warned(QStringLiteral("Scalable Desktop: could not write %1").arg(path));
    return ok;
}

bool ScalableExporter::run(SorelProject* project_)
{
    if (mode != Mode2D || !project_)
        return false;
    // writeMesh() divides by columns, so a zero must be stopped here, before anything is written.
    if (columns < 1 || columns > kMaximumCells)
        return warned(QStringLiteral("Scalable Desktop: %1 columns lie outside 1 to %2; nothing written.")
                          .arg(columns)
                          .arg(kMaximumCells));
    bool ok = true;
    if (warping)
        ok = writeMesh(*project_);
    // The generator is called only when shading is on, and ok is only ever cleared here, so an
    // earlier mesh failure is kept. With both switches off, the result is true and nothing is
    // written.
    if (shading
        && !ShadingGeneratorCV::exportBlendingProjector2d(
            *project_, exportPath, 0, 0xFFFF, QStringLiteral("ProjectorAlphaMask-blend%1")))
        ok = warned(
            QStringLiteral("Scalable Desktop: not every alpha mask was written into %1").arg(exportPath));
    return ok;
}
