#pragma once

#include <QCamera>
#include <QImage>
#include <QMap>
#include <QString>
#include <QVariant>

#include <opencv2/core.hpp>

class CameraVideoSurface;
class QCameraImageCapture;
class QCameraInfo;
class qtXmlSettings;

// One camera of the system, opened through the platform camera service by device name. It checks
// that it got the device it asked for (otherwise it works in simulation mode, where stills come from
// files), takes stills synchronously, hands live frames on through its own surface and keeps the two
// named capture configurations ("graycode", "posfinder"), one of which is applied before a still is
// taken on a stopped camera. GUI thread only; a snap runs a local event loop.
class Camera2 : public QCamera
{
    Q_OBJECT

public:
    // Configuration keys: Qt class of the setting, "::", property name.
    static const char* const RESOLUTION;
    static const char* const EXPOSUREMODE;
    static const char* const EXPOSURECOMPENSATION;
    static const char* const APERTURE;
    static const char* const SHUTTERSPEED;
    static const char* const ISOSENSIVITY;
    static const char* const METERINGMODE;
    static const char* const SPOTMETERINGPOINT;
    static const char* const FLASHMODE;
    static const char* const WHITEBALANCEMODE;
    static const char* const MANUALWHITEBALANCE;
    static const char* const COLORFILTER;
    static const char* const CONTRAST;
    static const char* const BRIGHTNESS;
    static const char* const DENOISINGLEVEL;
    static const char* const SATURATION;
    static const char* const SHARPENINGLEVEL;
    static const char* const FOCUSMODE;
    static const char* const FOCUSPOINTMODE;
    static const char* const CUSTOMFOCUSPOINT;
    static const char* const DIGITALZOOM;
    static const char* const OPTICALZOOM;
    // All 22 keys in the order every configuration operation visits them.
    static const QList<const char*>& configurationKeys();

    static constexpr int kSnapTimeoutMs = 60000;

    Camera2(const QCameraInfo& info, QObject* parent = nullptr);
    Camera2(const QString& deviceName, QObject* parent = nullptr);
    ~Camera2() override;

    // One still in memory; null in simulation mode or when none came within snapTimeoutMs.
    QImage snap();
    // One still saved to fileName (8-bit grey when grey is set); in simulation mode the picture is read
    // from that file instead. Null when no still came or it could not be saved.
    QImage snap(const QString& fileName, bool grey);
    // The last still as an 8-bit single-channel matrix; empty before any still or for a format other
    // than 32-bit RGB.
    cv::Mat getImageSnapAsCvMat();

    // Sets the device to the configuration's values; nothing on a camera that is unloaded or was never
    // set up, or for a null configuration.
    void applyConfiguration(const QMap<QString, QVariant>* configuration) const;

    // Relative to the settings cursor, which stands in the camera's element.
    virtual bool readFromXML(qtXmlSettings& settings);
    virtual void writeToXML(qtXmlSettings& settings);

    bool initialised = false;
    QCameraImageCapture* imageCapture = nullptr; // owned
    CameraVideoSurface* videoSurface = nullptr; // Qt child
    bool simulation = false;
    QImage liveImage;
    QImage capturedImage;
    QMap<QString, QVariant> posfinderConfiguration;
    QMap<QString, QVariant> graycodeConfiguration;
    QMap<QString, QVariant>* activeConfiguration = nullptr; // one of the two maps, or null before setup
    QString modelName;
    QString serialNumber;
    QString deviceName;
    // How long a snap waits for its still; tests shorten it.
    int snapTimeoutMs = kSnapTimeoutMs;

signals:
    void imageAvailable(const QImage& image);

public slots:
    void cameraImageAvailable(int id, const QImage& image);
    void capturedImageAvailable(int id, const QImage& image);

private:
    void setupCamera();
    void storeCurrentSettings(QMap<QString, QVariant>* configuration);
    // Starts the camera, requests one still and waits for it; whether it came in time.
    bool captureStill();
};
