#pragma once

#include "exporters/Exporter.h"

#include <QString>

#include <vector>

class SorelProject;
struct VWB_WarpBlend;

// Where one projector's picture goes on the warping runtime's side; entry i belongs to the i-th
// projector record of the project.
struct VWFChannelInfo
{
    QString hostName = QStringLiteral("localhost");
    int output_x = 0;
    int output_y = 0;
    int hMonitor = 0; // channels of one monitor merge into one record when splits are stitched
    int splitRows = 1;
    int splitColumns = 1;
    int splitRow = 0;
    int splitColumn = 0;
    bool enabled = true;

    bool operator==(const VWFChannelInfo& other) const;
};

// Warp, blend and black level of every enabled channel as one VWF warp-blend file, for the desktop
// warping runtime that loads it; every mapping mode, exported in 2D, 3D and projection mapping.
class VWFExporter : public Exporter
{
    Q_OBJECT

public:
    VWFExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~VWFExporter() override;

    QString getDisplayName() const override { return QStringLiteral("VIOSO VWF"); }
    QString getTypeName() const override { return QStringLiteral("ViosoVWF"); }
    int supportedMappingModes() const override { return 255; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // One record per enabled channel, or per monitor with stitched splits, written to the export path
    // (".vwf" added when it has no extension); an old file stays unless the new one is complete.
    // False, with a warning naming the projector and nothing written, for a mode other than 2D, 3D or
    // projection mapping, a channel without a valid cell, a merged channel that does not fit its
    // record, a missing warp function or coordinate pairs, or masks of the wrong size; false with a
    // warning when the file could not be written or there was nothing to write.
    bool run(SorelProject* project) override;

    const int numericId;

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(QString value);
    bool isBlendingEnabled() const { return blending; }
    void setBlending(bool value);
    bool isClippingEnabled() const { return clipping; }
    void setClipping(bool value);
    bool isUniformityEnabled() const { return uniformity; }
    void setUniformity(bool value);
    bool isBlackLevelAdjustEnabled() const { return blackLevelAdjust; }
    void setBlackLevelAdjust(bool value);
    float getBlackDark() const { return blackDark; }
    void setBlackDark(float value);
    float getBlackBright() const { return blackBright; }
    void setBlackBright(float value);
    bool isStitchSplitsEnabled() const { return stitchSplits; }
    void setStitchSplits(bool value);
    bool isPixelMappingEnabled() const { return pixelMapping; }
    void setPixelMapping(bool value);
    const std::vector<VWFChannelInfo>& getChannelInfos() const { return channelInfos; }
    // Replaces the whole table and always announces it.
    void setChannelInfos(std::vector<VWFChannelInfo> value);
    // One entry per projector record: cut or padded with default entries.
    void onProjectorCountChanged();

private:
    class Run;

    QString exportPath;
    bool blending = true;
    bool clipping = true;
    bool uniformity = true;
    bool blackLevelAdjust = true;
    float blackDark = 0.0f;
    float blackBright = 1.0f;
    bool stitchSplits = true;
    bool pixelMapping = false;
    std::vector<VWFChannelInfo> channelInfos;
};
