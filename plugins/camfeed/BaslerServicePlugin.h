#pragma once

#include <QMediaServiceProviderPlugin>

// Entry of the camera plug-in: lists the Basler cameras the camera SDK reaches and creates one camera
// service per camera a client opens. The SDK stays initialised while any service (or a device query) holds
// it.
class BaslerServicePlugin : public QMediaServiceProviderPlugin,
                            public QMediaServiceSupportedDevicesInterface,
                            public QMediaServiceDefaultDeviceInterface,
                            public QMediaServiceFeaturesInterface
{
    Q_OBJECT
    Q_INTERFACES(QMediaServiceSupportedDevicesInterface)
    Q_INTERFACES(QMediaServiceDefaultDeviceInterface)
    Q_INTERFACES(QMediaServiceFeaturesInterface)
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.mediaserviceproviderfactory/5.0" FILE "camfeed.json")

public:
    QMediaService* create(const QString& key) override;
    void release(QMediaService* service) override;
    QMediaServiceProviderHint::Features supportedFeatures(const QByteArray& service) const override;
    QByteArray defaultDevice(const QByteArray& service) const override;
    QList<QByteArray> devices(const QByteArray& service) const override;
    QString deviceDescription(const QByteArray& service, const QByteArray& device) override;
};
