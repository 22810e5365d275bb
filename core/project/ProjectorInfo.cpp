#include "ProjectorInfo.h"

#include "core/geometry/MathConstants.h"
#include "core/project/qtXmlSettings.h"
#include "ui/clipping/ClippingEditWatch.h"
#include "ui/clipping/ClippingScene.h"

#include <cmath>

namespace {

template <typename T> bool same(const T& a, const T& b)
{
    return a == b;
}
bool same(const BrightAdjustGrid& a, const BrightAdjustGrid& b)
{
    return ProjectorInfo::sameGrid(a, b);
}
bool same(const DistanceMeasureFadeout& a, const DistanceMeasureFadeout& b)
{
    return ProjectorInfo::sameFadeout(a, b);
}

// The change rule every setter follows: nothing on an equal value, else store, field signal, then
// settingsChanged().
template <typename T>
void change(ProjectorInfo* record, T& field, const T& value, void (ProjectorInfo::*signal)(T))
{
    if (same(field, value))
        return;
    field = value;
    emit(record->*signal)(field);
    emit record->settingsChanged();
}

// Reads the group into the value where the element exists; leaves it as it was otherwise.
template <typename T> void readGroup(qtXmlSettings& settings, const QString& name, T& value)
{
    if (const auto group = settings.enter(name))
        value.readFromXML(settings);
}

template <typename T> void writeGroup(qtXmlSettings& settings, const QString& name, T& value)
{
    const auto group = settings.enterGroup(name);
    value.writeToXML(settings);
}

void readColourGrids(qtXmlSettings& settings, const QString& name, BrightAdjustGrid& r, BrightAdjustGrid& g,
    BrightAdjustGrid& b)
{
    const auto grids = settings.enter(name);
    if (!grids)
        return;
    readGroup(settings, QStringLiteral("gridRed"), r);
    readGroup(settings, QStringLiteral("gridGreen"), g);
    readGroup(settings, QStringLiteral("gridBlue"), b);
}

void writeColourGrids(qtXmlSettings& settings, const QString& name, BrightAdjustGrid& r, BrightAdjustGrid& g,
    BrightAdjustGrid& b)
{
    const auto grids = settings.enterGroup(name);
    writeGroup(settings, QStringLiteral("gridRed"), r);
    writeGroup(settings, QStringLiteral("gridGreen"), g);
    writeGroup(settings, QStringLiteral("gridBlue"), b);
}

} // namespace

ProjectorInfo::ProjectorInfo(QObject* parent)
    : QObject(parent)
    , clipData(new ClippingScene(this))
    , clipEdits(new ClippingEditWatch(clipData))
{
    connect(clipEdits, &ClippingEditWatch::edited, this, &ProjectorInfo::clipDataEdited);
    static const bool registered = [] {
        qRegisterMetaType<BrightAdjustGrid>();
        qRegisterMetaType<DistanceMeasureFadeout>();
        qRegisterMetaType<Touches>("std::vector<std::vector<int>>");
        return true;
    }();
    Q_UNUSED(registered);
}

ProjectorInfo::~ProjectorInfo() = default;

bool ProjectorInfo::sameGrid(const BrightAdjustGrid& a, const BrightAdjustGrid& b)
{
    return a.columns == b.columns && a.rows == b.rows && a.fadeValues == b.fadeValues;
}

bool ProjectorInfo::sameFadeout(const DistanceMeasureFadeout& a, const DistanceMeasureFadeout& b)
{
    return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

void ProjectorInfo::readFromXML(qtXmlSettings& settings)
{
    blendGroup = settings.getValue(QStringLiteral("blendGroup"), 0);
    if (const auto clip = settings.enter(QStringLiteral("clipData"))) {
        clipData->readFromXML(settings);
        clipEdits->rebase();
    }
    readGroup(settings, QStringLiteral("grid"), grid);
    brightness = settings.getValue(QStringLiteral("brightness"), 1000.0);
    contrast = settings.getValue(QStringLiteral("contrast"), 1000.0);
    mappingIndex = settings.getValue(QStringLiteral("mappingIndex"), 0);
    stereoType = settings.getValue(QStringLiteral("stereoType"), 0);
    overlaps = settings.getValue(QStringLiteral("overlaps"), std::vector<int>());
    activate = settings.getAttribute(QStringLiteral("overlaps"), QStringLiteral("activate"), 0) != 0;

    touches.clear();
    if (const auto group = settings.enter(QStringLiteral("touches"))) {
        const int count = settings.getNumTags(QStringLiteral("touch"));
        for (int i = 0; i < count; ++i)
            touches.push_back(settings.getValue(QStringLiteral("touch"), std::vector<int>(), i));
    }
    readGroup(settings, QStringLiteral("fadeout"), fadeout);

    chipOversizeOverride
        = settings.getAttribute(QStringLiteral("chipOversize"), QStringLiteral("override"), 0) != 0;
    if (const auto chip = settings.enter(QStringLiteral("chipOversize"))) {
        chipOversizeLeft = settings.getValue(QStringLiteral("left"), 0.0);
        chipOversizeRight = settings.getValue(QStringLiteral("right"), 0.0);
        chipOversizeTop = settings.getValue(QStringLiteral("top"), 0.0);
        chipOversizeBottom = settings.getValue(QStringLiteral("bottom"), 0.0);
    }
    readColourGrids(settings, QStringLiteral("blcTweak"), blcTweakR, blcTweakG, blcTweakB);
    readColourGrids(settings, QStringLiteral("whiteTweak"), whiteTweakR, whiteTweakG, whiteTweakB);
    readColourGrids(settings, QStringLiteral("directionalTweak"), directionalTweakR, directionalTweakG,
        directionalTweakB);
}

void ProjectorInfo::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("blendGroup"), blendGroup);
    writeGroup(settings, QStringLiteral("clipData"), *clipData);
    clipEdits->rebase();
    writeGroup(settings, QStringLiteral("grid"), grid);
    settings.setValue(QStringLiteral("brightness"), brightness);
    settings.setValue(QStringLiteral("contrast"), contrast);
    settings.setValue(QStringLiteral("mappingIndex"), mappingIndex);
    settings.setValue(QStringLiteral("stereoType"), stereoType);
    settings.setValue(QStringLiteral("overlaps"), overlaps);
    settings.setAttribute(QStringLiteral("overlaps"), QStringLiteral("activate"), int(activate));

    {
        const auto group = settings.enterGroup(QStringLiteral("touches"));
        settings.clear();
        for (size_t i = 0; i < touches.size(); ++i)
            settings.setValue(QStringLiteral("touch"), touches[i], int(i));
    }

    writeGroup(settings, QStringLiteral("fadeout"), fadeout);

    settings.ensureTag(QStringLiteral("chipOversize"));
    settings.setAttribute(
        QStringLiteral("chipOversize"), QStringLiteral("override"), int(chipOversizeOverride));
    if (const auto chip = settings.enter(QStringLiteral("chipOversize"))) {
        settings.setValue(QStringLiteral("left"), chipOversizeLeft);
        settings.setValue(QStringLiteral("right"), chipOversizeRight);
        settings.setValue(QStringLiteral("top"), chipOversizeTop);
        settings.setValue(QStringLiteral("bottom"), chipOversizeBottom);
    }

    writeColourGrids(settings, QStringLiteral("blcTweak"), blcTweakR, blcTweakG, blcTweakB);
    writeColourGrids(settings, QStringLiteral("whiteTweak"), whiteTweakR, whiteTweakG, whiteTweakB);
    writeColourGrids(settings, QStringLiteral("directionalTweak"), directionalTweakR, directionalTweakG,
        directionalTweakB);
}

void ProjectorInfo::setBlendGroup(int value)
{
    change(this, blendGroup, value, &ProjectorInfo::blendGroupChanged);
}
void ProjectorInfo::setMappingIndex(int value)
{
    change(this, mappingIndex, value, &ProjectorInfo::mappingIndexChanged);
}
void ProjectorInfo::setStereoType(int value)
{
    change(this, stereoType, value, &ProjectorInfo::stereoTypeChanged);
}
void ProjectorInfo::setGrid(const BrightAdjustGrid& value)
{
    change(this, grid, value, &ProjectorInfo::gridChanged);
}
void ProjectorInfo::setBrightness(double value)
{
    change(this, brightness, value, &ProjectorInfo::brightnessChanged);
}
void ProjectorInfo::setContrast(double value)
{
    change(this, contrast, value, &ProjectorInfo::contrastChanged);
}
void ProjectorInfo::setFadeout(const DistanceMeasureFadeout& value)
{
    change(this, fadeout, value, &ProjectorInfo::fadeoutChanged);
}
void ProjectorInfo::setTouches(Touches value)
{
    change(this, touches, value, &ProjectorInfo::touchesChanged);
}
void ProjectorInfo::setChipOversizeOverride(bool value)
{
    change(this, chipOversizeOverride, value, &ProjectorInfo::chipOversizeOverrideChanged);
}
void ProjectorInfo::setChipOversizeTop(double value)
{
    change(this, chipOversizeTop, value, &ProjectorInfo::chipOversizeTopChanged);
}
void ProjectorInfo::setChipOversizeBottom(double value)
{
    change(this, chipOversizeBottom, value, &ProjectorInfo::chipOversizeBottomChanged);
}
void ProjectorInfo::setChipOversizeLeft(double value)
{
    change(this, chipOversizeLeft, value, &ProjectorInfo::chipOversizeLeftChanged);
}
void ProjectorInfo::setChipOversizeRight(double value)
{
    change(this, chipOversizeRight, value, &ProjectorInfo::chipOversizeRightChanged);
}
void ProjectorInfo::setWhiteTweakR(const BrightAdjustGrid& value)
{
    change(this, whiteTweakR, value, &ProjectorInfo::whiteTweakRChanged);
}
void ProjectorInfo::setWhiteTweakG(const BrightAdjustGrid& value)
{
    change(this, whiteTweakG, value, &ProjectorInfo::whiteTweakGChanged);
}
void ProjectorInfo::setWhiteTweakB(const BrightAdjustGrid& value)
{
    change(this, whiteTweakB, value, &ProjectorInfo::whiteTweakBChanged);
}
void ProjectorInfo::setBlcTweakR(const BrightAdjustGrid& value)
{
    change(this, blcTweakR, value, &ProjectorInfo::blcTweakRChanged);
}
void ProjectorInfo::setBlcTweakG(const BrightAdjustGrid& value)
{
    change(this, blcTweakG, value, &ProjectorInfo::blcTweakGChanged);
}
void ProjectorInfo::setBlcTweakB(const BrightAdjustGrid& value)
{
    change(this, blcTweakB, value, &ProjectorInfo::blcTweakBChanged);
}
void ProjectorInfo::setDirectionalTweakR(const BrightAdjustGrid& value)
{
    change(this, directionalTweakR, value, &ProjectorInfo::directionalTweakRChanged);
}
void ProjectorInfo::setDirectionalTweakG(const BrightAdjustGrid& value)
{
    change(this, directionalTweakG, value, &ProjectorInfo::directionalTweakGChanged);
}
void ProjectorInfo::setDirectionalTweakB(const BrightAdjustGrid& value)
{
    change(this, directionalTweakB, value, &ProjectorInfo::directionalTweakBChanged);
}

QImage ProjectorInfo::getDirectionalTweakImage(int width, int height, double gamma) const
{
    QImage image(width, height, QImage::Format_ARGB32);
    if (width < 1 || height < 1)
        return image;
    for (int i = 0; i < height; ++i) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(i));
        const double a = Fadeout::nodePosition(i, height);
        for (int j = 0; j < width; ++j) {
            const double c = Fadeout::nodePosition(j, width);
            double t = std::atan2(c - 0.5, a - 0.5);
            if (t < 0.0)
                t += math::kTwoPi;
            // Around the centre along the grid's columns, outwards along its rows.
            const amath::Avec2<double> p(
                t / math::kTwoPi, 2.0 * std::sqrt((0.5 - c) * (0.5 - c) + (0.5 - a) * (0.5 - a)));
            line[j] = qRgba(Fadeout::greyByte(directionalTweakR.fadeAt(p), gamma),
                Fadeout::greyByte(directionalTweakG.fadeAt(p), gamma),
                Fadeout::greyByte(directionalTweakB.fadeAt(p), gamma), 255);
        }
    }
    return image;
}
