#include "exporters/mediaservers/WingsExporter.h"

#include "core/project/qtXmlSettings.h"

WingsExporter::WingsExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
{
}

WingsExporter::~WingsExporter() = default;

void WingsExporter::readFromXML(qtXmlSettings&) { }

void WingsExporter::writeToXML(qtXmlSettings&) { }

QWidget* WingsExporter::getControlWidget()
{
    return refusalLabel(tr("Not built yet"));
}

bool WingsExporter::run(SorelProject*)
{
    return false;
}
