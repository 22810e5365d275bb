// A generated 100k-triangle OBJ through the reference-mesh import beside a bare Assimp read with the
// same post-processing and properties, and the conversion of the read scene alone. All on one core.
// Whichever pair member ran first used to pay the cold file cache, heap and importer set-up for both;
// each now starts only after one untimed run of both.
#include "ui/channel/ReferenceMeshImport.h"

#include "bench/common/BenchFolder.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>

namespace {

// A grid of 224 x 224 quads: 100352 triangles.
constexpr int kQuads = 224;

// The file is written on the first call only. The static local keeps its path, so later calls from
// the other benchmarks get the same file back at no cost.
const QString& objFile()
{
    static const QString path = [] {
        const QString file = QDir(benchFolder().path()).filePath("grid.obj");
        QByteArray text;
        // Vertices go out row by row with kQuads + 1 in each row, 225 x 225 = 50625 in all. The
        // face indices below rely on this order.
        for (int j = 0; j <= kQuads; ++j)
            for (int i = 0; i <= kQuads; ++i)
                text += "v " + QByteArray::number(i * 0.01) + " " + QByteArray::number(j * 0.01) + " "
                    + QByteArray::number((i * j) % 7 * 0.001) + "\n";
        for (int j = 0; j < kQuads; ++j) {
            for (int i = 0; i < kQuads; ++i) {
                // OBJ numbers vertices from 1, hence the final + 1. For i = 0 and j = 1, a is 226
                // and the quad's corners are 226, 227, 452 and 451, split along the diagonal from
                // 226 to 452.
                const int a = j * (kQuads + 1) + i + 1;
                text += "f " + QByteArray::number(a) + " " + QByteArray::number(a + 1) + " "
                    + QByteArray::number(a + kQuads + 2) + "\nf " + QByteArray::number(a) + " "
                    + QByteArray::number(a + kQuads + 2) + " " + QByteArray::number(a + kQuads + 1) + "\n";
            }
        }
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(text);
        return file;
    }();
    return path;
}

// Must run before ReadFile, since the post-processing steps take these properties during the read.
// The values come from ReferenceMeshImport, which keeps the peer's work comparable.
void configure(Assimp::Importer& importer)
{
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, ReferenceMeshImport::kRemovedPrimitiveTypes);
    importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, ReferenceMeshImport::kMaxSmoothingAngle);
}

ReferenceMeshImport::Result importOurs(const QString& path)
{
    return ReferenceMeshImport::importFile(path, { 2, 1 });
}

// The importer keeps ownership of the scene it read, so only success is returned here; a caller
// fetches the scene through the importer while that is alive.
bool readPeer(Assimp::Importer& importer, const QByteArray& path)
{
    configure(importer);
    return importer.ReadFile(path.constData(), ReferenceMeshImport::kPostProcessFlags) != nullptr;
}

void warmBoth()
{
    // The static initialiser does the two runs once per process, whichever benchmark asks first;
    // later calls return at once.
    static const bool warmed = [] {
        importOurs(objFile());
        Assimp::Importer importer;
        return readPeer(importer, objFile().toUtf8());
    }();
    (void)warmed;
}

void BM_ImportReferenceMesh(benchmark::State& state)
{
    const QString& path = objFile();
    warmBoth();
    for (auto _ : state) {
        ReferenceMeshImport::Result result = importOurs(path);
        // SkipWithError ends the loop only at its next check, so the rest of this pass still runs.
        if (!result.ok)
            state.SkipWithError("import failed");
        benchmark::DoNotOptimize(result.mesh.coords.data());
    }
}
BENCHMARK(BM_ImportReferenceMesh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_AssimpReadFilePeer(benchmark::State& state)
{
    const QByteArray path = objFile().toUtf8();
    warmBoth();
    for (auto _ : state) {
        // A new importer in each pass puts its construction and the freeing of its scene inside
        // the timed region.
        Assimp::Importer importer;
        if (!readPeer(importer, path))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(importer.GetScene());
    }
}
BENCHMARK(BM_AssimpReadFilePeer)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MeshFromScene(benchmark::State& state)
{
    // Declared outside the loop because it owns the scene that every pass converts.
    Assimp::Importer importer;
    configure(importer);
    const aiScene* scene
        = importer.ReadFile(objFile().toUtf8().constData(), ReferenceMeshImport::kPostProcessFlags);
    // Returning here keeps a null scene from being dereferenced in the loop.
    if (!scene) {
        state.SkipWithError("read failed");
        return;
    }
    for (auto _ : state) {
        math::CMesh mesh = ReferenceMeshImport::meshFromScene(*scene, { 2, 1 });
        benchmark::DoNotOptimize(mesh.coords.data());
    }
}
BENCHMARK(BM_MeshFromScene)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
