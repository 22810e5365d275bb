#include "exporters/warpunits/BarcoPulseExporter.h"

#include "core/project/Helpers.h"
#include "core/project/SorelProject.h"
#include "exporters/warpunits/UnitTable.h"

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
    if (followProjectorCount(warpUnitInfos, project, [](WUInfo& row, const ProjectorData& projector) {
            row.num = projector.num;
            if (projector.type == "barco_pulse")
                row.ip = QString::fromStdString(projector.ip);
        }))
        emit settingsChanged();
}
