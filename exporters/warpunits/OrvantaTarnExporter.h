#pragma once

#include "core/output/DeviceWaits.h"
#include "exporters/Exporter.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <opencv2/core.hpp>

#include <functional>
#include <utility>
#include <vector>

class SorelProject;

// The Tarn warp unit's correction package: per projector a folder named by its number holding
// "warping.awd", "warping.pfm", "shading.png", "blackLevelAdjust.png", "contents.xml" and the zip
// "correction.oxz" of the first four beside the description, which is posted to the unit and made
// persistent. A multi-channel unit of the 2D mode shows several projectors as tiles of one picture.
// Runs on the GUI thread; the uploads serve events while they wait, each wait bounded.
class OrvantaTarnExporter : public Exporter
{
    Q_OBJECT

public:
    // One unit per projector record, paired by list position.
    struct WUInfo
    {
        QString ip = QStringLiteral("192.168.0.0"); // host, optionally ":port" (default 8000)
        bool upload = true;
        int columns = 1;
        int rows = 1;
        std::vector<int> channels; // projector numbers of the tiles, row by row

        // columns x rows tiles, each naming its projector.
        bool isMultiChannel() const;
        bool operator==(const WUInfo& other) const;
    };

    OrvantaTarnExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~OrvantaTarnExporter() override;

    QString getDisplayName() const override { return QStringLiteral("orvanta Tarn"); }
    QString getTypeName() const override { return QStringLiteral("orvantaTarn"); }
    int supportedMappingModes() const override { return 3; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // False, with a warning naming the projector, when a warp function is missing or the warp mesh
    // cannot be written (the export stops there), and, after every projector was tried, when a folder,
    // a file or the package could not be written (that projector is not uploaded), a unit address is
    // refused (nothing sent), an upload or the persistence request failed, or the project went away
    // while an upload waited. A call while an upload of this exporter waits returns false at once.
    bool run(SorelProject* project) override;

    // The projector's folder below the export folder, created when missing; empty when it cannot be.
    QString getExportSubPath(int projectorNumber) const;

    // The float map of the warp: "PF", size, "-1.000000", then rows bottom-up of (u, 1 - v, NaN) as
    // little-endian floats. Through a temporary file; false with a warning when it cannot be written.
    static bool writeWarpingPFM(
        const QString& path, const std::vector<std::pair<double, double>>& grid, int width, int height);
    // The package description with the three activation flags.
    static QByteArray contentsXml(bool warping, bool shading, bool blackLevel);
    // Zips the folder's files into "correction.oxz" by way of "correction.oxz.temp", renamed once closed;
    // a missing file is left out. False (no package of this run in place, the temporary removed) when the
    // archive could not be written.
    static bool writePackage(const QString& folder);

    int numericId;
    QString exportPath;
    bool warping = true;
    bool shading = true;
    bool bla = true;
    int patchIdxSize = 12;
    float cacheUse = 0.75f;
    int bumperSize = 128;
    std::vector<WUInfo> warpUnitInfos;

    // The unit's HTTP port when its address names none, and the waits; tests point them at stand-ins.
    int defaultPort = 8000;
    DeviceWaits waits;

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(QString newValue);
    bool isWarpingEnabled() const { return warping; }
    void enableWarping(bool value);
    bool isShadingEnabled() const { return shading; }
    void enableShading(bool value);
    bool isBLAEnabled() const { return bla; }
    void enableBLA(bool value);
    std::vector<WUInfo> getWarpUnitInfos() const { return warpUnitInfos; }
    void setWarpUnitInfos(std::vector<WUInfo> wuInfos);
    void onProjectorCountChanged();

signals:
    void valueChanged();

private:
    // The unit's warp grid (false with a warning when a function is missing), its images.
    bool warpGrid(SorelProject& project, const WUInfo& unit, int number, int resX, int resY,
        std::vector<std::pair<double, double>>& grid, int& width, int& height) const;
    // The unit's picture: imageOf(projector) of its own projector, or of each tile's in the 2D mode; a
    // fill of the unit's size when the switch is off.
    cv::Mat unitImage(const WUInfo& unit, int number, int resX, int resY, bool fromProject, float fill,
        const std::function<cv::Mat(int)>& imageOf) const;
    cv::Mat blendImage(SorelProject& project, const WUInfo& unit, int number, int resX, int resY) const;
    cv::Mat blackLevelImage(SorelProject& project, const WUInfo& unit, int number, int resX, int resY) const;
    // Posts the package, then asks for persistence; false with a warning on a refused address or a
    // failed request.
    bool upload(const WUInfo& unit, const QString& packagePath) const;
    // Tiles only in the 2D mode.
    bool tiled(const WUInfo& unit) const { return mode == Mode2D && unit.isMultiChannel(); }

    QPointer<SorelProject> guardedProject;
    bool running = false;
};
