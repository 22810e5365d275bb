/*
 * Maps Qt's exposure parameters onto the camera: ISO to the gain parameter, shutter speed in
 * seconds to exposure in microseconds, and exposure mode to automatic exposure on or off. setValue
 * reads the actual value, writes the new one and reads it back, and emits a change signal only
 * where the numbers differ. SDK exceptions are caught here and logged, with a fallback value
 * returned to Qt, so calls work without an open camera.
 */
#include "BaslerExposureControl.h"

#include "BaslerCameraSession.h"
#include "CamfeedLogging.h"

#include <QCameraExposure>

#include <cmath>
#include <limits>

namespace {

void warnSdkException(const GenICam::GenericException& e)
{
    qCWarning(lcCamfeed) << "An exception occurred." << e.GetDescription();
}

// Enumerations (the exposure mode) arrive as enum QVariants, whose toDouble() is 0.
double number(const QVariant& value)
{
    if (QMetaType::typeFlags(value.userType()) & QMetaType::IsEnumeration)
        return value.toInt();
    return value.toDouble();
}

int integer(const QVariant& value)
{
    if (QMetaType::typeFlags(value.userType()) & QMetaType::IsEnumeration)
        return value.toInt();
    const double v = value.toDouble();
    // Written as a negated comparison so that NaN lands here too and becomes 0. Limits are checked
    // before the cast, because converting an out-of-range double to int is undefined: 1e12 gives
    // the largest int, 3.9 gives 3.
    if (!(v > std::numeric_limits<int>::min()))
        return std::isnan(v) ? 0 : std::numeric_limits<int>::min();
    if (!(v < std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(v); // toward zero
}

using Param = QCameraExposureControl::ExposureParameter;

} // namespace

// No QObject parent is passed on, so the session does not own this control; the service deletes
// it.
BaslerExposureControl::BaslerExposureControl(BaslerCameraSession* session)
    : QCameraExposureControl(nullptr)
    , session(session)
{
}

bool BaslerExposureControl::isParameterSupported(ExposureParameter parameter) const
{
    return parameter == ISO || parameter == ShutterSpeed || parameter == ExposureMode;
}

QVariantList BaslerExposureControl::supportedParameterRange(
    ExposureParameter parameter, bool* continuous) const
{
    bool isContinuous = false;
    QVariantList range;
    switch (parameter) {
    case ISO:
        isContinuous = true;
        try {
            // An unbound parameter throws, as when no camera is open, and the fixed range below is
            // reported instead.
            range = { QVariant(int(session->gainParameter().GetMin())),
                QVariant(int(session->gainParameter().GetMax())) };
        } catch (const GenICam::GenericException& e) {
            warnSdkException(e);
            range = { QVariant(0.0), QVariant(20.0) };
        }
        break;
    case ShutterSpeed:
        isContinuous = true;
        try {
            // The camera counts microseconds and Qt seconds: 20 becomes 0.00002.
            range = { QVariant(double(session->exposureParameter().GetMin()) / 1000000.0),
                QVariant(double(session->exposureParameter().GetMax()) / 1000000.0) };
        } catch (const GenICam::GenericException& e) {
            warnSdkException(e);
            range = { QVariant(0.2), QVariant(10.0) };
        }
        break;
    case ExposureCompensation:
        isContinuous = true;
        range = { QVariant(0) };
        break;
    case ExposureMode:
        // Manual is the only mode listed, though setValue turns any other mode into continuous
        // automatic exposure.
        range = { QVariant(int(QCameraExposure::ExposureManual)) };
        break;
    default:
        break;
    }
    if (continuous)
        *continuous = isContinuous;
    return range;
}

QVariant BaslerExposureControl::requestedValue(ExposureParameter parameter) const
{
    return requested.value(parameter);
}

QVariant BaslerExposureControl::actualValue(ExposureParameter parameter) const
{
    switch (parameter) {
    case ISO:
        try {
            return QVariant(double(int(session->gainParameter().GetValue())));
        } catch (const GenICam::GenericException& e) {
            warnSdkException(e);
            return QVariant(0.0);
        }
    case ShutterSpeed:
        try {
            return QVariant(double(int(session->exposureParameter().GetValue())) / 1000000.0);
        } catch (const GenICam::GenericException& e) {
            warnSdkException(e);
            // An invalid QVariant means unknown; setValue compares it as 0.
            return QVariant();
        }
    case ExposureCompensation:
        return QVariant(0.0);
    case ExposureMode:
        try {
            const bool off
                = session->camera().ExposureAuto.GetValue() == Basler_UniversalCameraParams::ExposureAuto_Off;
            return QVariant(int(off ? QCameraExposure::ExposureManual : QCameraExposure::ExposureAuto));
        } catch (const GenICam::GenericException& e) {
            warnSdkException(e);
            return QVariant();
        }
    default:
        return QVariant();
    }
}

int BaslerExposureControl::exposureTarget(double seconds, int minimum)
{
    const double micro = std::round(seconds * 1000000.0);
    int requestedUs = 0;
    // Clamps before the cast, as in integer(); NaN passes both tests and leaves 0.
    if (micro >= double(std::numeric_limits<int>::max()))
        requestedUs = std::numeric_limits<int>::max();
    else if (micro <= double(std::numeric_limits<int>::min()))
        requestedUs = std::numeric_limits<int>::min();
    else if (!std::isnan(micro))
        requestedUs = int(micro);
    // Without a positive minimum there is no step to snap to, and the division below could be by
    // zero.
    if (minimum <= 0)
        return requestedUs;
    const qint64 diff = qint64(requestedUs) - minimum;
    // The minimum doubles as the step size, and division truncates. With a minimum of 35, 0.01 s
    // is 10000: the difference 9965 holds 284 whole steps, or 9940, so the target is 9975.
    // Requests from 1 to 34 give 35.
    const qint64 snapped = (diff / minimum) * minimum;
    return int(minimum + snapped);
}

bool BaslerExposureControl::setValue(ExposureParameter parameter, const QVariant& value)
{
    // Read before anything is written, for the comparison at the end.
    const QVariant oldActual = actualValue(parameter);
    if (parameter != ISO && parameter != ShutterSpeed && parameter != ExposureCompensation
        && parameter != ExposureMode)
        return false;

    try {
        switch (parameter) {
        case ISO:
            session->gainParameter().TrySetValue(integer(value));
            break;
        case ShutterSpeed: {
            const int minimum = int(session->exposureParameter().GetMin());
            const int target = exposureTarget(value.toDouble(), minimum);
            // Caught separately so that the warning can include the computed target and its
            // distance from the minimum.
            try {
                session->exposureParameter().TrySetValue(target);
            } catch (const GenICam::GenericException& e) {
                warnSdkException(e);
                const qint64 diff = qint64(target) - minimum;
                qCWarning(lcCamfeed) << "trying to set " << target << " instead of " << value.toDouble()
                                     << " diff " << diff << " modulo " << (minimum > 0 ? diff % minimum : 0);
            }
            break;
        }
        case ExposureMode:
            session->camera().ExposureAuto.SetValue(integer(value) == QCameraExposure::ExposureManual
                    ? Basler_UniversalCameraParams::ExposureAuto_Off
                    : Basler_UniversalCameraParams::ExposureAuto_Continuous,
                true);
            break;
        // Exposure compensation writes nothing to the camera; the request is still remembered
        // below.
        default:
            break;
        }
    } catch (const GenICam::GenericException& e) {
        // A failed write is only logged: the request is still recorded and the method returns
        // true.
        warnSdkException(e);
    }

    const QVariant stored = requested.value(parameter);
    // The comparison is relative, so rounding noise is no change, while 0.01 against 0.0100001 is
    // one.
    if (!qFuzzyCompare(number(stored), number(value))) {
        requested.insert(parameter, value);
        emit requestedValueChanged(parameter);
    }
    // Read back because the camera may hold something other than the request, such as a snapped
    // exposure time.
    const QVariant newActual = actualValue(parameter);
    if (!qFuzzyCompare(number(oldActual), number(newActual)))
        emit actualValueChanged(parameter);
    return true;
}
