/*
 * Gives the camera position finder's settings their starting values and moves them to and from the
 * settings element the caller has made current. Reading and writing use the same six keys, so a
 * key renamed in one must be renamed in the other.
 */
#include "core/structuredlight/PosFinderConfig.h"

#include "core/project/qtXmlSettings.h"

PosFinderConfig::PosFinderConfig()
    : optimizeCamera(false)
    , threshold(64)
    , markerAlgorithm(QStringLiteral("alg_marker_white01.alx"))
    , findCodeMarker(false)
    , findLEDMarker(false)
    , findLaserMarker(false)
{
}

bool PosFinderConfig::readFromXML(qtXmlSettings& settings)
{
    // The fallbacks here and below repeat the constructor's values; change both together.
    threshold = settings.getValue(QStringLiteral("thresh"), 64);
    // Flags are read as numbers with fallback 0, and any non-zero number counts as true.
    optimizeCamera = settings.getValue(QStringLiteral("OptimizeCamera"), 0) != 0;
    markerAlgorithm = settings.getValue(QStringLiteral("markerAlgorithm"), "alg_marker_white01.alx");
    findCodeMarker = settings.getValue(QStringLiteral("findCodeMarker"), 0) != 0;
    findLEDMarker = settings.getValue(QStringLiteral("findLEDMarker"), 0) != 0;
    findLaserMarker = settings.getValue(QStringLiteral("findLaserMarker"), 0) != 0;
    return true;
}

void PosFinderConfig::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("OptimizeCamera"), optimizeCamera);
    settings.setValue(QStringLiteral("thresh"), threshold);
    settings.setValue(QStringLiteral("markerAlgorithm"), markerAlgorithm);
    settings.setValue(QStringLiteral("findCodeMarker"), findCodeMarker);
    settings.setValue(QStringLiteral("findLEDMarker"), findLEDMarker);
    settings.setValue(QStringLiteral("findLaserMarker"), findLaserMarker);
}
