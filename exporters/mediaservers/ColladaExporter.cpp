/*
 * Keeps the export folder of the COLLADA exporters: the constructor derives it from the project,
 * and the XML pair loads and stores it under one shared key.
 */
#include "exporters/mediaservers/ColladaExporter.h"

#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"

#include <QDir>

ColladaExporter::ColladaExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
{
    // Without a project the path stays empty.
    if (project_)
        exportPath = QDir(project_->projectFolder).filePath(QStringLiteral("export"));
}

ColladaExporter::~ColladaExporter() = default;

void ColladaExporter::readFromXML(qtXmlSettings& settings)
{
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
}

void ColladaExporter::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("exportPath"), exportPath);
}
