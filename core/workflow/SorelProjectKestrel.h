#pragma once

#include "core/project/SorelProject.h"
#include "core/structuredlight/MarkerControl.h"
#include "core/structuredlight/PosFinderConfig.h"
#include "core/structuredlight/TStructuredLightSetting.h"
#include "core/workflow/Tpath.h"

#include <QString>

#include <string>
#include <vector>

class CalibratedCamera;
class DbCamera;

// The main program's project: a SorelProject with the project's calibrated cameras and its own camera
// database, from which every camera's model is built.
class SorelProjectKestrel : public SorelProject
{
    Q_OBJECT

public:
    explicit SorelProjectKestrel(QObject* parent = nullptr);
    ~SorelProjectKestrel() override;

    // Builds the camera's model from the camera database and appends the camera; nothing changes when
    // no camera can be made.
    void addCamera(const QString& serialNumber, const QString& lensSerial, const QString& userDefinedName);
    // Replaces the first camera with the old serial in its place and hands its poses and markers to the
    // new serial. When the new camera cannot be made the old one is made again in its place, with its
    // configurations and mirror flags, and a warning; poses and markers keep the old serial.
    void changeCamera(
        const QString& oldSerial, const QString& oldLens, const QString& newSerial, const QString& newLens);

    // The working folders; all but the Tarvik ones are created when missing.
    Tpath getPath() const;

    // The camera whose serial number equals serialNumber byte for byte (local 8-bit encoding), or null.
    CalibratedCamera* getCamera(std::string serialNumber) const;

    // The main program's part of the project document, below "Kestrel"; the marker switch keeps its
    // passwords under the project file path.
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;

    DbCamera* cameraDatabase; // owned; created closed
    bool UseConfidence = false; // handed to the model of every camera made
    std::vector<CalibratedCamera*> cameras; // owned, in project-file order
    bool tarvikMode = false;
    QString selectedCamera; // serial number of the selected camera
    TStructuredLightSetting structuredLight;
    double accuracy = 100.0; // "Accuracy": largest accepted triangulation residual; 0 accepts all
    PosFinderConfig posFinderConfig;
    MarkerControl markerControl;

private:
    // The camera of serial and lens with a model from the camera database, or null.
    CalibratedCamera* makeCamera(const QString& serialNumber, const QString& lensSerial,
        const QString& userDefinedName, const QString& deviceName, const QString& modelName);
    void markModified();
};
