/*
 * Builds a property tree from what a Qt camera reports as supported, and keeps tree, device and
 * active configuration in step. The Camera2 key strings tie the parts together: a key names a tree
 * property, selects a branch in onPropertyChanged and is the key its value is stored under. Edits
 * run from the variant manager through onPropertyChanged to the exposure, image processing or
 * focus object. Device signals run the other way through the other slots, whose setValue calls can
 * re-enter onPropertyChanged. The tree is built before the manager's signal is connected, since
 * filling it would otherwise write to the camera.
 */
#include "CameraEditor.h"

#include "core/camera/Camera2.h"
#include "platform/propertybrowser/QtGroupPropertyManager.h"
#include "platform/propertybrowser/QtVariantEditorFactory.h"
#include "platform/propertybrowser/QtVariantProperty.h"
#include "platform/propertybrowser/QtVariantPropertyManager.h"

#include <QCameraExposure>
#include <QCameraFocus>
#include <QCameraImageProcessing>
#include <QCameraViewfinderSettings>
#include <QMetaEnum>

#include <functional>

namespace {

// These four are compared with the enum values Qt returns for manual exposure, spot metering,
// manual white balance and custom focus point. They decide when the dependent property can be
// edited, so they have to stay equal to Qt's own enumerators.
constexpr int kManualExposure = 1;
constexpr int kSpotMetering = 3;
constexpr int kManualWhiteBalance = 1;
constexpr int kCustomFocusPoint = 3;

// Gives an invalid QMetaEnum for a name the class does not declare, so callers test isValid() and
// need no index check of their own.
QMetaEnum metaEnum(const QMetaObject& owner, const char* name)
{
    const int index = owner.indexOfEnumerator(name);
    return index >= 0 ? owner.enumerator(index) : QMetaEnum();
}

// The key names of the enumeration whose values the control supports, in key order.
QStringList supportedKeys(
    const QMetaObject& owner, const char* name, const std::function<bool(int)>& supported)
{
    QStringList keys;
    const QMetaEnum e = metaEnum(owner, name);
    if (!e.isValid())
        return keys;
    for (int i = 0; i < e.keyCount(); ++i)
        if (supported(e.value(i)))
            keys << QString::fromLatin1(e.key(i));
    return keys;
}

// Turns an enum value into its position in a filtered key list, which is generally not the value
// itself. If a device supports only FocusPointAuto (0) and FocusPointCustom (3), the list has two
// entries and the value 3 gives index 1. The result is -1 when the value has no key or its key was
// filtered out.
int keyIndex(const QStringList& keys, const QMetaObject& owner, const char* name, int value)
{
    const QMetaEnum e = metaEnum(owner, name);
    const char* key = e.isValid() ? e.valueToKey(value) : nullptr;
    return key ? keys.indexOf(QString::fromLatin1(key)) : -1;
}

// The value of a chosen key, or -1 when the enumeration or the key is not known.
int keyValue(const QMetaObject& owner, const char* name, const QString& key)
{
    const QMetaEnum e = metaEnum(owner, name);
    bool ok = false;
    // The ok flag decides the result, because it is set only when the key was really found. The -1
    // for an unknown enumeration leaves ok false, so both failures end in the same answer.
    const int value = e.isValid() ? e.keyToValue(key.toLocal8Bit().constData(), &ok) : -1;
    return ok ? value : -1;
}

// The texts keep the order of the values, so an index into one list is valid for the other.
// onPropertyChanged parses the chosen text back into a number, so the precision given here also
// limits what reaches the camera: 1/60 with 12 digits becomes 0.0166666666667.
QStringList numbers(const QList<qreal>& values, int precision)
{
    QStringList texts;
    for (qreal v : values)
        texts << QString::number(v, 'g', precision);
    return texts;
}

} // namespace

CameraEditor::CameraEditor(Camera2* camera, QWidget* parent)
    : QtTreePropertyBrowser(parent)
    , camera(camera)
    , variantManager(new QtVariantPropertyManager(this))
    , groupManager(new QtGroupPropertyManager(this))
{
    // The factory supplies the edit widgets for variant properties. The group manager gets none,
    // so group rows can be expanded but not edited.
    setFactoryForManager(variantManager, new QtVariantEditorFactory(this));
    if (camera->availability() == QMultimedia::Available)
        buildTree();

    // Connected only after buildTree, so the initial values and enabled states are not sent back
    // to the camera as if the user had entered them.
    connect(
        variantManager, &QtVariantPropertyManager::propertyChanged, this, &CameraEditor::onPropertyChanged);
    // The device signals are connected even when no tree was built. The slots cope with that
    // because they look their property up and test it for null before touching it.
    QCameraExposure* exposure = camera->exposure();
    connect(exposure, &QCameraExposure::apertureChanged, this, &CameraEditor::onApertureChanged);
    connect(exposure, &QCameraExposure::apertureRangeChanged, this, &CameraEditor::onApertureRangeChanged);
    connect(exposure, &QCameraExposure::exposureCompensationChanged, this,
        &CameraEditor::onExposureCompensationChanged);
    connect(exposure, &QCameraExposure::isoSensitivityChanged, this, &CameraEditor::onIsoSensitivityChanged);
    connect(exposure, &QCameraExposure::shutterSpeedChanged, this, &CameraEditor::onShutterSpeedChanged);
    connect(exposure, &QCameraExposure::shutterSpeedRangeChanged, this,
        &CameraEditor::onShutterSpeedRangeChanged);
    QCameraFocus* focus = camera->focus();
    connect(focus, &QCameraFocus::digitalZoomChanged, this, &CameraEditor::onDigitalZoomChanged);
    connect(focus, &QCameraFocus::opticalZoomChanged, this, &CameraEditor::onOpticalZoomChanged);
    connect(
        focus, &QCameraFocus::maximumDigitalZoomChanged, this, &CameraEditor::onMaximumDigitalZoomChanged);
    connect(
        focus, &QCameraFocus::maximumOpticalZoomChanged, this, &CameraEditor::onMaximumOptivalZoomChanged);
}

CameraEditor::~CameraEditor() = default;

// Groups come from their own manager, so find(), which asks the variant manager, does not return
// them. rebuildRange looks the exposure group up by the identifier set here.
QtProperty* CameraEditor::addGroup(const QString& name, const QString& identifier)
{
    QtProperty* group = groupManager->addProperty(name);
    group->setPropertyId(identifier);
    // The second argument is the property to insert after. Passing the last top-level one appends
    // the group, and null places the first group in an empty tree.
    insertProperty(group, properties().isEmpty() ? nullptr : properties().last());
    return group;
}

QtVariantProperty* CameraEditor::addValue(
    QtProperty* group, int type, const QString& name, const char* identifier, const QString& toolTip)
{
    QtVariantProperty* property = variantManager->addProperty(type, name);
    property->setToolTip(toolTip);
    property->setPropertyId(QString::fromLatin1(identifier));
    group->addSubProperty(property);
    return property;
}

// The limits are set before the value, so that the value is judged against its own range and not
// against the manager's default one. The caller gets the property back to set its enabled state.
QtVariantProperty* CameraEditor::addDouble(QtProperty* group, const QString& name, const char* identifier,
    const QString& toolTip, double minimum, double maximum, double step, double value)
{
    QtVariantProperty* property = variantManager->addProperty(QVariant::Double, name);
    property->setAttribute(QStringLiteral("minimum"), minimum);
    property->setAttribute(QStringLiteral("maximum"), maximum);
    property->setAttribute(QStringLiteral("singleStep"), step);
    property->setValue(value);
    property->setToolTip(toolTip);
    property->setPropertyId(QString::fromLatin1(identifier));
    group->addSubProperty(property);
    return property;
}

// The value of a list property is an index into entries, not the camera's own value. An index of
// -1 means that the current setting is not among the entries.
QtVariantProperty* CameraEditor::addList(QtProperty* group, const QString& name, const char* identifier,
    const QString& toolTip, const QStringList& entries, int index)
{
    QtVariantProperty* property = variantManager->addProperty(QtVariantPropertyManager::enumTypeId(), name);
    // The entries have to be in place before the index is set, because the index has no meaning
    // for an empty list.
    property->setAttribute(QStringLiteral("enumNames"), entries);
    property->setValue(index);
    property->setToolTip(toolTip);
    property->setPropertyId(QString::fromLatin1(identifier));
    group->addSubProperty(property);
    return property;
}

void CameraEditor::buildTree()
{
    QtProperty* general = addGroup(tr("General"), QStringLiteral("QCameraImageCapture"));
    // Default-constructed settings place no restriction on the query, so it returns the
    // resolutions for every format and frame rate.
    const QList<QSize> resolutions = camera->supportedViewfinderResolutions(QCameraViewfinderSettings());
    if (!resolutions.isEmpty()) {
        QStringList entries;
        // Entries are made in the order of the resolutions, so the indexOf below gives the
        // matching entry. The "1920x1080" form matters too, since onPropertyChanged splits the
        // text at the 'x' to recover the numbers.
        for (const QSize& size : resolutions)
            entries << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        addList(general, tr("Resolutions"), Camera2::RESOLUTION, QString(), entries,
            resolutions.indexOf(camera->viewfinderSettings().resolution()));
    }
    // A part the device lacks gets no group and no properties. Later lookups of its keys find
    // nothing, which find()'s callers accept.
    if (camera->exposure()->isAvailable())
        buildExposure();
    if (camera->imageProcessing()->isAvailable())
        buildImageProcessing();
    if (camera->focus()->isAvailable())
        buildFocus();
}

void CameraEditor::buildExposure()
{
    QCameraExposure* e = camera->exposure();
    const QMetaObject& meta = QCameraExposure::staticMetaObject;
    QtProperty* group = addGroup(tr("Exposure"), QStringLiteral("QCameraExposure"));
    // In manual mode aperture, shutter speed and ISO can be edited and compensation cannot; in the
    // other modes it is the reverse. onPropertyChanged applies the same split when the mode
    // changes.
    const bool manual = e->exposureMode() == kManualExposure;

    const QStringList modes = supportedKeys(meta, "ExposureMode",
        [e](int v) { return e->isExposureModeSupported(QCameraExposure::ExposureMode(v)); });
    addList(group, tr("Exposure Mode"), Camera2::EXPOSUREMODE, tr("Exposure mode the camera should use"),
        modes, keyIndex(modes, meta, "ExposureMode", e->exposureMode()));

    addDouble(group, tr("Exposure Compensation"), Camera2::EXPOSURECOMPENSATION,
        tr("Exposure compensation allows to adjust the automatically exposure in EV units."), -10, 10, 0.1,
        e->exposureCompensation())
        ->setEnabled(!manual);

    // One flag serves three queries. Each query overwrites it, so it has to be read before the
    // next query is made.
    bool continuous = false;
    const QList<qreal> apertures = e->supportedApertures(&continuous);
    if (!apertures.isEmpty()) {
        const QString tip = tr("Lens aperture is specified as an F number, the ratio of the focal length to "
                               "effective aperture diameter.");
        // A continuous range becomes a number field whose limits are the first and last reported
        // values, which relies on ascending order. Separate steps become a list: for apertures
        // 2.8, 4 and 5.6 with 4 set, the index is 1. The same key serves both forms, so later code
        // has to ask the property which form it has.
        QtVariantProperty* p = continuous ? addDouble(group, tr("Aperture"), Camera2::APERTURE, tip,
                                   apertures.first(), apertures.last(), 0.1, e->aperture())
                                          : addList(group, tr("Aperture"), Camera2::APERTURE, tip,
                                              numbers(apertures, 6), apertures.indexOf(e->aperture()));
        p->setEnabled(manual);
    }

    const QList<qreal> speeds = e->supportedShutterSpeeds(&continuous);
    if (!speeds.isEmpty()) {
        const QString tip = tr("The shutter speed in seconds.");
        QtVariantProperty* p = nullptr;
        if (continuous) {
            // Set up by hand because addDouble has no argument for the number of decimals. Short
            // exposures need them: 1/8000 s is 0.000125, which takes all six places.
            p = variantManager->addProperty(QVariant::Double, tr("Shutter Speed"));
            p->setAttribute(QStringLiteral("minimum"), speeds.first());
            p->setAttribute(QStringLiteral("maximum"), speeds.last());
            p->setAttribute(QStringLiteral("singleStep"), 0.001);
            p->setAttribute(QStringLiteral("decimals"), 6);
            p->setValue(e->shutterSpeed());
            p->setToolTip(tip);
            p->setPropertyId(QString::fromLatin1(Camera2::SHUTTERSPEED));
            group->addSubProperty(p);
        } else {
            p = addList(group, tr("Shutter Speed"), Camera2::SHUTTERSPEED, tip, numbers(speeds, 12),
                speeds.indexOf(e->shutterSpeed()));
        }
        p->setEnabled(manual);
    }

    const QList<int> isos = e->supportedIsoSensitivities(&continuous);
    if (!isos.isEmpty()) {
        const QString tip = tr("The sensors ISO sensitivity");
        QtVariantProperty* p = nullptr;
        if (continuous) {
            // A continuous ISO range is a plain Int property. A list property also holds an Int,
            // its index, so the two are told apart by property type and not by value type.
            p = variantManager->addProperty(QVariant::Int, tr("ISO"));
            p->setAttribute(QStringLiteral("minimum"), isos.first());
            p->setAttribute(QStringLiteral("maximum"), isos.last());
            p->setAttribute(QStringLiteral("singleStep"), 1);
            p->setValue(e->isoSensitivity());
            p->setToolTip(tip);
            p->setPropertyId(QString::fromLatin1(Camera2::ISOSENSIVITY));
            group->addSubProperty(p);
        } else {
            QStringList entries;
            // Each entry is the ISO number as text, and onPropertyChanged converts the chosen text
            // back with toInt().
            for (int iso : isos)
                entries << QString::number(double(iso), 'g', 6);
            p = addList(
                group, tr("ISO"), Camera2::ISOSENSIVITY, tip, entries, isos.indexOf(e->isoSensitivity()));
        }
        p->setEnabled(manual);
    }

    const QStringList metering = supportedKeys(meta, "MeteringMode",
        [e](int v) { return e->isMeteringModeSupported(QCameraExposure::MeteringMode(v)); });
    addList(group, tr("Metering Mode"), Camera2::METERINGMODE, tr("Metering mode the camera should use."),
        metering, keyIndex(metering, meta, "MeteringMode", e->meteringMode()));

    // The point exists only on devices that support spot metering, and it can be edited only while
    // that mode is active. On other devices the key is not in the tree, and enabling it later does
    // nothing.
    if (e->isMeteringModeSupported(QCameraExposure::MeteringSpot)) {
        QtVariantProperty* p = variantManager->addProperty(QVariant::PointF, tr("Metering Spot"));
        p->setValue(e->spotMeteringPoint());
        p->setToolTip(tr("The spot metering point is the normalized position of the point of the image where "
                         "exposure metering will be performed."));
        p->setPropertyId(QString::fromLatin1(Camera2::SPOTMETERINGPOINT));
        group->addSubProperty(p);
        p->setEnabled(e->meteringMode() == kSpotMetering);
    }

    const QStringList flash = supportedKeys(
        meta, "FlashModes", [e](int v) { return e->isFlashModeSupported(QCameraExposure::FlashModes(v)); });
    addList(group, tr("Flash Mode"), Camera2::FLASHMODE, tr("Flash mode the camera should use."), flash,
        keyIndex(flash, meta, "FlashModes", int(e->flashMode())));
}

void CameraEditor::buildImageProcessing()
{
    QCameraImageProcessing* p = camera->imageProcessing();
    const QMetaObject& meta = QCameraImageProcessing::staticMetaObject;
    QtProperty* group = addGroup(tr("Image Processing"), QStringLiteral("QCameraImageProcessing"));

    const QStringList balance = supportedKeys(meta, "WhiteBalanceMode",
        [p](int v) { return p->isWhiteBalanceModeSupported(QCameraImageProcessing::WhiteBalanceMode(v)); });
    addList(group, tr("WhiteBalance Mode"), Camera2::WHITEBALANCEMODE,
        tr("White balance mode the camera should use."), balance,
        keyIndex(balance, meta, "WhiteBalanceMode", p->whiteBalanceMode()));

    // As with the metering spot, the temperature is offered only if the manual mode is supported,
    // and is enabled only while that mode is set.
    if (p->isWhiteBalanceModeSupported(QCameraImageProcessing::WhiteBalanceManual)) {
        QtVariantProperty* w = variantManager->addProperty(QVariant::Int, tr("White Balance"));
        w->setAttribute(QStringLiteral("minimum"), 0);
        w->setAttribute(QStringLiteral("maximum"), 100000);
        w->setAttribute(QStringLiteral("singleStep"), 1);
        // The camera reports a floating-point temperature. The conversion drops the fraction, so
        // 5600.7 is shown as 5600.
        w->setValue(int(p->manualWhiteBalance()));
        w->setToolTip(tr("The color temperature in K."));
        w->setPropertyId(QString::fromLatin1(Camera2::MANUALWHITEBALANCE));
        group->addSubProperty(w);
        w->setEnabled(p->whiteBalanceMode() == kManualWhiteBalance);
    }

    const QStringList filters = supportedKeys(meta, "ColorFilter",
        [p](int v) { return p->isColorFilterSupported(QCameraImageProcessing::ColorFilter(v)); });
    addList(group, tr("Color Filter"), Camera2::COLORFILTER,
        tr("Color filter to apply to the captured data."), filters,
        keyIndex(filters, meta, "ColorFilter", p->colorFilter()));

    // These five adjustments share the range -1 to 1 with a step of 0.1. They are added whenever
    // image processing is available, without a support query for each one.
    addDouble(group, tr("Contrast"), Camera2::CONTRAST, tr("Contrast adjustment setting."), -1, 1, 0.1,
        p->contrast());
    addDouble(group, tr("Brightness"), Camera2::BRIGHTNESS, tr("Brightness adjustment setting."), -1, 1, 0.1,
        p->brightness());
    addDouble(group, tr("Denoising Level"), Camera2::DENOISINGLEVEL, tr("Denoising adjustment setting."), -1,
        1, 0.1, p->denoisingLevel());
    addDouble(group, tr("Saturation"), Camera2::SATURATION, tr("Saturation adjustment setting."), -1, 1, 0.1,
        p->saturation());
    addDouble(group, tr("Sharpening Level"), Camera2::SHARPENINGLEVEL, tr("Sharpening adjustment setting."),
        -1, 1, 0.1, p->sharpeningLevel());
}

void CameraEditor::buildFocus()
{
    QCameraFocus* f = camera->focus();
    const QMetaObject& meta = QCameraFocus::staticMetaObject;
    QtProperty* group = addGroup(tr("Focus"), QStringLiteral("QCameraFocus"));

    const QStringList modes = supportedKeys(
        meta, "FocusMode", [f](int v) { return f->isFocusModeSupported(QCameraFocus::FocusModes(v)); });
    // The focus mode is a set of flags. A combination of several flags has no single key, so
    // keyIndex gives -1 for it and no entry matches.
    addList(group, tr("Focus Mode"), Camera2::FOCUSMODE, tr("The focus mode to use."), modes,
        keyIndex(modes, meta, "FocusMode", int(f->focusMode())));

    const QStringList points = supportedKeys(meta, "FocusPointMode",
        [f](int v) { return f->isFocusPointModeSupported(QCameraFocus::FocusPointMode(v)); });
    addList(group, tr("Focus Point Mode"), Camera2::FOCUSPOINTMODE, tr("The focus point mode to use."),
        points, keyIndex(points, meta, "FocusPointMode", f->focusPointMode()));

    // Offered only if the device supports a custom point, and enabled only while FocusPointCustom
    // is the current point mode.
    if (f->isFocusPointModeSupported(QCameraFocus::FocusPointCustom)) {
        QtVariantProperty* p = variantManager->addProperty(QVariant::PointF, tr("Custom Focus Point"));
        p->setValue(f->customFocusPoint());
        p->setToolTip(tr("The position of the custom focus point in relative frame coordinates."));
        p->setPropertyId(QString::fromLatin1(Camera2::CUSTOMFOCUSPOINT));
        group->addSubProperty(p);
        p->setEnabled(f->focusPointMode() == kCustomFocusPoint);
    }

    // The upper limits are those of this moment. The two slots for the maximum zoom raise or lower
    // them when the device reports a change.
    addDouble(group, tr("Digital Zoom"), Camera2::DIGITALZOOM, tr("The digital zoom."), 0,
        f->maximumDigitalZoom(), 0.1, f->digitalZoom());
    addDouble(group, tr("Optical Zoom"), Camera2::OPTICALZOOM, tr("The optical zoom."), 0,
        f->maximumOpticalZoom(), 0.1, f->opticalZoom());
}

// Searches by identifier, so the result stays right after rebuildRange has replaced a property
// object. Do not keep the returned pointer across such a change, because the old object is
// deleted.
QtVariantProperty* CameraEditor::find(const char* identifier) const
{
    return variantManager->variantProperty(variantManager->qtProperty(QString::fromLatin1(identifier)));
}

// A key without a property is silently ignored, which lets the mode branches switch dependent
// fields without asking whether the device has them. A change of state also makes the manager
// report the property as changed, which re-enters onPropertyChanged.
void CameraEditor::setEnabled(const char* identifier, bool enabled)
{
    if (QtVariantProperty* p = find(identifier))
        p->setEnabled(enabled);
}

// The configuration uses the same string as the tree property. Without an active configuration the
// value is not recorded, though the camera has already been set.
void CameraEditor::store(const char* identifier, const QVariant& value)
{
    if (camera->activeConfiguration)
        camera->activeConfiguration->insert(QString::fromLatin1(identifier), value);
}

// Receives user edits as well as changes made by the slots and by setEnabled. It resolves the
// property's key, turns a list index into the chosen text, sets the camera and then stores the
// value. A key that matches no branch has no effect.
void CameraEditor::onPropertyChanged(QtProperty* property)
{
    QtVariantProperty* p = variantManager->variantProperty(property);
    // The enabled test keeps automatic values automatic. When the camera changes its aperture by
    // itself outside manual mode, the slot updates the disabled property, and this return stops
    // that value from being sent back as a manual aperture.
    if (!p || p->propertyId().isEmpty() || !p->isEnabled())
        return;
    const QString id = p->propertyId();
    const QStringList parts = id.split(QStringLiteral("::"), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return;

    const bool isList = p->propertyType() == QtVariantPropertyManager::enumTypeId();
    QString chosen;
    if (isList) {
        // The list itself is the source of the chosen text, so no query to the camera is needed.
        // An index of -1, or one beyond the entries, stands for no choice and changes nothing.
        const QStringList entries = p->attributeValue(QStringLiteral("enumNames")).toStringList();
        const int index = p->value().toInt();
        if (index < 0 || index >= entries.size())
            return;
        chosen = entries.at(index);
    }
    // For a list this is only the index, so the list branches below use the chosen text instead.
    const QVariant value = p->value();
    QCameraExposure* e = camera->exposure();
    QCameraImageProcessing* ip = camera->imageProcessing();
    QCameraFocus* f = camera->focus();
    const QMetaObject& exposureMeta = QCameraExposure::staticMetaObject;
    const QMetaObject& processingMeta = QCameraImageProcessing::staticMetaObject;
    const QMetaObject& focusMeta = QCameraFocus::staticMetaObject;

    if (id == Camera2::RESOLUTION) {
        // "1920x1080" gives the parts "1920" and "1080", so first() is the width and last() the
        // height.
        const QStringList size = chosen.split(QLatin1Char('x'), Qt::SkipEmptyParts);
        const int width = size.first().toInt();
        const int height = size.last().toInt();
        // Starts from default settings, so only the resolution is requested and the other
        // viewfinder settings are left to the camera.
        QCameraViewfinderSettings settings;
        settings.setResolution(width, height);
        camera->setViewfinderSettings(settings);
        store(Camera2::RESOLUTION, QSize(width, height));
    } else if (id == Camera2::EXPOSUREMODE) {
        // The key is translated back to its enum value, because the list index counts supported
        // modes only. An unknown key ends the call before camera or configuration is touched.
        const int mode = keyValue(exposureMeta, "ExposureMode", chosen);
        if (mode < 0)
            return;
        e->setExposureMode(QCameraExposure::ExposureMode(mode));
        const bool manual = mode == kManualExposure;
        // Leaving manual mode hands all three values back to the camera. This comes before the
        // fields are disabled below, and the camera already has its new mode when enabled fields
        // apply their values.
        if (!manual) {
            e->setAutoAperture();
            e->setAutoIsoSensitivity();
            e->setAutoShutterSpeed();
        }
        // Each flip applies (when enabled) the value the property shows, through a nested call.
        setEnabled(Camera2::APERTURE, manual);
        setEnabled(Camera2::ISOSENSIVITY, manual);
        setEnabled(Camera2::SHUTTERSPEED, manual);
        setEnabled(Camera2::EXPOSURECOMPENSATION, !manual);
        // Stored last, so on a switch to manual mode the nested calls have already put the
        // aperture, ISO and shutter speed they applied into the configuration.
        store(Camera2::EXPOSUREMODE, mode);
    } else if (id == Camera2::EXPOSURECOMPENSATION) {
        e->setExposureCompensation(value.toDouble());
        store(Camera2::EXPOSURECOMPENSATION, value.toDouble());
    } else if (id == Camera2::APERTURE) {
        // A list property holds an Int index, so a value type other than Double means that the
        // number has to be parsed from the chosen text. With the entries 2.8, 4 and 5.6, index 2
        // gives the text "5.6" and then 5.6.
        const double aperture = p->valueType() != QVariant::Double ? chosen.toDouble() : value.toDouble();
        e->setManualAperture(aperture);
        store(Camera2::APERTURE, aperture);
    } else if (id == Camera2::SHUTTERSPEED) {
        const double speed = p->valueType() != QVariant::Double ? chosen.toDouble() : value.toDouble();
        e->setManualShutterSpeed(speed);
        store(Camera2::SHUTTERSPEED, speed);
    } else if (id == Camera2::ISOSENSIVITY) {
        // Here the property type has to decide, because both the list and the plain field hold an
        // Int.
        const int iso = isList ? chosen.toInt() : value.toInt();
        e->setManualIsoSensitivity(iso);
        store(Camera2::ISOSENSIVITY, iso);
    } else if (id == Camera2::METERINGMODE) {
        const int mode = keyValue(exposureMeta, "MeteringMode", chosen);
        if (mode < 0)
            return;
        e->setMeteringMode(QCameraExposure::MeteringMode(mode));
        // Enabling the point re-enters this method and sends the point shown in the tree to the
        // camera, which is already in spot metering by then.
        setEnabled(Camera2::SPOTMETERINGPOINT, mode == kSpotMetering);
        store(Camera2::METERINGMODE, mode);
    } else if (id == Camera2::SPOTMETERINGPOINT) {
        e->setSpotMeteringPoint(value.toPointF());
        store(Camera2::SPOTMETERINGPOINT, value.toPointF());
    } else if (id == Camera2::FLASHMODE) {
        const int mode = keyValue(exposureMeta, "FlashMode", chosen);
        if (mode < 0)
            return;
        e->setFlashMode(QCameraExposure::FlashModes(mode));
        store(Camera2::FLASHMODE, mode);
    } else if (id == Camera2::WHITEBALANCEMODE) {
        const int mode = keyValue(processingMeta, "WhiteBalanceMode", chosen);
        if (mode < 0)
            return;
        ip->setWhiteBalanceMode(QCameraImageProcessing::WhiteBalanceMode(mode));
        // On a change to manual mode this also applies the temperature shown in the tree, through
        // a nested call.
        setEnabled(Camera2::MANUALWHITEBALANCE, mode == kManualWhiteBalance);
        store(Camera2::WHITEBALANCEMODE, mode);
    } else if (id == Camera2::MANUALWHITEBALANCE) {
        ip->setManualWhiteBalance(value.toDouble());
        store(Camera2::MANUALWHITEBALANCE, value.toInt());
    } else if (id == Camera2::COLORFILTER) {
        const int filter = keyValue(processingMeta, "ColorFilter", chosen);
        if (filter < 0)
            return;
        ip->setColorFilter(QCameraImageProcessing::ColorFilter(filter));
        store(Camera2::COLORFILTER, filter);
    } else if (id == Camera2::CONTRAST) {
        ip->setContrast(value.toDouble());
        store(Camera2::CONTRAST, value.toDouble());
    } else if (id == Camera2::BRIGHTNESS) {
        ip->setBrightness(value.toDouble());
        store(Camera2::BRIGHTNESS, value.toDouble());
    } else if (id == Camera2::DENOISINGLEVEL) {
        ip->setDenoisingLevel(value.toDouble());
        store(Camera2::DENOISINGLEVEL, value.toDouble());
    } else if (id == Camera2::SATURATION) {
        ip->setSaturation(value.toDouble());
        store(Camera2::SATURATION, value.toDouble());
    } else if (id == Camera2::SHARPENINGLEVEL) {
        ip->setSharpeningLevel(value.toDouble());
        store(Camera2::SHARPENINGLEVEL, value.toDouble());
    } else if (id == Camera2::FOCUSMODE) {
        const int mode = keyValue(focusMeta, "FocusMode", chosen);
        if (mode < 0)
            return;
        f->setFocusMode(QCameraFocus::FocusModes(mode));
        store(Camera2::FOCUSMODE, mode);
    } else if (id == Camera2::FOCUSPOINTMODE) {
        const int mode = keyValue(focusMeta, "FocusPointMode", chosen);
        if (mode < 0)
            return;
        f->setFocusPointMode(QCameraFocus::FocusPointMode(mode));
        // The point mode is set first, so the point that the nested call applies arrives in a
        // camera that already uses custom points.
        setEnabled(Camera2::CUSTOMFOCUSPOINT, mode == kCustomFocusPoint);
        store(Camera2::FOCUSPOINTMODE, mode);
    } else if (id == Camera2::CUSTOMFOCUSPOINT) {
        f->setCustomFocusPoint(value.toPointF());
        store(Camera2::CUSTOMFOCUSPOINT, value.toPointF());
    } else if (id == Camera2::DIGITALZOOM) {
        // zoomTo takes the optical and the digital factor together. The one not edited is passed
        // on with its current value, so that changing one zoom does not reset the other.
        f->zoomTo(f->opticalZoom(), value.toDouble());
        store(Camera2::DIGITALZOOM, value.toDouble());
    } else if (id == Camera2::OPTICALZOOM) {
        f->zoomTo(value.toDouble(), f->digitalZoom());
        store(Camera2::OPTICALZOOM, value.toDouble());
    }
}

// Mirrors the device's aperture into whichever form the property has, a number or a list index.
// The value is stored even when the tree has no such property.
void CameraEditor::onApertureChanged(double aperture)
{
    if (QtVariantProperty* p = find(Camera2::APERTURE)) {
        if (p->valueType() == QVariant::Double) {
            p->setValue(aperture);
        } else {
            bool continuous = false;
            // The index is looked up in a fresh query, which has to agree with the entries shown;
            // rebuildRange renews those after a range change. The match is exact, so an aperture
            // not in the list gives -1.
            p->setValue(camera->exposure()->supportedApertures(&continuous).indexOf(aperture));
        }
    }
    store(Camera2::APERTURE, aperture);
}

void CameraEditor::onShutterSpeedChanged(double value)
{
    if (QtVariantProperty* p = find(Camera2::SHUTTERSPEED)) {
        if (p->valueType() == QVariant::Double) {
            p->setValue(value);
        } else {
            // The flag is needed only for the call. The list form is already known from the
            // property's value type.
            bool continuous = false;
            p->setValue(camera->exposure()->supportedShutterSpeeds(&continuous).indexOf(value));
        }
    }
    store(Camera2::SHUTTERSPEED, value);
}

void CameraEditor::onIsoSensitivityChanged(int value)
{
    if (QtVariantProperty* p = find(Camera2::ISOSENSIVITY)) {
        // Both tests are needed. A list property also has the value type Int, and without the
        // second test an ISO of 400 would be set as list index 400.
        if (p->valueType() == QVariant::Int && p->propertyType() != QtVariantPropertyManager::enumTypeId()) {
            p->setValue(value);
        } else {
            bool continuous = false;
            p->setValue(camera->exposure()->supportedIsoSensitivities(&continuous).indexOf(value));
        }
    }
    store(Camera2::ISOSENSIVITY, value);
}

void CameraEditor::onExposureCompensationChanged(double value)
{
    // If the property is enabled, a changed value also passes through onPropertyChanged and is
    // sent to the camera again. In manual mode the property is disabled, and the value is only
    // shown and stored.
    if (QtVariantProperty* p = find(Camera2::EXPOSURECOMPENSATION))
        p->setValue(value);
    store(Camera2::EXPOSURECOMPENSATION, value);
}

void CameraEditor::onDigitalZoomChanged(double value)
{
    if (QtVariantProperty* p = find(Camera2::DIGITALZOOM))
        p->setValue(value);
    store(Camera2::DIGITALZOOM, value);
}

void CameraEditor::onOpticalZoomChanged(double value)
{
    if (QtVariantProperty* p = find(Camera2::OPTICALZOOM))
        p->setValue(value);
    store(Camera2::OPTICALZOOM, value);
}

void CameraEditor::onMaximumDigitalZoomChanged(double value)
{
    // Only the upper limit is changed here. The zoom factor itself arrives separately through
    // onDigitalZoomChanged.
    if (QtVariantProperty* p = find(Camera2::DIGITALZOOM))
        p->setAttribute(QStringLiteral("maximum"), value);
}

void CameraEditor::onMaximumOptivalZoomChanged(double value)
{
    if (QtVariantProperty* p = find(Camera2::OPTICALZOOM))
        p->setAttribute(QStringLiteral("maximum"), value);
}

void CameraEditor::onApertureRangeChanged()
{
    rebuildRange(Camera2::APERTURE);
}

void CameraEditor::onShutterSpeedRangeChanged()
{
    rebuildRange(Camera2::SHUTTERSPEED);
}

// Handles two cases: the property keeps its form and gets new limits or entries, or the device has
// switched between continuous and stepped values and the property is replaced. A setting that
// buildExposure left out is not created here.
void CameraEditor::rebuildRange(const char* identifier)
{
    QtVariantProperty* p = find(identifier);
    if (!p)
        return;
    const bool aperture = QString::fromLatin1(identifier) == Camera2::APERTURE;
    QCameraExposure* e = camera->exposure();
    bool continuous = false;
    const QList<qreal> range
        = aperture ? e->supportedApertures(&continuous) : e->supportedShutterSpeeds(&continuous);
    const bool isDouble = p->propertyType() == QVariant::Double;
    const bool isList = p->propertyType() == QtVariantPropertyManager::enumTypeId();

    // True when the form no longer fits the device, for example a list built from steps while the
    // device now reports a continuous range.
    if ((continuous && !isDouble) || (!continuous && !isList)) {
        QtProperty* group = groupManager->qtProperty(QStringLiteral("QCameraExposure"));
        QtVariantProperty* replacement = variantManager->addProperty(
            continuous ? int(QVariant::Double) : QtVariantPropertyManager::enumTypeId(), p->propertyName());
        replacement->setPropertyId(p->propertyId());
        // The same rule as in buildExposure: aperture and shutter speed can be edited only in
        // manual mode.
        replacement->setEnabled(e->exposureMode() == kManualExposure);
        replacement->setToolTip(p->toolTip());
        if (group) {
            // Inserted directly after the old property before that one is removed, so the row
            // keeps its place in the group.
            group->insertSubProperty(replacement, p);
            group->removeSubProperty(p);
        }
        // The old one goes before the new one takes values, so the identifier names only the new one.
        delete p;
        p = replacement;
    }

    // Read from the camera and not from the property, since a replacement holds no value yet and
    // the old index may not fit the new entries.
    const qreal current = aperture ? e->aperture() : e->shutterSpeed();
    if (continuous) {
        // With an empty range there are no ends to read, so the limits stay as they are.
        if (!range.isEmpty()) {
            p->setAttribute(QStringLiteral("minimum"), range.first());
            p->setAttribute(QStringLiteral("maximum"), range.last());
            p->setAttribute(QStringLiteral("singleStep"), 0.1);
        }
        p->setValue(current);
    } else {
        // The entries are renewed before the index, which counts in the new range. For a range of
        // 4, 5.6 and 8 with 5.6 set, the index is 1; a current value missing from the range gives
        // -1.
        p->setAttribute(QStringLiteral("enumNames"), numbers(range, 6));
        p->setValue(range.indexOf(current));
    }
}
