#include "ShadingInfo.h"

#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"
#include "ui/clipping/ClippingEditWatch.h"

#include <QPainter>

#include <algorithm>

ShadingInfo::ShadingInfo(QObject* parent)
    : QObject(parent)
    , clipEdits(new ClippingEditWatch(&clipData))
{
    connect(clipEdits, &ClippingEditWatch::edited, this, &ShadingInfo::clipDataEdited);
}

ShadingInfo::~ShadingInfo() = default;

void ShadingInfo::readFromXML(qtXmlSettings& settings)
{
    if (settings.pushTag(QStringLiteral("fadeout"))) {
        type = settings.getValue(QStringLiteral("type"), 0);
        linear = settings.getValue(QStringLiteral("linear"), 0) != 0;
        if (settings.pushTag(QStringLiteral("types"))) {
            if (settings.pushTag(QStringLiteral("circular"))) {
                circular.readFromXML(settings);
                settings.popTag();
            }
            if (settings.pushTag(QStringLiteral("rectangular"))) {
                rectangular.readFromXML(settings);
                settings.popTag();
            }
            settings.popTag();
        }
        settings.popTag();
    }
    clipImage = settings.getValue(QStringLiteral("clipImage"), QString());
    if (settings.pushTag(QStringLiteral("clipData"))) {
        clipData.readFromXML(settings);
        clipEdits->rebase();
        settings.popTag();
    }
    if (settings.pushTag(QStringLiteral("source"))) {
        const QString owner = QStringLiteral("ShadingInfo");
        sourceWidth = settings.getBoundedValue(
            QStringLiteral("width"), 128, minimumSourceSize, maximumSourceSize, lcProject, owner);
        sourceHeight = settings.getBoundedValue(
            QStringLiteral("height"), 128, minimumSourceSize, maximumSourceSize, lcProject, owner);
        settings.popTag();
    }
}

void ShadingInfo::writeToXML(qtXmlSettings& settings)
{
    settings.pushGroup(QStringLiteral("fadeout"));
    settings.setValue(QStringLiteral("type"), type);
    settings.setValue(QStringLiteral("linear"), linear);
    settings.pushGroup(QStringLiteral("types"));
    settings.pushGroup(QStringLiteral("circular"));
    circular.writeToXML(settings);
    settings.popTag();
    settings.pushGroup(QStringLiteral("rectangular"));
    rectangular.writeToXML(settings);
    settings.popTag();
    settings.popTag();
    settings.popTag();

    settings.writeTag(QStringLiteral("clipImage"), clipImage, 0);

    settings.pushGroup(QStringLiteral("clipData"));
    clipData.writeToXML(settings);
    clipEdits->rebase();
    settings.popTag();

    settings.pushGroup(QStringLiteral("source"));
    settings.setValue(QStringLiteral("width"), sourceWidth);
    settings.setValue(QStringLiteral("height"), sourceHeight);
    settings.popTag();
}

QImage ShadingInfo::getGlobalClippingCombined()
{
    const QImage image = loadClipImage();
    const int width = image.isNull() ? sourceWidth : std::max(sourceWidth, image.width());
    const int height = image.isNull() ? sourceHeight : std::max(sourceHeight, image.height());
    return combinedMask(width, height, image);
}

QImage ShadingInfo::getGlobalClippingCombined(int width, int height)
{
    return combinedMask(width, height, loadClipImage());
}

QImage ShadingInfo::loadClipImage() const
{
    return clipImage.isEmpty() ? QImage() : QImage(clipImage);
}

QImage ShadingInfo::combinedMask(int width, int height, const QImage& image)
{
    QImage mask(width, height, QImage::Format_ARGB32);
    if (mask.isNull())
        return mask;
    mask.fill(QColor(255, 255, 255, 255));
    clipData.renderToImage(&mask);
    if (!image.isNull()) {
        QPainter painter(&mask);
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        painter.drawImage(0, 0, image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    return mask;
}

void ShadingInfo::onFadeoutChanged()
{
    emit settingsChanged();
}

void ShadingInfo::setFadeout(std::shared_ptr<Fadeout> fadeout)
{
    // The editors call this on every confirmation, so a shape of the same kind signals even unchanged.
    if (const auto* shape = dynamic_cast<const CircularFadeout*>(fadeout.get())) {
        circular = *shape;
        type = 1;
        emit settingsChanged();
    } else if (const auto* shape = dynamic_cast<const RectangularFadeout*>(fadeout.get())) {
        rectangular = *shape;
        type = 2;
        emit settingsChanged();
    } else if (type != 0) {
        type = 0;
        emit settingsChanged();
    }
}
