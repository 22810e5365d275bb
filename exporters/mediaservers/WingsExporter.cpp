/*
 * Writes a warp grid, a cutting rectangle and, if switched on, a blend and a black-level mask for
 * each projector in 2D mode. run() walks over a copy of the projector list, fetches the mapping
 * data of each one and passes it to the shared CSV writers and mask generators. File names come
 * from projector names, so a table of names already taken detects projectors that share files.
 * Failures are gathered in one flag while the loop goes on, so a single bad file costs only
 * itself.
 */
#include "exporters/mediaservers/WingsExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ExportFileName.h"
#include "exporters/general/ExportFile.h"
#include "exporters/general/GenericExporter.h"
#include "exporters/mediaservers/widgets/WingsEditor.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

using amath::Avec2;

// saveBlendImage takes folder and base name apart; the path is already checked to lie in the folder.
bool saveMask(const cv::Mat& mask, const QString& path)
{
    // Chopping four characters turns "blending_Left.png" into "blending_Left", so the path must
    // end in an extension of exactly that length, dot included.
    const QFileInfo info(path);
    return ShadingGeneratorCV::saveBlendImage(mask, info.path(), info.fileName().chopped(4), 1);
}

} // namespace

WingsExporter::WingsExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
{
    if (project_)
        exportPath = QDir(project_->projectFolder).filePath(QStringLiteral("export"));
}

WingsExporter::~WingsExporter() = default;

void WingsExporter::setExportPath(QString value)
{
    change(exportPath, value);
}

void WingsExporter::setBlending(bool value)
{
    change(blending, value);
}

void WingsExporter::setBlackLevelAdjust(bool value)
{
    change(blackLevelAdjust, value);
}

void WingsExporter::readFromXML(qtXmlSettings& settings)
{
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    // A missing tag leaves both masks on, and any non-zero number counts as on.
    blending = settings.getValue(QStringLiteral("blending"), 1) != 0;
    blackLevelAdjust = settings.getValue(QStringLiteral("blackLevelAdjust"), 1) != 0;
}

void WingsExporter::writeToXML(qtXmlSettings& settings)
{
    settings.writeTag(QStringLiteral("exportPath"), exportPath);
    settings.writeTag(QStringLiteral("blending"), blending ? QStringLiteral("1") : QStringLiteral("0"));
    settings.writeTag(
        QStringLiteral("blackLevelAdjust"), blackLevelAdjust ? QStringLiteral("1") : QStringLiteral("0"));
}

QWidget* WingsExporter::getControlWidget()
{
    // run() refuses the same modes, so the editor is offered only where an export can start.
    if (mode != Mode2D)
        return refusalLabel(tr("3D mode not supported."));
    return new WingsEditor(this, nullptr);
}

bool WingsExporter::run(SorelProject* project_)
{
    if (mode != Mode2D || !project_)
        return false;
    SorelProject& p = *project_;
    const QString folder = exportPath;
    const BlendGenerators& generators = BlendGenerators::current();
    // Copied because the calls below receive the project as non-const; the loop then does not
    // depend on the project's own list staying unchanged.
    const std::vector<ProjectorData> records = p.projectors;
    // Which projector took a file name first in this run: names that differ only in characters a
    // file name cannot hold ("A/B", "A_B") share their files too.
    QHash<QString, int> owners;
    bool ok = true;
    for (const ProjectorData& record : records) {
        const QString name = QString::fromStdString(record.name);
        const QString fileName = ExportFileName::sanitised(name);
        // The first projector to take a name stays its owner. If 0, 1 and 2 share one, the
        // warnings pair 0 with 1 and then 0 with 2. A clash only warns and leaves the result
        // alone.
        const auto owner = owners.constFind(fileName);
        if (owner != owners.constEnd())
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Projectors %1 and %2 are both named \"%3\" in their file names; the "
                                  "files of %2 replace those of %1.")
                       .arg(*owner)
                       .arg(record.num)
                       .arg(fileName);
        else
            owners.insert(fileName, record.num);

        const MappingData data = p.getMappingData(record.num);
        const int columns = data.gridColumns, rows = data.gridRows;
        // Tested before the function pointer is used. The continue skips the cutting file and both
        // masks as well, not just the warp map.
        if (!data.projToImage || columns < 1 || rows < 1) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Projector %1 (\"%2\") has no warp function or grid; its files are "
                                  "not written.")
                       .arg(record.num)
                       .arg(name);
            ok = false;
            continue;
        }

        const QString warpPath
            = ExportFileName::pathIn(folder, QStringLiteral("warpmap_") + name, QStringLiteral(".csv"));
        // An empty path means there is no usable file name in the folder; it counts as a failure,
        // and the next file is still tried.
        if (warpPath.isEmpty()) {
            ok = false;
        } else {
            std::vector<Avec2<double>> grid, mapped;
            // Here the function runs from projector to image: grid receives the regular points
            // over the unit square and mapped the image position of each. The CSV writer needs
            // both lists with the same columns and rows.
            WarpingGenerator::generateUVWarpingCutted(columns, rows,
                Avec2<double>(data.centreX, data.centreY), data.angle, Avec2<double>(data.width, data.height),
                data.projToImage.get(), grid, mapped, Avec2<double>(0, 0), Avec2<double>(1, 1));
            if (!GenericExporter::writeWarpingCSV(warpPath, grid, mapped, columns, rows))
                ok = ExportFile::notWritten(warpPath);
        }

        const QString cutPath
            = ExportFileName::pathIn(folder, QStringLiteral("cutting_") + name, QStringLiteral(".csv"));
        if (cutPath.isEmpty()) {
            ok = false;
        } else if (!GenericExporter::writeCuttingCSV(cutPath, Avec2<double>(data.centreX, data.centreY),
                       data.angle, Avec2<double>(data.width, data.height), data.corners)) {
            ok = ExportFile::notWritten(cutPath);
        }

        // The mask has one pixel per projector pixel. The &= evaluates its right side even when ok
        // is already false, so an earlier failure does not keep later masks from being saved; &&
        // would.
        if (blending) {
            const QString path
                = ExportFileName::pathIn(folder, QStringLiteral("blending_") + name, QStringLiteral(".png"));
            if (path.isEmpty())
                ok = false;
            else
                ok &= saveMask(
                    generators.projector2d(p, record.num, record.res_x, record.res_y, 0xFFFF), path);
        }
        if (blackLevelAdjust) {
            const QString path = ExportFileName::pathIn(
                folder, QStringLiteral("blackLevelAdjust_") + name, QStringLiteral(".png"));
            if (path.isEmpty())
                ok = false;
            else
                ok &= saveMask(
                    generators.blackLevel(p, record.num, true, record.res_x, record.res_y, true), path);
        }
    }
    return ok;
}
