#pragma once

#include "core/geometry/Avec2.h"
#include "exporters/Exporter.h"

#include <QString>

#include <opencv2/core.hpp>

#include <vector>

class QImage;

// Warp grids, alpha maps and black-level uplift maps for Calibre warp and blend processors, one set
// per projector in the export folder, and on request their upload into the units, all units in
// parallel. Settings and editor on the GUI thread; run() blocks it until every unit is done.
class CalibreExporter : public Exporter
{
    Q_OBJECT

public:
    // One row per projector, paired with the project's projectors by list position.
    struct WUInfo
    {
        int num = 0;
        QString ip = QStringLiteral("192.168.0.0");
        bool upload = true;
    };

    // One unit's upload, handed by value to a worker. warp, blend and bla are set only for the files
    // this run wrote.
    struct UploadData
    {
        QString exportPath;
        int num = 0;
        QString ip;
        int userMapNumber = 1;
        bool warp = false;
        bool blend = false;
        bool bla = false;
        bool blendWarping = true;
        bool directUpload = false;
    };

    CalibreExporter(QObject* parent, SorelProject* project, int mode);
    ~CalibreExporter() override;

    QString getDisplayName() const override { return QStringLiteral("calibre"); }
    QString getTypeName() const override { return QStringLiteral("Calibre"); }
    int supportedMappingModes() const override { return 3; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // False when a file could not be written, a projector had no warp function or a unit was not
    // served whole; every projector and unit is still tried.
    bool run(SorelProject* project) override;

    // dimX · dimY normalised projector positions, row by row; false (grid empty, one warning) when the
    // projector has no warp function to sample.
    virtual bool generateGrid(
        SorelProject* project, int projector, int dimX, int dimY, std::vector<amath::Avec2<double>>& grid);
    // dimX · dimY normalised source positions of a regular grid over the projector, row by row.
    virtual bool generateEmbeddedGrid(
        SorelProject* project, int projector, int dimX, int dimY, std::vector<amath::Avec2<double>>& grid);
    // One float channel, width × height, blend values 0 to 1.
    virtual cv::Mat generateBlending(
        SorelProject* project, int projector, int width, int height, bool blendWarping);
    // Serves one unit and stops at its first failed exchange (the curve-type query excepted), so the
    // unit is never told to use a file that did not arrive whole. True when everything arrived or
    // nothing was to be sent. Runs on pool threads; reads only the job and the members below.
    bool uploadToUnit(UploadData job) const;

    // The file bodies, apart from where they are written.
    static QByteArray textGrid(
        const std::vector<amath::Avec2<double>>& grid, int dimX, int dimY, int resX, int resY);
    static QByteArray warpFile(
        const std::vector<amath::Avec2<double>>& grid, int dimX, int dimY, int resX, int resY, bool identity);
    static QByteArray alphaMap(const QImage& image, float gamma);
    static QByteArray upliftMap(const QImage& image, float gamma);
    // The image's pixels replaced by their gamma-corrected greys.
    static QImage gammaImage(const QImage& image, float gamma);

    QString exportPath;
    int dimX = 17;
    int dimY = 17;
    int userMapNumber = 1;
    bool exportWarpFiles = true;
    bool exportGridFiles = true;
    bool exportBlendFiles = true;
    bool exportBlaFiles = false;
    bool directUpload = false;
    bool blendWarping = true;
    float gamma = 2.2f;
    bool uploadMissing = false;
    std::vector<WUInfo> warpUnitInfos;

    // The unit's port and how long a reply may take; tests point them at a stand-in.
    int unitPort = 30000;
    int replyWaitMs = 10000;
    int connectWaitMs = 3000;

public slots:
    int getDimX() const { return dimX; }
    void setDimX(int newValue);
    int getDimY() const { return dimY; }
    void setDimY(int newValue);
    int getUserMapNumber() const { return userMapNumber; }
    void setUserMapNumber(int value);
    bool isExportWarpFilesEnabled() const { return exportWarpFiles; }
    void setExportWarpFiles(bool value);
    bool isExportGridFilesEnabled() const { return exportGridFiles; }
    void setExportGridFiles(bool value);
    bool isExportBlendFilesEnabled() const { return exportBlendFiles; }
    void setExportBlendFiles(bool value);
    bool isExportBlaFilesEnabled() const { return exportBlaFiles; }
    void setExportBlaFiles(bool value);
    bool isDirectUploadEnabled() const { return directUpload; }
    void setDirectUpload(bool value);
    bool isBlendWarpingEnabled() const { return blendWarping; }
    void setBlendWarping(bool value);
    bool isUploadMissingEnabled() const { return uploadMissing; }
    void setUploadMissing(bool value);
    QString getExportPath() const { return exportPath; }
    void setExportPath(QString value);
    std::vector<WUInfo>* getWarpUnitInfos() { return &warpUnitInfos; }
    void onProjectorCountChanged();
};
