/*
 * Opens a device through Qt Multimedia, takes stills from it synchronously and moves capture
 * settings between the device, two in-memory maps and the project XML. Construction decides
 * between real and simulated operation; once the wanted device is obtained, setupCamera creates
 * the capture object and video surface and fills both maps from the device. Live frames and stills
 * arrive by signal, are kept in separate images and leave through the same imageAvailable signal.
 * A snap waits for its still in a local event loop and stops a camera it had to start. Reading the
 * XML touches no device setting; applyConfiguration carries the values there.
 */
#include "Camera2.h"

#include "CameraVideoSurface.h"
#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"

#include <QCameraExposure>
#include <QCameraFocus>
#include <QCameraImageCapture>
#include <QCameraImageProcessing>
#include <QCameraInfo>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaEnum>
#include <QTimer>

#include <opencv2/imgproc.hpp>

// These strings key the in-memory maps only. The XML uses the element names in the tables below,
// so a changed key string leaves the file format as it is, while a changed element name does not.
const char* const Camera2::RESOLUTION = "QCameraImageCapture::resolution";
const char* const Camera2::EXPOSUREMODE = "QCameraExposure::exposureMode";
const char* const Camera2::EXPOSURECOMPENSATION = "QCameraExposure::exposureCompensation";
const char* const Camera2::APERTURE = "QCameraExposure::aperture";
const char* const Camera2::SHUTTERSPEED = "QCameraExposure::shutterSpeed";
const char* const Camera2::ISOSENSIVITY = "QCameraExposure::isoSensitivity";
const char* const Camera2::METERINGMODE = "QCameraExposure::meteringMode";
const char* const Camera2::SPOTMETERINGPOINT = "QCameraExposure::spotMeteringPoint";
const char* const Camera2::FLASHMODE = "QCameraExposure::flashMode";
const char* const Camera2::WHITEBALANCEMODE = "QCameraImageProcessing::whiteBalanceMode";
const char* const Camera2::MANUALWHITEBALANCE = "QCameraImageProcessing::manualWhiteBalance";
const char* const Camera2::COLORFILTER = "QCameraImageProcessing::colorFilter";
const char* const Camera2::CONTRAST = "QCameraImageProcessing::contrast";
const char* const Camera2::BRIGHTNESS = "QCameraImageProcessing::brightness";
const char* const Camera2::DENOISINGLEVEL = "QCameraImageProcessing::denoisingLevel";
const char* const Camera2::SATURATION = "QCameraImageProcessing::saturation";
const char* const Camera2::SHARPENINGLEVEL = "QCameraImageProcessing::sharpeningLevel";
const char* const Camera2::FOCUSMODE = "QCameraFocus::focusMode";
const char* const Camera2::FOCUSPOINTMODE = "QCameraFocus::focusPointMode";
const char* const Camera2::CUSTOMFOCUSPOINT = "QCameraFocus::customFocusPoint";
const char* const Camera2::DIGITALZOOM = "QCameraFocus::digitalZoom";
const char* const Camera2::OPTICALZOOM = "QCameraFocus::opticalZoom";

namespace {

// Decides how a value is converted and how many elements it takes: a Point is spread over two, the
// other kinds take one.
enum class XmlKind { Integer, Real, Point };

// One row ties an XML element to a map key, so reading and writing share the same table and cannot
// drift apart in names.
struct XmlValue
{
    const char* element;
    // Address of the key constant, hence the double indirection; it is dereferenced when a row is
    // used.
    const char* const* key;
    XmlKind kind;
};

// The value elements of one configuration in the camera XML, in file order; the resolution is
// stored apart from them.
const XmlValue kConfigurationElements[] = {
    { "exposureMode", &Camera2::EXPOSUREMODE, XmlKind::Integer },
    { "exposureCompensation", &Camera2::EXPOSURECOMPENSATION, XmlKind::Real },
    { "aperture", &Camera2::APERTURE, XmlKind::Real },
    { "shutterSpeed", &Camera2::SHUTTERSPEED, XmlKind::Real },
    { "isoSensitivity", &Camera2::ISOSENSIVITY, XmlKind::Integer },
    { "meteringMode", &Camera2::METERINGMODE, XmlKind::Integer },
    { "spotMeteringPoint", &Camera2::SPOTMETERINGPOINT, XmlKind::Point },
    { "flashMode", &Camera2::FLASHMODE, XmlKind::Integer },
    { "whiteBalanceMode", &Camera2::WHITEBALANCEMODE, XmlKind::Integer },
    { "manualWhiteBalance", &Camera2::MANUALWHITEBALANCE, XmlKind::Integer },
    { "colorFilter", &Camera2::COLORFILTER, XmlKind::Integer },
    { "contrast", &Camera2::CONTRAST, XmlKind::Real },
    { "brightness", &Camera2::BRIGHTNESS, XmlKind::Real },
    { "denoisingLevel", &Camera2::DENOISINGLEVEL, XmlKind::Real },
    { "saturation", &Camera2::SATURATION, XmlKind::Real },
    { "sharpeningLevel", &Camera2::SHARPENINGLEVEL, XmlKind::Real },
    { "focusMode", &Camera2::FOCUSMODE, XmlKind::Integer },
    { "focusPointMode", &Camera2::FOCUSPOINTMODE, XmlKind::Integer },
    { "customFocusPoint", &Camera2::CUSTOMFOCUSPOINT, XmlKind::Point },
    { "digitalZoom", &Camera2::DIGITALZOOM, XmlKind::Real },
    { "opticalZoom", &Camera2::OPTICALZOOM, XmlKind::Real },
};

// The older layout kept only these five values per configuration.
const XmlValue kOlderElements[] = {
    { "brightness", &Camera2::BRIGHTNESS, XmlKind::Real },
    { "contrast", &Camera2::CONTRAST, XmlKind::Real },
    { "aperture", &Camera2::APERTURE, XmlKind::Real },
    { "iso", &Camera2::ISOSENSIVITY, XmlKind::Integer },
    { "shutter", &Camera2::SHUTTERSPEED, XmlKind::Real },
};

// The array size is deduced, so the same loop serves the current and the older table. Every row is
// inserted, so an element absent from an entered group replaces what the map held with the default
// passed here; keys without a row keep their value.
template <std::size_t N>
void readValues(
    const qtXmlSettings& settings, const XmlValue (&values)[N], QMap<QString, QVariant>& configuration)
{
    for (const XmlValue& value : values) {
        const QString element = QString::fromLatin1(value.element);
        const QString key = QString::fromLatin1(*value.key);
        switch (value.kind) {
        case XmlKind::Integer:
            // The type of the default matters: 0 asks for an integer and 0.0 for a real, and the
            // map then holds a QVariant of that type.
            configuration.insert(key, settings.getValue(element, 0));
            break;
        case XmlKind::Real:
            configuration.insert(key, settings.getValue(element, 0.0));
            break;
        case XmlKind::Point:
            // A point is stored as two elements with the suffixes :x and :y, for example
            // spotMeteringPoint:x and spotMeteringPoint:y. writeValues must use the same suffixes.
            configuration.insert(key,
                QPointF(settings.getValue(element + QStringLiteral(":x"), 0.0),
                    settings.getValue(element + QStringLiteral(":y"), 0.0)));
            break;
        }
    }
}

// Writes a full set of elements whatever the map contains: a missing key gives an invalid
// QVariant, which converts to 0, 0.0 or the point (0, 0). Only the current layout is written,
// never the older one.
void writeValues(qtXmlSettings& settings, const QMap<QString, QVariant>& configuration)
{
    for (const XmlValue& value : kConfigurationElements) {
        const QString element = QString::fromLatin1(value.element);
        const QVariant entry = configuration.value(QString::fromLatin1(*value.key));
        switch (value.kind) {
        case XmlKind::Integer:
            settings.setValue(element, entry.toInt(), 0);
            break;
        case XmlKind::Real:
            settings.setValue(element, entry.toDouble(), 0);
            break;
        case XmlKind::Point: {
            const QPointF point = entry.toPointF();
            settings.setValue(element + QStringLiteral(":x"), point.x(), 0);
            settings.setValue(element + QStringLiteral(":y"), point.y(), 0);
            break;
        }
        }
    }
}

} // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. Its entries are plain C strings; compare them by content, not by pointer.
const QList<const char*>& Camera2::configurationKeys()
{
    static const QList<const char*> keys { RESOLUTION, EXPOSUREMODE, EXPOSURECOMPENSATION, APERTURE,
        SHUTTERSPEED, ISOSENSIVITY, METERINGMODE, SPOTMETERINGPOINT, FLASHMODE, WHITEBALANCEMODE,
        MANUALWHITEBALANCE, COLORFILTER, CONTRAST, BRIGHTNESS, DENOISINGLEVEL, SATURATION, SHARPENINGLEVEL,
        FOCUSMODE, FOCUSPOINTMODE, CUSTOMFOCUSPOINT, DIGITALZOOM, OPTICALZOOM };
    return keys;
}

// The name is read back from the opened camera rather than from info, so deviceName tells what was
// really obtained. No comparison is made here, and setup always runs.
Camera2::Camera2(const QCameraInfo& info, QObject* parent)
    : QCamera(info, parent)
{
    deviceName = QCameraInfo(*this).deviceName();
    setupCamera();
}

Camera2::Camera2(const QString& deviceName, QObject* parent)
    : QCamera(deviceName.toLocal8Bit(), parent)
    , deviceName(deviceName)
{
    // The service may open another device than the one named, so the name of the device actually
    // obtained is compared exactly with the request.
    const QString obtained = QCameraInfo(*this).deviceName();
    if (obtained == deviceName) {
        qCDebug(lcCamera).noquote() << "constructed the correctly desired camera " + deviceName;
        setupCamera();
        return;
    }
    qCDebug(lcCamera).noquote() << "This seems to be the default camera which we don't want";
    qCDebug(lcCamera).noquote() << obtained + " instead of " + deviceName;
    // Setup is skipped on this path: imageCapture, videoSurface and activeConfiguration stay null,
    // initialised stays false and both maps stay empty. The methods below test for this before
    // they use the device.
    simulation = true;
}

Camera2::~Camera2()
{
    // Although it is also a Qt child, it is deleted here while the camera object is still whole; a
    // deleted child leaves its parent's list, so it is not deleted twice. In the unwanted-device
    // case the pointer is null and the delete does nothing.
    delete imageCapture;
}

// Runs once, from a constructor. The order matters: loading and the initialised flag come before
// the settings are stored, since storeCurrentSettings returns at once without them, and the
// capture object must exist before its resolution can be read.
void Camera2::setupCamera()
{
    load();
    // Lets pending camera events be handled, so that the status tested below reflects the load.
    QCoreApplication::processEvents();
    initialised = true;

    // An unavailable device also means simulation, but unlike a camera with the wrong name it
    // still gets its capture object, surface and active configuration below.
    if (status() == QCamera::UnavailableStatus) {
        simulation = true;
    } else {
        simulation = false;
        // The camera runs only while its viewfinder settings are queried and chosen; the stop
        // below means construction does not leave it streaming.
        start();
        QCoreApplication::processEvents();
        const QList<QCameraViewfinderSettings> offered = supportedViewfinderSettings();
        if (!offered.isEmpty()) {
            // Live frames stay small: the widest setting up to 1920 wins, but only against the first
            // entry, which stays even when it is wider.
            QCameraViewfinderSettings chosen = offered.first();
            // With widths 640, 1280, 1920 and 2560 the result is 1920. With 2560 first, nothing
            // replaces it, because no width up to 1920 is larger. The comparison is strict, so
            // among equal widths the earliest entry stays.
            for (int i = 1; i < offered.size(); ++i) {
                const int width = offered.at(i).resolution().width();
                if (width > chosen.resolution().width() && width <= 1920)
                    chosen = offered.at(i);
            }
            setViewfinderSettings(chosen);
        }
        stop();
        QCoreApplication::processEvents();
    }

    imageCapture = new QCameraImageCapture(this);
    // Stills are delivered in memory through imageCaptured, which both capturedImageAvailable and
    // the wait in captureStill rely on.
    imageCapture->setCaptureDestination(QCameraImageCapture::CaptureToBuffer);
    connect(imageCapture, &QCameraImageCapture::imageCaptured, this, &Camera2::capturedImageAvailable);

    // Both maps start with the values the device has now, so a configuration that no XML overrides
    // still holds real device values.
    storeCurrentSettings(&posfinderConfiguration);
    storeCurrentSettings(&graycodeConfiguration);
    // This points at the member map, so values read later by readFromXML take effect on the next
    // apply without setting the pointer again.
    activeConfiguration = &graycodeConfiguration;

    videoSurface = new CameraVideoSurface(this);
    setViewfinder(videoSurface);
    connect(videoSurface, &CameraVideoSurface::imageAvailable, this, &Camera2::cameraImageAvailable);
}

// Keeps the newest live frame apart from the still, so frames arriving during a snap cannot
// replace the captured picture.
void Camera2::cameraImageAvailable(int, const QImage& image)
{
    liveImage = image;
    emit imageAvailable(image);
}

// Runs for each still, before the waiting loop in captureStill is told to quit. Listeners get
// stills and live frames through the same signal and cannot tell them apart by it.
void Camera2::capturedImageAvailable(int, const QImage& image)
{
    capturedImage = image;
    emit imageAvailable(image);
}

// Blocks the caller but keeps events flowing, so other slots can run during the wait. It expects a
// non-null imageCapture and a camera already started by the caller. After a timeout capturedImage
// still holds the earlier still, so callers must check the result before using it.
bool Camera2::captureStill()
{
    QTimer timer;
    timer.setSingleShot(true);
    QEventLoop loop;
    // Slots run in the order they were connected, and capturedImageAvailable was connected during
    // setup, so capturedImage is already filled when the loop quits. These connections end with
    // the local loop and timer.
    connect(imageCapture, &QCameraImageCapture::imageCaptured, &loop, &QEventLoop::quit);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    imageCapture->capture(QString());
    timer.start(snapTimeoutMs);
    loop.exec();
    // Tells the two ways out of the loop apart: a still that came in time leaves the single-shot
    // timer running, while a timeout has made it inactive.
    return timer.isActive();
}

QImage Camera2::snap()
{
    QImage result;
    if (simulation || !imageCapture)
        return result;

    // The former state is remembered so that a camera already streaming, for a live view for
    // instance, goes on streaming after the snap.
    const QCamera::State before = state();
    start();
    if (before != QCamera::ActiveState) {
        // Pending events from the start are handled before the configuration is sent. A camera
        // that was already active keeps its present settings.
        QCoreApplication::processEvents();
        applyConfiguration(activeConfiguration);
    }
    // The copy is deep, so the returned picture shares no pixels with capturedImage.
    if (captureStill())
        result = capturedImage.copy();
    if (before != QCamera::ActiveState)
        stop();
    return result;
}

QImage Camera2::snap(const QString& fileName, bool grey)
{
    QImage result;
    // In simulation the file is the source, not the target: it is loaded as it is, grey has no
    // effect, and a failed load gives a null image.
    if (simulation) {
        if (!result.load(fileName))
            qCDebug(lcCamera).noquote() << "Failed to load image for simulation.";
        return result;
    }
    if (!imageCapture)
        return result;

    const QCamera::State before = state();
    start();
    if (captureStill()) {
        result = capturedImage.copy();
        // Only the returned and saved picture turns grey; capturedImage keeps its format, which
        // getImageSnapAsCvMat depends on.
        if (grey)
            result = result.convertToFormat(QImage::Format_Grayscale8);
        // A picture the caller believes is on disk but is not would be read back later as missing
        // data; a failed save is reported and gives no picture.
        if (!result.save(fileName)) {
            qCWarning(lcCamera).noquote() << "Failed to save the captured image to" << fileName;
            result = QImage();
        }
    }
    if (before != QCamera::ActiveState)
        stop();
    return result;
}

// Converts whatever capturedImage holds and takes no picture itself. Each failure ends in an empty
// matrix, so callers need to test for empty only.
cv::Mat Camera2::getImageSnapAsCvMat()
{
    if (capturedImage.isNull())
        return cv::Mat(0, 0, CV_8UC1);
    // A shared copy is enough: the bits are only read, and the copy keeps them alive while converted.
    const QImage image = capturedImage;
    if (image.format() != QImage::Format_RGB32) {
        const QMetaEnum formats = QMetaEnum::fromType<QImage::Format>();
        qCDebug(lcCamera).noquote() << "STRANGE IMAGEFORMAT DETECTED!!"
                                    << QString::fromLatin1(formats.valueToKey(image.format()));
        return cv::Mat(0, 0, CV_8UC1);
    }
    cv::Mat grey;
    try {
        // The matrix header borrows the image's pixels without copying. A 32-bit RGB pixel lies in
        // memory as blue, green, red and a filler byte on little-endian machines, which matches
        // the BGRA conversion. Passing bytesPerLine as the step respects the row length QImage
        // uses.
        const cv::Mat bgra(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
            std::size_t(image.bytesPerLine()));
        cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
    } catch (const cv::Exception& e) {
        qCDebug(lcCamera).noquote() << "image conversion error" << QString::fromStdString(e.what());
        return cv::Mat();
    }
    // The conversion allocated its own pixels for grey, so the result outlives the local image.
    return grey;
}

// Reads all settings from the device into the map, replacing earlier values. Enums and flags are
// stored as int and reals as double, the types applyConfiguration converts back from. When the
// guard below fails, the map is left unchanged.
void Camera2::storeCurrentSettings(QMap<QString, QVariant>* configuration)
{
    if (!configuration || state() == QCamera::UnloadedState || !initialised)
        return;
    QMap<QString, QVariant>& c = *configuration;
    const QCameraExposure* e = exposure();
    const QCameraImageProcessing* p = imageProcessing();
    const QCameraFocus* f = focus();
    // Without a capture object an invalid size is stored, so the key is present all the same.
    c.insert(RESOLUTION, imageCapture ? imageCapture->encodingSettings().resolution() : QSize());
    c.insert(EXPOSUREMODE, int(e->exposureMode()));
    c.insert(EXPOSURECOMPENSATION, double(e->exposureCompensation()));
    c.insert(APERTURE, double(e->aperture()));
    c.insert(SHUTTERSPEED, double(e->shutterSpeed()));
    c.insert(ISOSENSIVITY, e->isoSensitivity());
    c.insert(METERINGMODE, int(e->meteringMode()));
    c.insert(SPOTMETERINGPOINT, e->spotMeteringPoint());
    c.insert(FLASHMODE, int(e->flashMode()));
    c.insert(WHITEBALANCEMODE, int(p->whiteBalanceMode()));
    c.insert(MANUALWHITEBALANCE, int(p->manualWhiteBalance()));
    c.insert(COLORFILTER, int(p->colorFilter()));
    c.insert(CONTRAST, double(p->contrast()));
    c.insert(BRIGHTNESS, double(p->brightness()));
    c.insert(DENOISINGLEVEL, double(p->denoisingLevel()));
    c.insert(SATURATION, double(p->saturation()));
    c.insert(SHARPENINGLEVEL, double(p->sharpeningLevel()));
    c.insert(FOCUSMODE, int(f->focusMode()));
    c.insert(FOCUSPOINTMODE, int(f->focusPointMode()));
    c.insert(CUSTOMFOCUSPOINT, f->customFocusPoint());
    c.insert(DIGITALZOOM, double(f->digitalZoom()));
    c.insert(OPTICALZOOM, double(f->opticalZoom()));
}

// Counterpart of storeCurrentSettings. It is const because only the device changes, not this
// object's fields.
void Camera2::applyConfiguration(const QMap<QString, QVariant>* configuration) const
{
    if (!configuration || state() == QCamera::UnloadedState || !initialised)
        return;
    const QMap<QString, QVariant>& c = *configuration;
    // A key missing from the map is not skipped: it yields 0, 0.0 or the point (0, 0), and that
    // value is sent to the device.
    auto integer = [&c](const char* key) { return c.value(key).toInt(); };
    auto real = [&c](const char* key) { return c.value(key).toDouble(); };
    auto point = [&c](const char* key) { return c.value(key).toPointF(); };

    if (imageCapture) {
        QImageEncoderSettings encoder;
        encoder.setResolution(c.value(RESOLUTION).toSize());
        imageCapture->setEncodingSettings(encoder);
    }
    // Events are handled after the encoder change and again after the aperture, so the backend can
    // act on these before further settings arrive. Slots may therefore run in the middle of an
    // apply.
    QCoreApplication::processEvents();

    QCameraExposure* e = exposure();
    e->setExposureMode(QCameraExposure::ExposureMode(integer(EXPOSUREMODE)));
    e->setExposureCompensation(real(EXPOSURECOMPENSATION));
    e->setManualAperture(real(APERTURE));
    QCoreApplication::processEvents();
    e->setManualShutterSpeed(real(SHUTTERSPEED));
    e->setManualIsoSensitivity(integer(ISOSENSIVITY));
    e->setMeteringMode(QCameraExposure::MeteringMode(integer(METERINGMODE)));
    e->setSpotMeteringPoint(point(SPOTMETERINGPOINT));
    e->setFlashMode(QCameraExposure::FlashModes(integer(FLASHMODE)));

    QCameraImageProcessing* p = imageProcessing();
    p->setWhiteBalanceMode(QCameraImageProcessing::WhiteBalanceMode(integer(WHITEBALANCEMODE)));
    p->setManualWhiteBalance(integer(MANUALWHITEBALANCE));
    p->setColorFilter(QCameraImageProcessing::ColorFilter(integer(COLORFILTER)));
    p->setContrast(real(CONTRAST));
    p->setBrightness(real(BRIGHTNESS));
    p->setDenoisingLevel(real(DENOISINGLEVEL));
    p->setSaturation(real(SATURATION));
    p->setSharpeningLevel(real(SHARPENINGLEVEL));

    QCameraFocus* f = focus();
    f->setFocusMode(QCameraFocus::FocusModes(integer(FOCUSMODE)));
    f->setFocusPointMode(QCameraFocus::FocusPointMode(integer(FOCUSPOINTMODE)));
    f->setCustomFocusPoint(point(CUSTOMFOCUSPOINT));
    // Both zooms go in one call, optical first and digital second, the reverse of their order in
    // the key list.
    f->zoomTo(real(OPTICALZOOM), real(DIGITALZOOM));
}

void Camera2::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("name"), deviceName, 0);
    // The description is written only when the open device is the one named in deviceName;
    // otherwise the name would be paired with the description of another device.
    const QCameraInfo opened(*this);
    if (deviceName == opened.deviceName())
        settings.setValue(QStringLiteral("description"), opened.description(), 0);
    settings.setValue(QStringLiteral("label"), property("userDefinedName").toString(), 0);
    settings.setValue(QStringLiteral("modelName"), modelName, 0);
    settings.setValue(QStringLiteral("SERIALNUMBER"), serialNumber, 0);

    // The file has one resolution per camera, taken from the posfinder map. If that map has no
    // entry, as on a camera never set up, -1 is written for width and height.
    const QVariant resolution = posfinderConfiguration.value(RESOLUTION);
    const QSize size = resolution.canConvert<QSize>() ? resolution.toSize() : QSize(-1, -1);
    settings.setValue(QStringLiteral("resolution:width"), size.width(), 0);
    settings.setValue(QStringLiteral("resolution:height"), size.height(), 0);

    const auto inConfiguration = settings.enterGroup(QStringLiteral("configuration"));
    {
        // The inner blocks end one group before the next is entered, so graycode and posfinder
        // become siblings under configuration, where readFromXML looks for them.
        const auto inGraycode = settings.enterGroup(QStringLiteral("graycode"));
        writeValues(settings, graycodeConfiguration);
    }
    {
        const auto inPosfinder = settings.enterGroup(QStringLiteral("posfinder"));
        writeValues(settings, posfinderConfiguration);
    }
}

// Fills the fields and both maps but leaves the device untouched, and returns true even when
// elements are missing. The name from the file replaces deviceName, whichever device is open.
bool Camera2::readFromXML(qtXmlSettings& settings)
{
    deviceName = settings.getValue(QStringLiteral("name"), QString());
    setProperty("userDefinedName", settings.getValue(QStringLiteral("label"), QString()));
    const QString model = settings.getValue(QStringLiteral("modelName"), QString());
    if (model != modelName)
        modelName = model;
    // Two spellings of the serial element are accepted, the upper-case one first. An empty or
    // absent serial becomes "0", so the field is not left empty.
    const QString serial = settings.tagExists(QStringLiteral("SERIALNUMBER"))
        ? settings.getValue(QStringLiteral("SERIALNUMBER"), "0")
        : settings.getValue(QStringLiteral("serialNumber"), "0");
    const QString readSerial = serial.isEmpty() ? QStringLiteral("0") : serial;
    if (readSerial != serialNumber)
        serialNumber = readSerial;

    const QSize resolution(settings.getValue(QStringLiteral("resolution:width"), 0),
        settings.getValue(QStringLiteral("resolution:height"), 0));
    // The single stored resolution goes into both maps; a file without it gives 0 by 0.
    posfinderConfiguration.insert(RESOLUTION, resolution);
    graycodeConfiguration.insert(RESOLUTION, resolution);

    // The older groups are read first and the current ones after them, so where a file has both,
    // the current values win. A group that is absent leaves its map as it was.
    if (const auto inGraycodeSettings = settings.enter(QStringLiteral("graycode_settings"))) {
        readValues(settings, kOlderElements, graycodeConfiguration);
    }
    if (const auto inPosfinderSettings = settings.enter(QStringLiteral("posfinder_settings"))) {
        readValues(settings, kOlderElements, posfinderConfiguration);
    }
    if (const auto inConfiguration = settings.enter(QStringLiteral("configuration"))) {
        if (const auto inGraycode = settings.enter(QStringLiteral("graycode"))) {
            readValues(settings, kConfigurationElements, graycodeConfiguration);
        }
        if (const auto inPosfinder = settings.enter(QStringLiteral("posfinder"))) {
            readValues(settings, kConfigurationElements, posfinderConfiguration);
        }
    }
    return true;
}
