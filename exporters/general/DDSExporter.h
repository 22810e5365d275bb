#pragma once

#include "core/geometry/Avec2.h"
#include "exporters/Exporter.h"

#include <opencv2/core.hpp>

#include <QString>

#include <vector>

struct ProjectorData;

// One DirectDraw Surface texture per projector with its whole correction: per pixel the warp
// coordinates u, v, the blend value and the black-level value as four 32-bit floats.
class DDSExporter : public Exporter
{
    Q_OBJECT

public:
    DDSExporter(QObject* parent, SorelProject* project, int mode);
    ~DDSExporter() override;

    QString getDisplayName() const override;
    QString getTypeName() const override;
    int supportedMappingModes() const override;
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    bool run(SorelProject* project) override;

    // 128-byte header of an uncompressed A32B32G32R32F texture, then per pixel (rows outer) u, v,
    // blend^gamma and blackLevel^gamma (1.0 for an empty image), little-endian. False, writing
    // nothing, when uv holds fewer than width x height pairs or an image is neither empty nor
    // height x width; only the header for an empty size.
    static bool writeCombinedDDS(const QString& fileName, const std::vector<amath::Avec2<double>>& uv,
        int width, int height, cv::Mat_<float> blend, cv::Mat_<float> blackLevel, float gamma);
    // One projector's combined texture at fileName, res_x x res_y: the warp of the mode (1 through the
    // cut image function, any other through the projector-to-camera function) at the pixel centres,
    // or on the warp mesh and resampled when fast; the grey blend mask (all features) and the black-level
    // mask when switched on, raised to the project's gamma. False, with one warning naming the file,
    // when the projector has no pixels or no warp function, or the file could not be written.
    static bool writeProjectorMap(SorelProject& project, const ProjectorData& record, int mode,
        const QString& fileName, bool blending, bool blackLevelAdjust, bool fastInterpolation);

public slots:
    QString getExportPath() const { return exportPath; }
    QString exportLocation() const override { return exportPath; }
    void setExportPath(QString value);
    bool isBlendingEnabled() const { return blending; }
    void setBlending(bool value);
    bool isBlackLevelAdjustEnabled() const { return blackLevelAdjust; }
    void setBlackLevelAdjust(bool value);

private:
    QString exportPath;
    bool blending = true;
    bool blackLevelAdjust = false;
    bool fastInterpolation = false; // set from the project file only
};
