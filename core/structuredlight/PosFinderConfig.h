#pragma once

#include <QString>

class qtXmlSettings;

// Settings of the camera position finder, kept in the project's "PosFinder" element.
struct PosFinderConfig
{
    PosFinderConfig();

    // Read from and written into the current element; the caller enters "PosFinder". Always true.
    bool readFromXML(qtXmlSettings& settings);
    void writeToXML(qtXmlSettings& settings);

    bool optimizeCamera; // handed to the pose solver
    int threshold; // every marker detector
    QString markerAlgorithm; // carried along, not read here
    bool findCodeMarker; // carried along, not read here
    bool findLEDMarker; // callers run the LED search
    bool findLaserMarker; // callers run the laser search
};
