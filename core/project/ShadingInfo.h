#pragma once

#include "core/blending/CircularFadeout.h"
#include "core/blending/RectangularFadeout.h"
#include "ui/clipping/ClippingScene.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>

class ClippingEditWatch;
class qtXmlSettings;

// The shading settings of one mapping: the fade over the whole mapping, the blend's linear switch, and
// the global clip shapes with an optional clip image, rendered into the global clip mask that every
// projector's blend mask of the mapping is multiplied with.
class ShadingInfo : public QObject
{
    Q_OBJECT

public:
    // Source sizes a project file may set: what the shading editor's resolution boxes offer, which
    // keeps the mask within 16384 pixels per side.
    static constexpr int minimumSourceSize = 2;
    static constexpr int maximumSourceSize = 16000;

    explicit ShadingInfo(QObject* parent = nullptr);
    ~ShadingInfo() override;

    // A stored source width or height outside minimumSourceSize ... maximumSourceSize reads as 128,
    // the value of a missing one, with a warning.
    void readFromXML(qtXmlSettings& settings);
    void writeToXML(qtXmlSettings& settings);

    // At least the source size, grown to the clip image's size where one loads.
    QImage getGlobalClippingCombined();
    // Opaque white (no clipping), the clip shapes stretched over it, the clip image multiplied in.
    QImage getGlobalClippingCombined(int width, int height);
    // Takes over the shape's kind and parameters (its own copies); no shape or another kind: no fade.
    void setFadeout(std::shared_ptr<Fadeout> fadeout);

    int type = 0; // 0 none, 1 circular, 2 rectangular
    CircularFadeout circular;
    RectangularFadeout rectangular;
    bool linear = false;
    QString clipImage;
    ClippingScene clipData;
    int sourceWidth = 1000;
    int sourceHeight = 1000;

signals:
    void settingsChanged();
    // A shape or the background of the clip shapes changed; a selection alone is no edit.
    void clipDataEdited();

public slots:
    void onFadeoutChanged();

private:
    ClippingEditWatch* clipEdits = nullptr;
    // The clip image read from its file once per mask; null when there is none or it does not load.
    QImage loadClipImage() const;
    QImage combinedMask(int width, int height, const QImage& image);
};
