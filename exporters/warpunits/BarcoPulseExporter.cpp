#include "exporters/warpunits/BarcoPulseExporter.h"

#include "core/project/Helpers.h"
#include "core/project/SorelProject.h"

BarcoPulseExporter::BarcoPulseExporter(QObject* parent, SorelProject* project, int mode)
    : Exporter(parent, project, mode)
{
    exportPath
        = project ? joinPath(project->projectFolder, QStringLiteral("export")) : QStringLiteral("export");
    if (project)
        connect(
            project, &SorelProjectBase::databaseChanged, this, &BarcoPulseExporter::onProjectorCountChanged);
    onProjectorCountChanged();
}

BarcoPulseExporter::~BarcoPulseExporter() = default;

void BarcoPulseExporter::setExportPath(const QString& v)
{
    change(exportPath, v);
}
void BarcoPulseExporter::setUploadSuffix(const QString& v)
{
    change(uploadSuffix, v);
}
void BarcoPulseExporter::setPulseVersion(int v)
{
    change(pulseVersion, v);
}
void BarcoPulseExporter::setLetterboxingEnabled(bool v)
{
    change(letterboxing, v);
}
void BarcoPulseExporter::setWarpingEnabled(bool v)
{
    change(warping, v);
}
void BarcoPulseExporter::setShadingEnabled(bool v)
{
    change(shading, v);
}
void BarcoPulseExporter::setBlendingEnabled(bool v)
{
    change(blending, v);
}
void BarcoPulseExporter::setClippingEnabled(bool v)
{
    change(clipping, v);
}
void BarcoPulseExporter::setUniformityEnabled(bool v)
{
    change(uniformity, v);
}
void BarcoPulseExporter::setBLAEnabled(bool v)
{
    change(bla, v);
}
void BarcoPulseExporter::setDirectUploadEnabled(bool v)
{
    change(directUpload, v);
}

void BarcoPulseExporter::onProjectorCountChanged()
{
    const size_t n = project ? project->projectors.size() : 0;
    if (warpUnitInfos.size() == n)
        return;
    while (warpUnitInfos.size() > n)
        warpUnitInfos.pop_back();
    while (warpUnitInfos.size() < n) {
        const ProjectorData projector = project->getProjectorDataAt(int(warpUnitInfos.size()));
        WUInfo entry;
        entry.num = projector.num;
        if (projector.type == "barco_pulse")
            entry.ip = QString::fromStdString(projector.ip);
        warpUnitInfos.push_back(entry);
    }
    emit settingsChanged();
}
