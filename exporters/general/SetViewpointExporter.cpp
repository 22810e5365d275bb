#include "exporters/general/SetViewpointExporter.h"

#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/widgets/SetViewpointEditor.h"

SetViewpointExporter::SetViewpointExporter(QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
{
}

SetViewpointExporter::~SetViewpointExporter() = default;

QString SetViewpointExporter::getDisplayName() const
{
    return QStringLiteral("Set Viewpoint");
}

QString SetViewpointExporter::getTypeName() const
{
    return QStringLiteral("SetViewpoint");
}

int SetViewpointExporter::supportedMappingModes() const
{
    return Mode3D | ModeProjectionMapping;
}

void SetViewpointExporter::readFromXML(qtXmlSettings& settings)
{
    viewPoint = settings.getValue(QStringLiteral("viewPoint"), 0);
}

void SetViewpointExporter::writeToXML(qtXmlSettings& settings)
{
    settings.writeTag(QStringLiteral("viewPoint"), QString::number(viewPoint));
}

QWidget* SetViewpointExporter::getControlWidget()
{
    if (mode == Mode2D)
        return refusalLabel(tr("2D mode not supported."));
    return new SetViewpointEditor(this, nullptr);
}

bool SetViewpointExporter::run(SorelProject* project_)
{
    if (mode == Mode2D || !project_)
        return false;
    if (viewPoint < 0 || viewPoint == project_->viewPoint)
        return true;
    project_->viewPoint = viewPoint;
    project_->updateViewCache();
    project_->invalidateWarps();
    emit project_->settingsChanged();
    project_->setModified(true);
    return true;
}
