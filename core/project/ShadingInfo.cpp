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
    if (const auto fade = settings.enter(QStringLiteral("fadeout"))) {
        type = settings.getValue(QStringLiteral("type"), 0);
        linear = settings.getValue(QStringLiteral("linear"), 0) != 0;
        if (const auto types = settings.enter(QStringLiteral("types"))) {
            if (const auto circle = settings.enter(QStringLiteral("circular")))
                circular.readFromXML(settings);
            if (const auto rectangle = settings.enter(QStringLiteral("rectangular")))
                rectangular.readFromXML(settings);
        }
    }
    clipImage = settings.getValue(QStringLiteral("clipImage"), QString());
    if (const auto clip = settings.enter(QStringLiteral("clipData"))) {
        clipData.readFromXML(settings);
        clipEdits->rebase();
    }
    if (const auto source = settings.enter(QStringLiteral("source"))) {
        const QString owner = QStringLiteral("ShadingInfo");
        sourceWidth = settings.getBoundedValue(
            QStringLiteral("width"), 128, minimumSourceSize, maximumSourceSize, lcProject, owner);
        sourceHeight = settings.getBoundedValue(
            QStringLiteral("height"), 128, minimumSourceSize, maximumSourceSize, lcProject, owner);
    }
}

void ShadingInfo::writeToXML(qtXmlSettings& settings)
{
    {
        const auto fade = settings.enterGroup(QStringLiteral("fadeout"));
        settings.setValue(QStringLiteral("type"), type);
        settings.setValue(QStringLiteral("linear"), linear);
        const auto types = settings.enterGroup(QStringLiteral("types"));
        {
            const auto circle = settings.enterGroup(QStringLiteral("circular"));
            circular.writeToXML(settings);
        }
        const auto rectangle = settings.enterGroup(QStringLiteral("rectangular"));
        rectangular.writeToXML(settings);
    }

    settings.writeTag(QStringLiteral("clipImage"), clipImage, 0);

    {
        const auto clip = settings.enterGroup(QStringLiteral("clipData"));
        clipData.writeToXML(settings);
        clipEdits->rebase();
    }

    const auto source = settings.enterGroup(QStringLiteral("source"));
    settings.setValue(QStringLiteral("width"), sourceWidth);
    settings.setValue(QStringLiteral("height"), sourceHeight);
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
