#include "exporters/mediaservers/VentuzExporter.h"

#include "core/project/qtXmlSettings.h"

VentuzExporter::VentuzExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : ColladaExporter(numericId_, parent, project_, mode_)
{
}

VentuzExporter::~VentuzExporter() = default;

void VentuzExporter::readFromXML(qtXmlSettings& settings)
{
    ColladaExporter::readFromXML(settings);
}

void VentuzExporter::writeToXML(qtXmlSettings& settings)
{
    ColladaExporter::writeToXML(settings);
}

QWidget* VentuzExporter::getControlWidget()
{
    return refusalLabel(tr("Not built yet"));
}

bool VentuzExporter::run(SorelProject*)
{
    return false;
}
