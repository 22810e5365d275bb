#pragma once

#include "core/blending/BrightAdjustGrid.h"
#include "core/blending/DistanceMeasureFadeout.h"

#include <QImage>
#include <QMetaType>
#include <QObject>

#include <vector>

class ClippingEditWatch;
class ClippingScene;
class qtXmlSettings;

// The per-projector record of blending, brightness and colour settings that the project file holds
// (not the database). Every setter announces a real change with the field's signal, then
// settingsChanged(); reading from the file announces nothing.
class ProjectorInfo : public QObject
{
    Q_OBJECT

public:
    using Touches = std::vector<std::vector<int>>;

    explicit ProjectorInfo(QObject* parent = nullptr);
    ~ProjectorInfo() override;

    void readFromXML(qtXmlSettings& settings);
    void writeToXML(qtXmlSettings& settings);

    int getBlendGroup() const { return blendGroup; }
    int getMappingIndex() const { return mappingIndex; }
    int getStereoType() const { return stereoType; }
    const BrightAdjustGrid& getGrid() const { return grid; }
    double getBrightness() const { return brightness; }
    double getContrast() const { return contrast; }
    // Stays owned by the record; the clipping editor edits it in place.
    ClippingScene* getClipData() const { return clipData; }
    const DistanceMeasureFadeout& getFadeout() const { return fadeout; }
    bool getActivate() const { return activate; }
    const std::vector<int>& getOverlaps() const { return overlaps; }
    const Touches& getTouches() const { return touches; }
    bool getChipOversizeOverride() const { return chipOversizeOverride; }
    double getChipOversizeTop() const { return chipOversizeTop; }
    double getChipOversizeBottom() const { return chipOversizeBottom; }
    double getChipOversizeLeft() const { return chipOversizeLeft; }
    double getChipOversizeRight() const { return chipOversizeRight; }
    const BrightAdjustGrid& getBlcTweakR() const { return blcTweakR; }
    const BrightAdjustGrid& getBlcTweakG() const { return blcTweakG; }
    const BrightAdjustGrid& getBlcTweakB() const { return blcTweakB; }
    const BrightAdjustGrid& getWhiteTweakR() const { return whiteTweakR; }
    const BrightAdjustGrid& getWhiteTweakG() const { return whiteTweakG; }
    const BrightAdjustGrid& getWhiteTweakB() const { return whiteTweakB; }
    const BrightAdjustGrid& getDirectionalTweakR() const { return directionalTweakR; }
    const BrightAdjustGrid& getDirectionalTweakG() const { return directionalTweakG; }
    const BrightAdjustGrid& getDirectionalTweakB() const { return directionalTweakB; }

    void setBlendGroup(int value);
    void setMappingIndex(int value);
    void setStereoType(int value);
    void setGrid(const BrightAdjustGrid& value);
    void setBrightness(double value);
    void setContrast(double value);
    void setFadeout(const DistanceMeasureFadeout& value);
    void setTouches(Touches value);
    void setChipOversizeOverride(bool value);
    void setChipOversizeTop(double value);
    void setChipOversizeBottom(double value);
    void setChipOversizeLeft(double value);
    void setChipOversizeRight(double value);
    void setWhiteTweakR(const BrightAdjustGrid& value);
    void setWhiteTweakG(const BrightAdjustGrid& value);
    void setWhiteTweakB(const BrightAdjustGrid& value);
    void setBlcTweakR(const BrightAdjustGrid& value);
    void setBlcTweakG(const BrightAdjustGrid& value);
    void setBlcTweakB(const BrightAdjustGrid& value);
    void setDirectionalTweakR(const BrightAdjustGrid& value);
    void setDirectionalTweakG(const BrightAdjustGrid& value);
    void setDirectionalTweakB(const BrightAdjustGrid& value);

    // The three directional tweak grids as one opaque ARGB32 picture, red, green and blue from their
    // grids: columns run once around the picture's centre starting downwards and turning towards
    // growing x, rows from the centre (0) out to the middle of each edge (1; the corners beyond take
    // the last row). Each channel is trunc(255 * value^(1/gamma)) modulo 256, as fade images are.
    // A width or height below 1 gives the picture as created.
    QImage getDirectionalTweakImage(int width, int height, double gamma) const;

    static bool sameGrid(const BrightAdjustGrid& a, const BrightAdjustGrid& b);
    static bool sameFadeout(const DistanceMeasureFadeout& a, const DistanceMeasureFadeout& b);

signals:
    void settingsChanged();
    // A shape or the background of the clipping changed; a selection alone is no edit.
    void clipDataEdited();
    void blendGroupChanged(int);
    void mappingIndexChanged(int);
    void stereoTypeChanged(int);
    void gridChanged(BrightAdjustGrid);
    void brightnessChanged(double);
    void contrastChanged(double);
    void fadeoutChanged(DistanceMeasureFadeout);
    void touchesChanged(std::vector<std::vector<int>>);
    void chipOversizeOverrideChanged(bool);
    void chipOversizeTopChanged(double);
    void chipOversizeBottomChanged(double);
    void chipOversizeLeftChanged(double);
    void chipOversizeRightChanged(double);
    void whiteTweakRChanged(BrightAdjustGrid);
    void whiteTweakGChanged(BrightAdjustGrid);
    void whiteTweakBChanged(BrightAdjustGrid);
    void blcTweakRChanged(BrightAdjustGrid);
    void blcTweakGChanged(BrightAdjustGrid);
    void blcTweakBChanged(BrightAdjustGrid);
    void directionalTweakRChanged(BrightAdjustGrid);
    void directionalTweakGChanged(BrightAdjustGrid);
    void directionalTweakBChanged(BrightAdjustGrid);

public:
    int blendGroup = 0;
    int mappingIndex = 0;
    int stereoType = 0;
    BrightAdjustGrid grid;
    double brightness = 1000;
    double contrast = 1000;
    ClippingScene* clipData = nullptr;
    DistanceMeasureFadeout fadeout;
    bool activate = false;
    std::vector<int> overlaps;
    Touches touches;
    bool chipOversizeOverride = false;
    double chipOversizeTop = 0;
    double chipOversizeBottom = 0;
    double chipOversizeLeft = 0;
    double chipOversizeRight = 0;
    BrightAdjustGrid blcTweakR, blcTweakG, blcTweakB;
    BrightAdjustGrid whiteTweakR, whiteTweakG, whiteTweakB;
    BrightAdjustGrid directionalTweakR, directionalTweakG, directionalTweakB;

private:
    ClippingEditWatch* clipEdits = nullptr;
};

// What `read` gives for the record, or for a new record where there is none (null): views read a
// projector's record this way without creating it.
template <typename Read> auto readProjectorInfo(const ProjectorInfo* info, Read read)
{
    if (info)
        return read(*info);
    const ProjectorInfo fresh;
    return read(fresh);
}

Q_DECLARE_METATYPE(BrightAdjustGrid)
Q_DECLARE_METATYPE(DistanceMeasureFadeout)
Q_DECLARE_METATYPE(ProjectorInfo::Touches)
