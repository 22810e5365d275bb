#include "exporters/mediaservers/MXWendlerExporter.h"

#include "core/project/qtXmlSettings.h"

MXWendlerExporter::MXWendlerExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : GenericExporter(parent, project_, mode_)
    , numericId(numericId_)
{
}

MXWendlerExporter::~MXWendlerExporter() = default;

void MXWendlerExporter::readFromXML(qtXmlSettings&) { }

void MXWendlerExporter::writeToXML(qtXmlSettings&) { }

QWidget* MXWendlerExporter::getControlWidget()
{
    return refusalLabel(tr("Not built yet"));
}

bool MXWendlerExporter::run(SorelProject*)
{
    return false;
}
