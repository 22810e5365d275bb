#pragma once

#include "exporters/Exporter.h"

#include <QString>

namespace cv {
class Mat;
}
namespace mpcdi {
class DataMap;
}

// All projectors as one MPCDI package: one buffer, one region per projector with its blend (alpha)
// map, optionally its black-level (beta) map, and the warp and 3D data of the profile the mapping
// mode selects (1 2D Media, 2 3D Simulation, 4 Shader Lamp, 8 Advanced 3D). The package replaces an
// existing file only once written completely; every false return is logged with its reason.
class MPCDIExporter : public Exporter
{
    Q_OBJECT

public:
    MPCDIExporter(QObject* parent, SorelProject* project, int mode);
    ~MPCDIExporter() override;

    QString getDisplayName() const override;
    QString getTypeName() const override;
    int supportedMappingModes() const override;
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    bool run(SorelProject* project) override;

    // Image pixel (x, y) into map pixel (x, y), unflipped, each component dithered to 8 bits
    // (ShadingGeneratorCV::ditherTo8Bit, one draw per component in stored order): three components
    // red, green, blue (the image's third, second, first channel), one component red alone.
    static void fillMap(mpcdi::DataMap& map, const cv::Mat& image);

public slots:
    QString getExportPath() const { return exportPath; }
    QString exportLocation() const override { return exportPath; }
    void setExportPath(QString newValue);
    int getBufferWidth() const { return bufferWidth; }
    void setBufferWidth(int newValue);
    int getBufferHeight() const { return bufferHeight; }
    void setBufferHeight(int newValue);
    int getVersion() const { return version; }
    void setVersion(int newValue);
    int getLevel() const { return level; }
    void setLevel(int newValue);
    int getGeometry() const { return geometry; }
    void setGeometry(int newValue);
    int getColor() const { return color; }
    void setColor(int newValue);
    bool isDynamicWarpingEnabled() const { return dynamicWarpingEnabled; }
    void setDynamicWarpingEnabled(bool newValue);

private:
    // The 2D Media question about rotated or outlying cutting rectangles; false when not answered Ok.
    bool confirmCutting(SorelProject& project, bool versionTwo);

    QString exportPath;
    int bufferWidth = 1024;
    int bufferHeight = 1024;
    int version = 1;
    int level = 4;
    int geometry = 1;
    int color = 1;
    bool dynamicWarpingEnabled = false;
};
