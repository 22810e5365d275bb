#pragma once

#include <QObject>

class SorelProjectKestrel;
class qtXmlSettings;

// One camera position: its number (the key of its database rows and files) and where a rotation unit
// turns the camera for it. A QObject child of its project.
class HvlCapturePosition : public QObject
{
    Q_OBJECT

public:
    struct RotationUnitInfo
    {
        int num = 0; // index into the project's rotationUnits
        double heading = 0.0;
        double pitch = 0.0;
    };

    explicit HvlCapturePosition(QObject* parent = nullptr);

    // The content of a "POSITION" element at the cursor; a missing "num" reads as -1, a missing
    // "rotationUnitInfo" keeps the rotation unit information.
    void readFromXML(qtXmlSettings& settings);
    void writeToXML(qtXmlSettings& settings);

    int num = -1;
    SorelProjectKestrel* project = nullptr; // not owned
    RotationUnitInfo rotationUnitInfo;

signals:
    void settingsChanged();
};
