#include "exporters/mediaservers/VentuzVRSExporter.h"

#include "core/project/qtXmlSettings.h"

VentuzVRSExporter::VentuzVRSExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
{
}

VentuzVRSExporter::~VentuzVRSExporter() = default;

void VentuzVRSExporter::readFromXML(qtXmlSettings&) { }

void VentuzVRSExporter::writeToXML(qtXmlSettings&) { }

QWidget* VentuzVRSExporter::getControlWidget()
{
    return refusalLabel(tr("Not built yet"));
}

bool VentuzVRSExporter::run(SorelProject*)
{
    return false;
}
