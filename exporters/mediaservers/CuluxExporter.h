#pragma once

#include "core/geometry/Avec2.h"
#include "exporters/Exporter.h"

#include <QString>

#include <vector>

class MappingData;
struct ViewData;

// The output of one projector on the media server: site and device id.
struct PBInfo
{
    int siteID = 0;
    int domainID = 0;

    bool operator==(const PBInfo& other) const
    {
        return siteID == other.siteID && domainID == other.domainID;
    }
    bool operator!=(const PBInfo& other) const { return !(*this == other); }
};

// A projector resolution in pixels.
struct PBResolution
{
    int width = 0;
    int height = 0;
};

// Pandoras Box meshes, camera descriptions and masks, one set per projector: "warping_<n>.X" (and in
// the 2D path "layer_<n>.X"), "frustum_<n>.txt" and "shading_<n>.png" in the export folder, which is
// not created. Modes 2 and 4 take the 3D path, every other mode the 2D path over the cut rectangles.
// Nothing is sent to the media server.
class CuluxExporter : public Exporter
{
    Q_OBJECT

public:
    CuluxExporter(int numericId, QObject* parent, SorelProject* project, int mode);
    ~CuluxExporter() override;

    QString getDisplayName() const override { return QStringLiteral("Pandoras Box"); }
    QString getTypeName() const override { return QStringLiteral("PandorasBox"); }
    int supportedMappingModes() const override { return 7; }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    QWidget* getControlWidget() override;
    // False, after every projector was tried, when a file could not be written or a projector had no
    // warp function for its mesh (that mesh is left out with a warning); false with nothing written
    // when the question about rotated cutting rectangles was not answered with Ok.
    bool run(SorelProject* project) override;

    // Whether run() takes the 3D path (the view records) rather than the 2D path (content plane).
    bool is3dPath() const { return mode == Mode3D || mode == ModeProjectionMapping; }
    // Pixels per unit of the media server's 3D space for a projector res_x pixels wide, in single
    // precision.
    float pixelsPerUnit(int resX) const;

    // The camera description from the projector's view record (3D path) or from its cutting
    // rectangle on the content plane (2D path). False, with a warning, when the file was not written.
    bool writeFrustumText(const QString& path, const ViewData& view, int resX, int resY) const;
    bool writeFrustumText(const QString& path, const MappingData& mapping, int resX, int resY) const;

    // Writes one mesh file; writeDirectXMesh unless a test puts another writer in its place.
    virtual bool writeMesh(const QString& path, const std::vector<amath::Avec2<double>>& positions,
        const std::vector<amath::Avec2<double>>& texcoords, int columns, int rows, int width, int height);

    const int numericId;

public slots:
    QString getExportPath() const { return exportPath; }
    void setExportPath(const QString& value) { change(exportPath, value); }
    bool isWarpingEnabled() const { return warping; }
    void enableWarping(bool value) { change(warping, value); }
    bool isShadingEnabled() const { return shading; }
    void enableShading(bool value) { change(shading, value); }
    bool isBLAEnabled() const { return bla; }
    void enableBLA(bool value) { change(bla, value); }
    float getContentWidth() const { return contentWidth; }
    void setContentWidth(float value) { change(contentWidth, value); }
    float getContentHeight() const { return contentHeight; }
    void setContentHeight(float value) { change(contentHeight, value); }
    float getCameraDistance() const { return camDistance; }
    void setCameraDistance(float value) { change(camDistance, value); }
    QString getPbIP() const { return pbIP; }
    void setPbIP(const QString& value) { change(pbIP, value); }
    int getPbDomain() const { return pbDomain; }
    void setPbDomain(int value) { change(pbDomain, value); }
    bool getDoAutomation() const { return pbAutomation; }
    void setDoAutomation(bool value) { change(pbAutomation, value); }
    bool getInvertY() const { return invertY; }
    void setInvertY(bool value) { change(invertY, value); }
    bool getPixels() const { return pixels; }
    void setPixels(bool value) { change(pixels, value); }
    // 0: 16 units across every projector's width; 1: a fixed number of units per 1000 pixels.
    int getUnitTranslationMode() const { return unitTranslationMode; }
    void setUnitTranslationMode(int value) { change(unitTranslationMode, value); }
    float getFixed3dUnitsPer1000Pixel() const { return unitsPer1000px; }
    void setFixed3dUnitsPer1000Pixel(float value) { change(unitsPer1000px, value); }

    // One entry per projector record, paired by list position; the exporter owns the list. Edit it
    // through setPBInfo, which announces the change.
    const std::vector<PBInfo>* getPBInfos() const { return &pbInfos; }
    // Ignored for an index outside the list.
    void setPBInfo(int index, const PBInfo& info);
    std::vector<PBResolution> getPBResolutions() const;
    // No automation link to the media server exists; its settings are only kept.
    bool canDoAutomation() const { return false; }

    void onProjectorCountChanged();

private:
    bool run3d(SorelProject& project);
    bool run2d(SorelProject& project);

    QString exportPath;
    bool warping = true;
    bool shading = true;
    bool bla = true; // kept and shown; no step writes a black-level image
    float contentWidth = 16;
    float contentHeight = 10;
    float camDistance = 25;
    QString pbIP = QStringLiteral("127.0.0.1");
    int pbDomain = 0;
    bool pbAutomation = false;
    bool invertY = false;
    bool pixels = false;
    int unitTranslationMode = 1;
    // 16 units across 1920 pixels.
    float unitsPer1000px = 8.333333f;
    std::vector<PBInfo> pbInfos;
};
