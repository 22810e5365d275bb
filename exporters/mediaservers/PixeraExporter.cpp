/*
 * Writes nothing by itself: run() hands the mapping meshes to GenericExporter and the projector
 * data to a temporary MPCDIExporter, then joins both results. The export path is the one setting
 * kept in the project, and it steers both writers.
 */
#include "exporters/mediaservers/PixeraExporter.h"

#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/GenericExporter.h"
#include "exporters/general/MPCDIExporter.h"
#include "exporters/mediaservers/widgets/PixeraEditor.h"

#include <QFileInfo>

PixeraExporter::PixeraExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
{
}

PixeraExporter::~PixeraExporter() = default;

void PixeraExporter::setExportPath(QString newValue)
{
    change(exportPath, newValue);
}

void PixeraExporter::readFromXML(qtXmlSettings& settings)
{
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
}

void PixeraExporter::writeToXML(qtXmlSettings& settings)
{
    settings.writeTag(QStringLiteral("exportPath"), exportPath);
}

QWidget* PixeraExporter::getControlWidget()
{
    if (mode == Mode3D)
        return refusalLabel(tr("3D mode not supported."));
    return new PixeraEditor(this, nullptr, mode);
}

bool PixeraExporter::run(SorelProject* project_)
{
    if (!project_)
        return false;
    bool ok = true;
    if (mode == ModeProjectionMapping) {
        // Tested in projection mapping alone, since the mesh folder is derived from the path; in
        // other modes an empty path goes on to MPCDIExporter.
        if (exportPath.isEmpty()) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Pixera: no export path, so no folder for the meshes; nothing written.");
            return false;
        }
        // Pixera's axes: x right, y up, z towards the viewer, in metres.
        ok = GenericExporter::exportMappingMeshes(*project_, QFileInfo(exportPath).absolutePath(),
            { 1, 0, 0 }, { 0, 0, 1 }, { 0, -1, 0 }, true, 0.001);
    }
    // A parentless stack object that ends with this call; path, version and level must be set
    // before its run().
    MPCDIExporter mpcdi(nullptr, project_, mode);
    mpcdi.setExportPath(exportPath);
    mpcdi.setVersion(1);
    mpcdi.setLevel(3);
    // run() stands left of the && so that a failed mesh cannot short-circuit it.
    return mpcdi.run(project_) && ok;
}
