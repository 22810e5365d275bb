#include "exporters/mediaservers/ColladaExporter.h"

#include "core/project/qtXmlSettings.h"

ColladaExporter::ColladaExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
{
}

ColladaExporter::~ColladaExporter() = default;

void ColladaExporter::readFromXML(qtXmlSettings&) { }

void ColladaExporter::writeToXML(qtXmlSettings&) { }
