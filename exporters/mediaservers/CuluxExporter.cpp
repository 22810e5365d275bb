#include "exporters/mediaservers/CuluxExporter.h"

#include "core/project/qtXmlSettings.h"

CuluxExporter::CuluxExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
{
}

CuluxExporter::~CuluxExporter() = default;

void CuluxExporter::readFromXML(qtXmlSettings&) { }

void CuluxExporter::writeToXML(qtXmlSettings&) { }

QWidget* CuluxExporter::getControlWidget()
{
    return refusalLabel(tr("Not built yet"));
}

bool CuluxExporter::run(SorelProject*)
{
    return false;
}
