/*
 * Reads and writes one capture position as XML: its number at the current level of the settings,
 * the rotation unit's index and angles in a group below it.
 */
#include "HvlCapturePosition.h"

#include "core/project/qtXmlSettings.h"

HvlCapturePosition::HvlCapturePosition(QObject* parent)
    : QObject(parent)
{
}

void HvlCapturePosition::readFromXML(qtXmlSettings& settings)
{
    num = settings.getValue(QStringLiteral("num"), -1);
    if (const auto unit = settings.enter(QStringLiteral("rotationUnitInfo"))) {
        rotationUnitInfo.num = settings.getValue(QStringLiteral("num"), 0);
        rotationUnitInfo.heading = settings.getValue(QStringLiteral("heading"), 0.0);
        rotationUnitInfo.pitch = settings.getValue(QStringLiteral("pitch"), 0.0);
    }
}

void HvlCapturePosition::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("num"), num, 0);
    // The key "num" is used on both levels; writing inside this group keeps the unit index apart
    // from the position number.
    const auto unit = settings.enterGroup(QStringLiteral("rotationUnitInfo"));
    settings.setValue(QStringLiteral("num"), rotationUnitInfo.num, 0);
    settings.setValue(QStringLiteral("heading"), rotationUnitInfo.heading, 0);
    settings.setValue(QStringLiteral("pitch"), rotationUnitInfo.pitch, 0);
}
