/*
 * Copies the preview settings between the struct's members and one group of the project settings.
 * Both directions must use the same six key names, since a key that differs is read back as its
 * default.
 */
#include "ProjectorControlConfig.h"

#include "core/project/qtXmlSettings.h"

namespace {
const QString kGroup = QStringLiteral("projectorcontrol");
}

void ProjectorControlConfig::readFromXML(qtXmlSettings& settings)
{
    const auto inGroup = settings.enter(kGroup);
    if (!inGroup)
        return;
    // Flags are read as integers, so any nonzero number counts as true.
    enableOutlines = settings.getValue(QStringLiteral("enable_outlines"), 1) != 0;
    whiteOutlines = settings.getValue(QStringLiteral("white_outlines"), 0) != 0;
    previewQuality = settings.getValue(QStringLiteral("preview_quality"), 2);
    // A group without these two keys gives 180 x 90, twice the new-project size in each direction.
    previewColumns = settings.getValue(QStringLiteral("preview_columns"), 180);
    previewRows = settings.getValue(QStringLiteral("preview_rows"), 90);
    previewSubdivision = settings.getValue(QStringLiteral("preview_subdivision"), 0) != 0;
}

void ProjectorControlConfig::writeToXML(qtXmlSettings& settings)
{
    const auto inGroup = settings.enterGroup(kGroup);
    if (!inGroup)
        return;
    settings.setValue(QStringLiteral("enable_outlines"), enableOutlines);
    settings.setValue(QStringLiteral("white_outlines"), whiteOutlines);
    settings.setValue(QStringLiteral("preview_quality"), previewQuality);
    settings.setValue(QStringLiteral("preview_columns"), previewColumns);
    settings.setValue(QStringLiteral("preview_rows"), previewRows);
    settings.setValue(QStringLiteral("preview_subdivision"), previewSubdivision);
}
