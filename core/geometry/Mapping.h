#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"
#include "core/geometry/CMesh.h"
#include "core/geometry/CTorus.h"
#include "core/geometry/Ccylinder.h"
#include "core/geometry/Cplane.h"
#include "core/geometry/Csphere.h"
#include "core/geometry/Ctransform2D.h"
#include "core/geometry/Ctransform3D.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BVH;
class Object;
class qtXmlSettings;

// One projection screen: the shape of its surface, where it stands in the world (transform, local to
// world) and how its surface coordinates (u, v) are laid out in texture space (uvTransform). Surface
// coordinates run from u = 0 at the left edge to 1 at the right and from v = 0 at the top to 1 at the
// bottom; values beyond the edges are not clipped.
// map and traceScreen may run on several threads at once (the search tree is built once, under a lock);
// changing members while they run is not allowed.
class Mapping : public QObject
{
    Q_OBJECT

public:
    enum Type {
        Perspective = 0,
        Orthographic = 1,
        Cylindrical = 2,
        SphericalPolar = 3,
        SphericalLongLat = 4,
        ReferenceMesh = 5,
        Torus = 6
    };

    explicit Mapping(QObject* parent = nullptr);
    ~Mapping() override;

    int getMappingType() const { return mappingType; }
    // Emits settingsChanged() only on a change.
    void setMappingType(int type);
    // Copies the mesh (in the local frame) into referenceMesh.
    void setMesh(const math::CMesh& mesh);
    // Rebuilds the search structure over the reference mesh, or over the torus tessellation for type 6.
    // Queries rebuild it themselves when the type, culling, torus or mesh (through setMesh or
    // readFromXML) changed since.
    void updateBVH();
    // Computes both transforms' cached matrices and the search tree now, so that work spread over
    // threads afterwards only reads them. Call on one thread before that work starts.
    void updateTransform();
    // Width over height of the texture area (height at least 0.001); 1 for a pole sphere or a mesh.
    double getAspectRatio();

    // World points to texture coordinates and world surface points (and signed distances from the
    // surface, positive outside / beyond). An unknown type code leaves uv and surfacePoints untouched.
    void map(const std::vector<amath::Avec3<double>>& points, std::vector<amath::Avec2<double>>& uv,
        std::vector<amath::Avec3<double>>& surfacePoints, bool keepSeamTogether = true);
    void map(const std::vector<amath::Avec3<double>>& points, std::vector<amath::Avec2<double>>& uv,
        std::vector<amath::Avec3<double>>& surfacePoints, std::vector<double>& distances,
        bool keepSeamTogether = true);
    // The first accepted intersection of a world ray with the surface: world point, world unit normal
    // and texture coordinates. On a miss the outputs keep their values.
    bool traceScreen(const amath::Avec3<double>& origin, const amath::Avec3<double>& direction,
        amath::Avec3<double>& point, amath::Avec3<double>& normal, amath::Avec2<double>& uv);
    // The nearest hit by distance from the origin over the screens (null ones skipped): a later screen
    // wins only when strictly nearer. The screen's index, or -1 on a miss with the outputs unchanged.
    // Fills the screens' cached matrices and search trees (updateTransform), null ones skipped, before
    // traceNearest runs on several threads.
    static void prepareTracing(const std::vector<Mapping*>& screens);
    static int traceNearest(const std::vector<Mapping*>& screens, const amath::Avec3<double>& origin,
        const amath::Avec3<double>& direction, amath::Avec3<double>& point, amath::Avec3<double>& normal,
        amath::Avec2<double>& uv);
    // The surface as a countU × countV vertex grid in local coordinates (type 5: the reference mesh).
    math::CMesh getAsMesh(int countU, int countV);
    // The surface with one cell per angleStep degrees or lengthStep units of extent, whichever gives
    // more, 1 to maxSteps cells each way. With applyCulling, culling 2 turns the triangles and normals
    // round and culling 0 adds the turned copy, so both faces show.
    math::CMesh getAsMesh(double angleStep, double lengthStep, int maxSteps, bool applyCulling);
    // The local point with surface coordinates (u, v) at depth from the surface (outwards for curved
    // surfaces, along +y for planes); the inverse of map with depth = the mapped distance.
    amath::Avec3<double> uvTo3dLocal(const double& u, const double& v, const double& depth) const;

    // The caller positions the store on the screen's element.
    void readFromXML(qtXmlSettings& settings);
    void writeToXML(qtXmlSettings& settings);

    // Per-type mappings; they work on private copies of the transforms.
    static void mapPlaneCentral(const math::Cplane& plane, amath::Ctransform3D transform,
        amath::Ctransform2D uvTransform, const std::vector<amath::Avec3<double>>& points,
        std::vector<amath::Avec2<double>>& uv, std::vector<amath::Avec3<double>>& surfacePoints,
        std::vector<double>& distances);
    static void mapPlaneParallel(const math::Cplane& plane, amath::Ctransform3D transform,
        amath::Ctransform2D uvTransform, const std::vector<amath::Avec3<double>>& points,
        std::vector<amath::Avec2<double>>& uv, std::vector<amath::Avec3<double>>& surfacePoints,
        std::vector<double>& distances);
    static void mapCylinder(const math::Ccylinder& cylinder, amath::Ctransform3D transform,
        amath::Ctransform2D uvTransform, const std::vector<amath::Avec3<double>>& points,
        std::vector<amath::Avec2<double>>& uv, std::vector<amath::Avec3<double>>& surfacePoints,
        std::vector<double>& distances, bool keepSeamTogether);
    static void mapSpherePole(const math::Csphere& sphere, amath::Ctransform3D transform,
        amath::Ctransform2D uvTransform, const std::vector<amath::Avec3<double>>& points,
        std::vector<amath::Avec2<double>>& uv, std::vector<amath::Avec3<double>>& surfacePoints,
        std::vector<double>& distances);
    static void mapSphereLongLat(const math::Csphere& sphere, amath::Ctransform3D transform,
        amath::Ctransform2D uvTransform, const std::vector<amath::Avec3<double>>& points,
        std::vector<amath::Avec2<double>>& uv, std::vector<amath::Avec3<double>>& surfacePoints,
        std::vector<double>& distances, bool keepSeamTogether);
    static void mapTorus(const math::CTorus& torus, amath::Ctransform3D transform,
        amath::Ctransform2D uvTransform, const std::vector<amath::Avec3<double>>& points,
        std::vector<amath::Avec2<double>>& uv, std::vector<amath::Avec3<double>>& surfacePoints,
        std::vector<double>& distances);
    // Traces each point onto the reference mesh along the ray its traceMode gives; a miss (or no tree)
    // maps to the texture coordinates of (0, 0) and to M·(0, 0, 0).
    static void mapReferenceMeshFast(const BVH* bvh, amath::Ctransform3D transform,
        amath::Ctransform2D uvTransform, const std::vector<amath::Avec3<double>>& points,
        std::vector<amath::Avec2<double>>& uv, std::vector<amath::Avec3<double>>& surfacePoints,
        int traceMode);
    // Long/lat surface coordinates (plain divisor, no seam keeping), local surface point and distance
    // of one local point; returns the distance.
    static double sphereLongLatUV(const math::Csphere& sphere, const amath::Avec3<double>& local,
        amath::Avec2<double>& uv, amath::Avec3<double>& surfacePoint);

    amath::Ctransform3D transform;
    amath::Ctransform2D uvTransform;
    int mappingType = Orthographic;
    math::Csphere sphere;
    math::Csphere sphereLongLat;
    math::Ccylinder cylinder;
    math::Cplane plane;
    math::Cplane planePerspective;
    math::CMesh referenceMesh; // local frame
    math::CTorus torus;
    // Which traced intersections count: 0 all, 1 and 2 one side only (see traceScreen and BVHTriangle).
    int culling = 0;
    bool wrapU = false;
    bool wrapV = false;
    int traceMode = 0; // ray along which map() traces points onto a reference mesh (BVH::traceRay)
    std::map<int, std::string> mappingTypeNames;
    // Set by a rebuild of the search structure. Whoever edits referenceMesh in place clears it; type,
    // culling, torus and meshes given through setMesh or readFromXML are noticed without it.
    std::atomic<bool> bvhValid { false };

signals:
    void settingsChanged();

private:
    struct SearchTree;
    struct SearchKey
    {
        int type = -1;
        int culling = 0;
        uint64_t meshRevision = 0; // type 5
        math::CTorus torus; // type 6
        bool operator==(const SearchKey& other) const;
    };
    SearchKey currentSearchKey() const;
    // The tree for the current members, built first when needed; null for a surface without triangles.
    const BVH* searchTree();
    void rebuildSearchTree(const SearchKey& key);
    bool traceLocal(const amath::Avec3<double>& o, const amath::Avec3<double>& d, amath::Avec3<double>& p,
        amath::Avec3<double>& n, amath::Avec2<double>& surfaceUV);

    uint64_t meshRevision = 0; // counts the meshes given through setMesh and readFromXML
    std::mutex treeMutex; // serialises rebuilds
    std::unique_ptr<SearchTree> tree; // written under treeMutex
    std::atomic<const SearchTree*> publishedTree { nullptr }; // tree.get(), for readers without the lock
};
