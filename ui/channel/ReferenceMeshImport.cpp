#include "ui/channel/ReferenceMeshImport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>

namespace ReferenceMeshImport {

static_assert(kPostProcessFlags
        == (aiProcess_JoinIdenticalVertices | aiProcess_Triangulate | aiProcess_GenSmoothNormals
            | aiProcess_PreTransformVertices | aiProcess_SortByPType | aiProcess_GenUVCoords),
    "the post-processing flags of the reference mesh");
static_assert(
    kRemovedPrimitiveTypes == (aiPrimitiveType_POINT | aiPrimitiveType_LINE), "points and lines are removed");

QString fileFilter()
{
    return QCoreApplication::translate("ReferenceMeshImport",
        "WaveFront Object (*.obj);;Stereolithography (*.stl);;Stanford Polygon Library (*.ply);;3ds Max "
        "(*.3ds);;AutoCAD DXF (*.dxf );;Autodesk (*.fbx );;glTF (*.gltf *.glb);;Collada (*.dae);;LightWave "
        "(*.lwo *.lws);;Modo (*.lxo);;Blender (*.blend);;All Formats (*.obj *.stl *.ply *.3ds *.dxf *.fbx "
        "*.gltf *.glb *.dae *.lwo *.lws *.lxo *.blend);;All Files *.*");
}

QString allFormatsFilter()
{
    for (const QString& entry : fileFilter().split(QStringLiteral(";;")))
        if (entry.startsWith(QStringLiteral("All Formats")))
            return entry;
    return QString();
}

double unitFactor(int unitIndex)
{
    static const double factors[] = { 1.0, 10.0, 1000.0, 25.4, 304.8, 914.4 };
    if (unitIndex < 0 || unitIndex >= int(sizeof(factors) / sizeof(factors[0])))
        return 1.0;
    return factors[unitIndex];
}

amath::Avec3<double> toScreenAxes(const amath::Avec3<double>& p, int axisIndex)
{
    switch (axisIndex) {
    case 1:
        return amath::Avec3<double>(p.x, -p.z, p.y);
    case 2:
        return amath::Avec3<double>(-p.x, p.z, p.y);
    default:
        return p;
    }
}

math::CMesh meshFromScene(const aiScene& scene, const Settings& settings)
{
    const double factor = unitFactor(settings.unitIndex);
    const unsigned primitiveBits
        = aiPrimitiveType_POINT | aiPrimitiveType_LINE | aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON;
    math::CMesh mesh;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh* part = scene.mMeshes[m];
        if (!part)
            continue;
        const unsigned kind = part->mPrimitiveTypes & primitiveBits;
        if (kind != aiPrimitiveType_TRIANGLE && !settings.keepLines)
            continue;
        const long base = long(mesh.coords.size());
        const bool hasUvs = part->HasTextureCoords(0);
        mesh.coords.reserve(mesh.coords.size() + part->mNumVertices);
        mesh.normals.reserve(mesh.normals.size() + part->mNumVertices);
        mesh.uvs.reserve(mesh.uvs.size() + part->mNumVertices);
        for (unsigned v = 0; v < part->mNumVertices; ++v) {
            const aiVector3D& p = part->mVertices[v];
            mesh.coords.push_back(
                toScreenAxes(amath::Avec3<double>(p.x, p.y, p.z), settings.axisIndex) * factor);
            // A part without normals still gets one per vertex, so the lists stay one per vertex.
            if (part->HasNormals()) {
                const aiVector3D& n = part->mNormals[v];
                mesh.normals.push_back(toScreenAxes(amath::Avec3<double>(n.x, n.y, n.z), settings.axisIndex));
            } else {
                mesh.normals.push_back(amath::Avec3<double>(0.0, 0.0, 0.0));
            }
            if (hasUvs) {
                const aiVector3D& t = part->mTextureCoords[0][v];
                mesh.uvs.push_back(amath::Avec2<double>(settings.flipU ? 1.0 - double(t.x) : double(t.x),
                    settings.flipV ? 1.0 - double(t.y) : double(t.y)));
            } else {
                mesh.uvs.push_back(amath::Avec2<double>(0.0, 0.0));
            }
        }
        if (kind == aiPrimitiveType_TRIANGLE) {
            mesh.indices.reserve(mesh.indices.size() + 3 * std::size_t(part->mNumFaces));
            for (unsigned f = 0; f < part->mNumFaces; ++f) {
                const aiFace& face = part->mFaces[f];
                for (unsigned i = 0; i < face.mNumIndices; ++i)
                    mesh.indices.push_back(long(face.mIndices[i]) + base);
            }
        } else if (kind == aiPrimitiveType_LINE) {
            mesh.indices.reserve(mesh.indices.size() + 3 * std::size_t(part->mNumFaces));
            for (unsigned f = 0; f < part->mNumFaces; ++f) {
                const aiFace& face = part->mFaces[f];
                if (face.mNumIndices != 2)
                    continue;
                mesh.indices.push_back(long(face.mIndices[0]) + base);
                mesh.indices.push_back(long(face.mIndices[1]) + base);
                mesh.indices.push_back(long(face.mIndices[1]) + base);
            }
        }
    }
    return mesh;
}

namespace {

QString notFiniteError(const math::CMesh& mesh)
{
    for (std::size_t i = 0; i < mesh.coords.size(); ++i) {
        const amath::Avec3<double>& p = mesh.coords[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return QStringLiteral("vertex %1 has a coordinate that is not a finite number").arg(i);
    }
    return QString();
}

} // namespace

Result importFile(const QString& path, const Settings& settings)
{
    Result result;
    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, settings.keepLines ? 0 : kRemovedPrimitiveTypes);
    importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, kMaxSmoothingAngle);
    const QByteArray file = path.toUtf8();
    const aiScene* scene = importer.ReadFile(file.constData(), kPostProcessFlags);
    if (!scene) {
        result.error = QString::fromUtf8(importer.GetErrorString());
        return result;
    }
    math::CMesh mesh = meshFromScene(*scene, settings);
    // Junk and point clouds read as scenes too, of no meshes or of meshes without faces.
    QString error
        = mesh.indices.empty() ? QStringLiteral("the file holds no triangles") : mesh.consistencyError();
    if (error.isEmpty())
        error = notFiniteError(mesh);
    if (!error.isEmpty()) {
        result.error = error;
        return result;
    }
    result.ok = true;
    result.mesh = std::move(mesh);
    return result;
}

Counts countsOf(const math::CMesh& mesh)
{
    const bool anyUv = std::any_of(mesh.uvs.begin(), mesh.uvs.end(),
        [](const amath::Avec2<double>& uv) { return uv.x != 0.0 || uv.y != 0.0; });
    const bool anyNormal = std::any_of(mesh.normals.begin(), mesh.normals.end(),
        [](const amath::Avec3<double>& n) { return n.x != 0.0 || n.y != 0.0 || n.z != 0.0; });
    Counts counts;
    counts.vertices = mesh.coords.size();
    counts.triangles = mesh.indices.size() / 3;
    counts.uvs = anyUv ? mesh.uvs.size() : 0;
    counts.normals = anyNormal ? mesh.normals.size() : 0;
    return counts;
}

} // namespace ReferenceMeshImport
