#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"
#include "core/geometry/Ctransform2D.h"
#include "exporters/Exporter.h"
#include "exporters/general/GenericWarpingInfo.h"

#include <opencv2/core.hpp>

#include <QString>

#include <vector>

struct PhysicalDeviceData;
struct ViewData;

// The general interchange export: warp maps, frusta or cutting rectangles, blend and black-level
// images, screen meshes and camera frusta of every projector into one folder. Its writers are shared
// by the other exporters. A run goes on past a file it cannot write and then returns false.
class GenericExporter : public Exporter
{
    Q_OBJECT

public:
    GenericExporter(QObject* parent, SorelProject* project, int mode);
    ~GenericExporter() override;

    QString getDisplayName() const override;
    QString getTypeName() const override;
    int supportedMappingModes() const override;
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    bool run(SorelProject* project) override;

    // "cutting_%1.csv" for every projector (2D mapping), through the cutting transform when enabled.
    virtual bool exportCuttingInfo(SorelProject* project);

    // Writes one projector's warp map (see GenericWarpingInfo); runs on worker threads.
    static bool exportProjectorWarping(GenericWarpingInfo info);

    // Header "x;y;u;v;column;row", then one line per grid point, rows outer. False, writing nothing,
    // when a list holds fewer than columns x rows entries or the file cannot be written.
    static bool writeWarpingCSV(const QString& fileName, const std::vector<amath::Avec2<double>>& positions,
        const std::vector<amath::Avec2<double>>& values, int columns, int rows);
    // One header line and one data line without line end: the frustum signed and as tangents.
    static bool writeFrustumCSV(const QString& fileName, const ViewData& view);
    static bool writeFrustumCSV(const QString& fileName, const PhysicalDeviceData& device);
    // One data line without line end; one corner pair per entry of corners, whatever the header names.
    static bool writeCuttingCSV(const QString& fileName, const amath::Avec2<double>& position,
        double rotation, const amath::Avec2<double>& extent,
        const std::vector<amath::Avec2<double>>& corners);
    // Corner-to-corner bilinear resampling of a row-major grid; a single target row or column takes
    // the source's row or column 0. An empty target when the source is shorter than its size.
    static void resample(const std::vector<amath::Avec2<double>>& source, int sourceColumns, int sourceRows,
        std::vector<amath::Avec2<double>>& target, int targetColumns, int targetRows);
    // Each coordinate as U = u * 32767 + 16384 (clamped to 0..65535): red U / 256, green U % 256, blue
    // V / 256, alpha V % 256. False, writing nothing, for an empty size or too few values.
    static bool writeWarpingPNG(
        const QString& fileName, const std::vector<amath::Avec2<double>>& values, int width, int height);
    // The ARGB value of one coordinate pair in that coding.
    static unsigned int encodeWarpPixel(const amath::Avec2<double>& value);

    // Pieces shared with the exporters that write the same files.
    // Warp maps of one mode (1, 2 or 4; other modes write none) and warp type. False when a projector
    // has no warp function (its file is skipped with a warning) or a file could not be written.
    static bool exportWarpMaps(SorelProject& project, int mode, int warpType, const QString& folder,
        bool fastInterpolation, bool overrideResolution, int resX, int resY);
    // The cutting files of every projector; a non-uniform transform with rotated rectangles asks
    // nothing but shows the refusal titled title and writes no file (not a failure).
    // The cutting files are refused when a non-uniform cutting scale meets a rectangle rotated by other
    // than a multiple of 90 degrees: its extent has no axis-aligned form.
    static bool cuttingRefused(SorelProject& project, bool transformEnabled, const amath::Ctransform2D& transform);
    static bool exportCuttingFiles(SorelProject& project, const QString& folder, bool transformEnabled,
        const amath::Ctransform2D& transform, const QString& title);
    // "mapping_%1.obj" per mapping, vertices through the mapping's transform, uvs through its uv
    // transform, then the rows, scale and flips of the triangle OBJ writer. With normals, also the
    // surface normals through the transform's linear part (not renormalised) and then the rows,
    // unscaled. One warning per mesh not written; false then.
    static bool exportMappingMeshes(SorelProject& project, const QString& folder, amath::Avec3<double> r0,
        amath::Avec3<double> r1, amath::Avec3<double> r2, bool flipV, double scale = 1.0,
        bool normals = false);
    // The blend mask of a mode and shading warp type (1 projector, 2 camera or cut, 3 source); false,
    // with a warning, when this build has no generator for them.
    static bool blendMask(SorelProject& project, int mode, int shadingWarpType, int projector, int width,
        int height, int flags, cv::Mat& mask);
    // The black-level mask of a mode; false, with a warning, when this build has no generator for it.
    static bool blackLevelMask(
        SorelProject& project, int mode, int projector, int width, int height, cv::Mat& mask);

public slots:
    int getWarpType() const { return warpType; }
    void setWarpType(int value);
    int getShadingType() const { return shadingType; }
    void setShadingType(int value);
    int getShadingWarpType() const { return shadingWarpType; }
    void setShadingWarpType(int value);
    bool isPrewarpEnabled() const { return prewarp; }
    void setPrewarp(bool value);
    bool isBlendingEnabled() const { return blending; }
    void setBlending(bool value);
    bool isClippingEnabled() const { return clipping; }
    void setClipping(bool value);
    bool isCombineShadingEnabled() const { return combineShading; }
    void setCombineShading(bool value);
    bool isBlackLevelAdjustEnabled() const { return blackLevelAdjust; }
    void setBlackLevelAdjust(bool value);
    bool isFrustumEnabled() const { return frustum; }
    void setFrustum(bool value);
    QString getExportPath() const { return exportPath; }
    QString exportLocation() const override { return exportPath; }
    void setExportPath(QString value);
    bool isCuttingTransformEnabled() const { return cuttingTransformEnabled; }
    void setCuttingTransformEnabled(bool value);
    // A copy whose cached matrices are stale.
    amath::Ctransform2D getCuttingTransform() const { return cuttingTransform; }
    void setCuttingTransform(amath::Ctransform2D value);

protected:
    static bool noGenerator(int mode, int kind, int projector);
    // Compares, stores and signals; for the settings without a slot, used by derived exporters.

    int warpType = 1; // 0 none, 1 uv-warped, 2 vertex-warped (and any other value), 3 pixel-warped
    int shadingType = 0; // image kind of saveBlendImage
    int shadingWarpType = 1; // 0 none, 1 projector, 2 camera or cut, 3 source
    bool prewarp = false;
    bool blending = true;
    bool clipping = true;
    bool combineShading = false;
    bool blackLevelAdjust = true;
    bool frustum = true;
    bool cameras = false;
    QString exportPath;
    bool cuttingTransformEnabled = false;
    amath::Ctransform2D cuttingTransform;
    bool flipTexX = false;
    bool flipTexY = false;
    bool exportShape = false;
    bool applyRampsToBLC = false;
    bool fastInterpolation = false;
    bool overrideExportResolution = false;
    int resX = 0;
    int resY = 0;
};
