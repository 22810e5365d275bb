#pragma once

#include "platform/propertybrowser/QtTreePropertyBrowser.h"

class Camera2;
class QtGroupPropertyManager;
class QtProperty;
class QtVariantProperty;
class QtVariantPropertyManager;

// The tree of one open camera's settings: what the device can do and is set to now. Every edit goes
// to the camera at once and into its active configuration; the camera's own reports are mirrored
// into the tree and the configuration. Properties are found again by their configuration key.
class CameraEditor : public QtTreePropertyBrowser
{
    Q_OBJECT

public:
    // The camera is not owned and must outlive the editor.
    explicit CameraEditor(Camera2* camera, QWidget* parent = nullptr);
    ~CameraEditor() override;

public slots:
    void onPropertyChanged(QtProperty* property);
    void onApertureChanged(double aperture);
    void onApertureRangeChanged();
    void onExposureCompensationChanged(double value);
    void onIsoSensitivityChanged(int value);
    void onShutterSpeedChanged(double value);
    void onShutterSpeedRangeChanged();
    void onDigitalZoomChanged(double value);
    void onOpticalZoomChanged(double value);
    void onMaximumDigitalZoomChanged(double value);
    void onMaximumOptivalZoomChanged(double value);

private:
    void buildTree();
    void buildExposure();
    void buildImageProcessing();
    void buildFocus();
    QtProperty* addGroup(const QString& name, const QString& identifier);
    // Creates the property with its identifier and tool tip and appends it to the group.
    QtVariantProperty* addValue(
        QtProperty* group, int type, const QString& name, const char* identifier, const QString& toolTip);
    QtVariantProperty* addDouble(QtProperty* group, const QString& name, const char* identifier,
        const QString& toolTip, double minimum, double maximum, double step, double value);
    QtVariantProperty* addList(QtProperty* group, const QString& name, const char* identifier,
        const QString& toolTip, const QStringList& entries, int index);
    QtVariantProperty* find(const char* identifier) const;
    void setEnabled(const char* identifier, bool enabled);
    void store(const char* identifier, const QVariant& value);
    // Rebuilds the aperture or shutter-speed property after its range changed.
    void rebuildRange(const char* identifier);

    Camera2* camera;
    QtVariantPropertyManager* variantManager;
    QtGroupPropertyManager* groupManager;
};
