#pragma once

#include "Camera2.h"

#include <memory>

class CameraCalibration;
class DbCamera;

// A project camera: a Camera2 with its camera model, the serial of the lens mounted on it and two
// mirror flags. Whenever a model is present its mirror flags equal the camera's. The model is shared
// with the dialogs that show it.
class CalibratedCamera : public Camera2
{
    Q_OBJECT

public:
    CalibratedCamera(const QString& deviceName, const QString& lensSerial, QObject* parent = nullptr);
    ~CalibratedCamera() override;

    // The camera of the project entry the settings cursor stands in, bound to the device connected now
    // (simulated when there is none); null without database or when it has no model for the camera.
    // The entry's name and description are rewritten with the device actually opened, or emptied when
    // the camera did not get its own device. The caller owns the result.
    static CalibratedCamera* fromXml(qtXmlSettings& settings, DbCamera* database);

    bool readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;

    std::shared_ptr<CameraCalibration> calibration;
    QString lensSerial;
    bool mirrorX = false;
    bool mirrorY = false;

signals:
    void calibrationChanged();
    void lensSerialChanged();
    void mirrorChanged(bool mirrorX, bool mirrorY);

public slots:
    void setCalibration(std::shared_ptr<CameraCalibration> calibration);
    void setLensSerial(QString lensSerial);
    void setMirrorX(bool mirror);
    void setMirrorY(bool mirror);
    void setMirrorXY(bool mirrorX, bool mirrorY);

private:
    void copyMirrorIntoModel();
};
