#pragma once

#include <QCameraExposureControl>
#include <QHash>

class BaslerCameraSession;

// ISO onto the camera's raw gain, shutter speed (seconds) onto the exposure time in microseconds, rounded
// to the camera's minimum exposure step, and the exposure mode onto ExposureAuto. Keeps what the client
// requested; reports the camera's actual values.
class BaslerExposureControl : public QCameraExposureControl
{
    Q_OBJECT

public:
    explicit BaslerExposureControl(BaslerCameraSession* session);

    bool isParameterSupported(ExposureParameter parameter) const override;
    QVariantList supportedParameterRange(ExposureParameter parameter, bool* continuous) const override;
    QVariant requestedValue(ExposureParameter parameter) const override;
    QVariant actualValue(ExposureParameter parameter) const override;
    bool setValue(ExposureParameter parameter, const QVariant& value) override;

    // The exposure time in microseconds that a request of `seconds` sets on a camera whose minimum is
    // `minimum`: rounded to the nearest microsecond (saturating), then down to the minimum plus a multiple
    // of it; a minimum of 0 or less leaves the request as it is.
    static int exposureTarget(double seconds, int minimum);

private:
    BaslerCameraSession* session;
    QHash<int, QVariant> requested;
};
