#pragma once

#include "core/blending/ChipOversizeRect.h"
#include "core/database/PhysicalDeviceData.h"
#include "core/database/ViewData.h"
#include "core/geometry/Ctransform2D.h"
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/MappingData.h"
#include "core/output/ProjectorControlConfig.h"
#include "core/project/SorelProjectBase.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <tuple>
#include <vector>

class Exporter;
class ExporterFactory;
class FrustumGenerator;
class FrustumGenerator3D;
class HvlChannel;
class Mapping;
class ModifierStack;
class ProjectorInfo;
class ShadingInfo;
struct LuminanceGrid;

namespace math {
class CviewCam;
class Interpolation;
class InterpolationBuilder;
} // namespace math

// The clip frame of one projector: a 2D transform and a size; with autoGenerate off the frame's
// rectangle bounds the projector's mapping data.
struct CuttingData
{
    amath::Ctransform2D transform;
    float width = 1.0f;
    float height = 1.0f;
    bool autoGenerate = true;

    // Reads the rectangle of a cutting file (header line, then posX;posY;rotation;extentX;extentY;...);
    // false, the rectangle unchanged, when the file cannot be read, has fewer than seven fields, or
    // gives a width or height that is not above 0.
    bool readFromCSV(QString path);
};

// One exporter of the project's pipeline; the project owns the exporter.
struct ExporterPipelineEntry
{
    bool enabled = true;
    Exporter* exporter = nullptr;
    QString name;
};

// The project model every tool of both programs works on: the shared warping, blending and frustum
// settings, the interpolation builders per use, the mappings with their shading records, the
// per-projector records, clip frames, eye points, exporter pipeline and modifier stack. Its document
// sections survive a save untouched where the program does not know them.
class SorelProject : public SorelProjectBase
{
    Q_OBJECT

public:
    // What a warp function is built for; the names are part of the file format.
    enum INTERPOLATION_BUILDER_USE {
        GENERAL = 0,
        IMAGE_2D = 1,
        CAMERA_3D = 2,
        FULL_MESH = 3,
        PM = 4,
        FILL_TARVIK = 5
    };

    explicit SorelProject(QObject* parent = nullptr);
    ~SorelProject() override;

    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    virtual void readPipelineFromXML(qtXmlSettings& settings);
    virtual void writePipelineToXML(qtXmlSettings& settings);

    // Takes ownership; null removes the builder of that use. Invalidates every warp chain.
    void setInterpolationBuilder(math::InterpolationBuilder* builder, INTERPOLATION_BUILDER_USE use);
    // Any type no builder makes (7, say) leaves the use without a builder.
    void setInterpolationType(int type, INTERPOLATION_BUILDER_USE use);
    // The builder of the use, else (with fallback) the general one, else null; the project keeps it.
    math::InterpolationBuilder* getInterpolationBuilder(INTERPOLATION_BUILDER_USE use, bool fallback);

    // Never null: a missing record is created. May run the automatic uniformity pass first.
    ProjectorInfo* getProjectorInfo(int projector);
    // The projector's record, or null where it has none: creates nothing, marks nothing and runs no
    // uniformity pass, so that views and exports read without changing the project.
    const ProjectorInfo* findProjectorInfo(int projector) const;
    // The mapping index of the projector's record, read without creating one (a projector without a
    // record has a new record's index, 0); views use it so that drawing never changes the project.
    int mappingIndexOf(int projector) const;
    void getOversize(int projector, double& top, double& bottom, double& left, double& right);
    std::map<int, Blending::ChipOversizeRect> getOversizeRects();
    CuttingData getClipFrame(int projector);
    void setClipFrame(int projector, CuttingData frame);
    void setDefaultMapping();

    // Adds a projector with default records (osc_single on 127.0.0.1:11000, 30 x 20 warp mesh) under
    // the lowest free number; returns its channel, or null when the database did not take the record.
    HvlChannel* addChannel(int width, int height);
    // Both keep exactly one channel per projector record, in ascending number.
    void addProjector(ProjectorData* projector, PhysicalDeviceData* device, ViewData* view) override;
    void delProjector(ProjectorData* projector) override;
    void readFromDB(DbSqlite3* db) override;
    void writeToDB(DbSqlite3* db) override;

    // Reloads viewCache from the view rows of viewPoint.
    void updateViewCache();
    void updatePhysicalDeviceCache();
    // The cached records; a missing one is logged and answered with the default record.
    ViewData getViewData(int projector);
    // Changes the cache only; the row is written when the project is saved.
    void setViewData(int projector, ViewData view);
    // With calculated and automatic PM frusta on, the pose estimated from the measured pairs.
    PhysicalDeviceData getPhysicalDeviceData(int projector, bool calculated);
    // The view camera of the calculated device record (frustum and pose), its matrix filled, so that
    // workers may read it at once.
    math::CviewCam getDeviceCamera(int projector);
    // Stores the record in the cache, even an equal one, and reports a change; the row is written
    // when the project is saved.
    void setPhysicalDeviceData(int projector, PhysicalDeviceData device);

    // The warp chains of one projector, rebuilt on first use after a change; null (and logged) for a
    // number that is not in the projector list. Valid until the chain's next rebuild; take the
    // shared copies of the caches (or getMappingData) to keep one longer.
    math::Interpolation* getTransformationImgToProj(int projector);
    math::Interpolation* getTransformationProjToImg(int projector);
    math::Interpolation* getTransformationCamToProj(int projector);
    math::Interpolation* getTransformationProjToCam(int projector);
    math::Interpolation* getTransformationProjToIdeal(int projector);
    math::Interpolation* getTransformationIdealToProj(int projector);
    // Marks all three chains stale; each is rebuilt on its next use.
    void invalidateWarps();

    // The measured 3D points of a projector and its pixel for each; false when a point has no Gray
    // code. With tarvik the Tarvik tables, the normal coordinates (with fallback) and Gray codes only
    // where the Tarvik ones are empty.
    bool getCoordPairs(int projector, std::vector<amath::Avec2<int>>& pixels,
        std::vector<amath::Avec3<double>>& points, bool tarvik, bool fallback);
    // The same pairs in normalised projector coordinates, optionally with the touching neighbours'
    // points inside the touch margin and passed through the modifier stack.
    bool getCoordPairsNormalized(int projector, std::vector<amath::Avec2<double>>& coords,
        std::vector<amath::Avec3<double>>& points, bool tarvik, bool fallback, bool withTouches,
        bool withModifiers);
    // A columns x rows grid from `from` to `to` over the projector plane with a 3D point (mm) per grid
    // point, fitted from the measured pairs. False, with the outputs untouched, when there is no mesh.
    bool getFullMesh(int projector, int columns, int rows, std::vector<amath::Avec3<double>>& points,
        std::vector<amath::Avec2<double>>& coords, math::InterpolationBuilder* builder,
        amath::Avec2<double> from, amath::Avec2<double> to);
    // The same grid with a unit normal, tangent (growing u) and bitangent per grid point; a flat
    // direction leaves its vectors zero. False, with all five outputs untouched, when there is no mesh.
    bool getFullMesh(int projector, int columns, int rows, std::vector<amath::Avec3<double>>& points,
        std::vector<amath::Avec2<double>>& coords, std::vector<amath::Avec3<double>>& normals,
        std::vector<amath::Avec3<double>>& tangents, std::vector<amath::Avec3<double>>& bitangents,
        math::InterpolationBuilder* builder, amath::Avec2<double> from, amath::Avec2<double> to);
    // Triangle corners per projector number, three per triangle.
    std::map<int, std::vector<amath::Avec3<double>>> getTriangles(bool withModifiers);
    // The projector's dim_x x dim_y grid over its plane with texture coordinates; shares the image
    // chain's functions. Empty for a number that is not in the projector list.
    MappingData getMappingData(int projector);
    // The same record held by a shared pointer.
    std::shared_ptr<MappingData> getMappingDataPtr(int projector);

    // "FnmImage" as stored (relative) or joined with the project folder.
    QString getImageFilename(bool relative);
    // Appends a copy of screen `index` (surface, mesh and transforms) with a fresh rectangular blend record.
    void duplicateMapping(int index);
    // The measured (or Tarvik) 3D points of a projector in database order.
    void getCoords(
        int projector, std::vector<size_t>& codes, std::vector<amath::Avec3<double>>& coords, bool tarvik);
    bool projectorHasTarvik(int projector);
    // The projector's stored triangles with equal corners merged; uvs span the corners' x-y box.
    void getTrianglesMerged(int projector, std::vector<amath::Avec3<double>>& vertices,
        std::vector<amath::Avec2<double>>& uvs, std::vector<long>& indices);
    // Writes "cut_<number>.png" per projector into the folder; returns the paths that could not be
    // written. `written`, when given, receives the paths that were.
    QStringList cutImage(QImage& image, QString folder, QStringList* written = nullptr);
    // Writes one warped picture per projector with a warp (nameTemplate's %1 is the number), one pool
    // task each; returns when all are done, with the paths that could not be written (a projector
    // without a warp writes nothing and is not among them). `written` as for cutImage.
    QStringList warpImage(
        QImage& image, QString folder, QString nameTemplate, QStringList* written = nullptr);

    // The file-format name of a use; empty for a value without one.
    static QString useName(int use);
    // An unknown name counts as general.
    static INTERPOLATION_BUILDER_USE useFromName(const QString& name);

    // The shading gamma and black level the blend and black-level generators read. A setter stores a
    // different value, emits settingsChanged() and marks the project modified.
    double getGamma() const { return gamma; }
    void setGamma(double value);
    double getBlackLevel() const { return blackLevel; }
    void setBlackLevel(double value);
    // A change drops the cached automatic-uniformity result, emits settingsChanged() and marks the
    // project modified; the same value changes nothing.
    void setAutoUniformity(bool on);

    // Shading settings.
    double gamma = 2.2;
    bool advancedBLC = true;
    double maxOverlap = 4.0;
    double blackLevel = 0.05;
    double oversizeH = 0.006;
    double oversizeV = 0.01;
    bool oversizeFade = false;
    double maxIncidence = 75.0;
    double exponent = 1.0;
    bool maskEdges = false;
    bool autoUniformity = true;
    float autoUniformityAmount = 0.75f;
    bool uniformityApplied = false;

    QString fnmImage; // reference image file name
    float boundingBoxScale = 1.0f;
    int boundingBoxMode = 0;
    int viewPoint = 0;
    ExporterFactory* exporterFactory = nullptr;
    std::map<int, ViewData> viewCache;
    std::map<int, ProjectorInfo*> projectorInfos;
    std::map<int, PhysicalDeviceData> deviceCache;
    bool deviceCacheValid = false;
    std::vector<HvlChannel*> channels;
    bool useTarvik = true;
    double touchMargin = 0.2;
    std::map<INTERPOLATION_BUILDER_USE, std::unique_ptr<math::InterpolationBuilder>> builders;
    bool fullMeshEnabled = false;

    // The warp chains' caches, per projector number; records taken before a rebuild keep theirs alive.
    std::map<int, std::shared_ptr<math::Interpolation>> transformationsImgToProj;
    std::map<int, std::shared_ptr<math::Interpolation>> transformationsProjToImg;
    std::map<int, std::shared_ptr<math::Interpolation>> transformationsCamToProj;
    std::map<int, std::shared_ptr<math::Interpolation>> transformationsProjToCam;
    std::map<int, std::shared_ptr<math::Interpolation>> transformationsIdealToProj;
    std::map<int, std::shared_ptr<math::Interpolation>> transformationsProjToIdeal;
    bool imageWarpsValid = false;
    bool cameraWarpsValid = false;
    bool idealWarpsValid = false;

    std::vector<ShadingInfo*> shadingInfos;
    std::vector<Mapping*> mappings;
    std::map<int, CuttingData> clipFrames;
    bool autoFrustum3D = true;
    std::unique_ptr<FrustumGenerator3D> frustumGenerator3D;
    bool autoFrustumPM = true;
    std::unique_ptr<FrustumGenerator> frustumGenerator;
    std::vector<amath::Ctransform3D> eyePoints;
    std::vector<ExporterPipelineEntry> pipeline;
    ModifierStack* modifierStack = nullptr;
    bool useAck = false;
    ProjectorControlConfig projectorControl;

public slots:
    void onMappingsChanged();
    void onShadingInfosChanged();
    void onPipelineChanged();
    void onModifierStackChanged();
    void onInterpolationSettingsChanged();
    void onProjectorInfosChanged();
    void onClipDataEdited();

protected:
    // The measured brightness of one projector on the uniformity lattice (min, max and cells); false
    // when it cannot be measured.
    virtual bool measureUniformityBrightness(int projector, LuminanceGrid& measured);

private:
    enum class Chain { Image, Camera, Ideal };

    // Refits both directions of one chain for every projector record; touches only that chain.
    void rebuildChain(Chain chain);
    // The two lists one projector's chain is fitted to; false with a reason (empty when there is no
    // measured data to speak of) when they cannot be gathered.
    bool chainLists(Chain chain, const ProjectorData& record,
        std::vector<amath::Avec2<double>>& projectorPlane, std::vector<amath::Avec2<double>>& otherPlane,
        QString& reason);
    math::Interpolation* chainFunction(std::map<int, std::shared_ptr<math::Interpolation>>& cache,
        bool& valid, Chain chain, int projector, const char* getter);
    // getCoordPairs and getCoordPairsNormalized, counting what makes them fail.
    bool coordPairs(int projector, std::vector<amath::Avec2<int>>& pixels,
        std::vector<amath::Avec3<double>>& points, bool tarvik, bool fallback, QString* reason);
    bool normalizedPairs(int projector, std::vector<amath::Avec2<double>>& coords,
        std::vector<amath::Avec3<double>>& points, bool tarvik, bool fallback, bool withTouches,
        bool withModifiers, QString* reason);
    bool fullMesh(int projector, int columns, int rows, std::vector<amath::Avec3<double>>& points,
        std::vector<amath::Avec2<double>>& coords, math::InterpolationBuilder* builder,
        amath::Avec2<double> from, amath::Avec2<double> to, QString* reason);
    struct MeshFrames
    {
        std::vector<amath::Avec3<double>>& normals;
        std::vector<amath::Avec3<double>>& tangents;
        std::vector<amath::Avec3<double>>& bitangents;
    };
    bool fullMesh(int projector, int columns, int rows, std::vector<amath::Avec3<double>>& points,
        std::vector<amath::Avec2<double>>& coords, MeshFrames* frames, math::InterpolationBuilder* builder,
        amath::Avec2<double> from, amath::Avec2<double> to, QString* reason);

    // What one pairs query read; a rebuild reads each projector's pairs once, though every touching
    // neighbour asks for them again.
    struct GatheredPairs
    {
        bool ok = true;
        std::vector<amath::Avec2<int>> pixels;
        std::vector<amath::Avec3<double>> points;
        QString reason;
    };
    std::map<std::tuple<int, bool, bool>, GatheredPairs>* pairsMemo = nullptr;
    // Set when a pairs query could not read the database: a chain built then is not kept, since the
    // identity it falls back to stands for a read error, not for a projector without measurement.
    bool pairsReadFailed = false;

    HvlChannel* createChannel(int number);
    // Makes the channel list one channel per projector record in ascending number, keeping the
    // channels (and their outputs) of numbers that stay.
    void syncChannels();
    void writeBackViewsAndDevices(bool viewsFirst);

    void reportChange();
    void runUniformityPass();
    Mapping* appendMapping();
    ShadingInfo* appendShadingInfo();
    void clearPipeline();
    void readBuilders(qtXmlSettings& settings);
};
