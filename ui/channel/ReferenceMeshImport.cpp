/*
 * Reads a model file with Assimp and returns it as one joined triangle mesh in the program's axes
 * and unit. importFile starts the read in a forked child, which loads the scene, joins its parts
 * with meshFromScene and sends the serialised mesh or an error text through a pipe. The parent
 * drains the pipe, collects the child and unpacks the answer. Only then does importFile check the
 * mesh, refuse unusable coordinates and repair normals and texture coordinates. Both ends of the
 * pipe must agree on the byte layout in serialised and deserialised.
 */
#include "ui/channel/ReferenceMeshImport.h"

#include "core/project/Logging.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ReferenceMeshImport {

// Ties the constants to Assimp's own names, so a value that differs stops the build instead of
// changing how files are read.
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
    // The entry is found by its leading words in the translated text, so a translation has to keep
    // them; without a match the result is empty.
    for (const QString& entry : fileFilter().split(QStringLiteral(";;")))
        if (entry.startsWith(QStringLiteral("All Formats")))
            return entry;
    return QString();
}

double unitFactor(int unitIndex)
{
    static const double factors[] = { 1.0, 10.0, 1000.0, 25.4, 304.8, 914.4 };
    // An index outside the table leaves the coordinates unscaled. With index 3 a coordinate of 2
    // becomes 50.8.
    if (unitIndex < 0 || unitIndex >= int(sizeof(factors) / sizeof(factors[0])))
        return 1.0;
    return factors[unitIndex];
}

amath::Avec3<double> toScreenAxes(const amath::Avec3<double>& p, int axisIndex)
{
    // Both remappings are pure rotations without mirroring, so triangles keep their winding. The
    // file's y axis becomes z: (1, 2, 3) turns into (1, -3, 2) for case 1 and (-1, 3, 2) for case
    // 2.
    switch (axisIndex) {
    case 1:
        return amath::Avec3<double>(p.x, -p.z, p.y);
    case 2:
        return amath::Avec3<double>(-p.x, p.z, p.y);
    default:
        return p;
    }
}

// Appends the parts one after another into common lists. Coordinates, normals and uvs each grow by
// one entry per vertex, so a single index addresses all three.
math::CMesh meshFromScene(const aiScene& scene, const Settings& settings)
{
    const double factor = unitFactor(settings.unitIndex);
    // Other bits Assimp may set in mPrimitiveTypes are masked off, as they would defeat the
    // equality tests on kind.
    const unsigned primitiveBits
        = aiPrimitiveType_POINT | aiPrimitiveType_LINE | aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON;
    math::CMesh mesh;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh* part = scene.mMeshes[m];
        if (!part)
            continue;
        const unsigned kind = part->mPrimitiveTypes & primitiveBits;
        // Without keepLines only pure triangle parts are taken. With it the other kinds get past
        // here too, but parts that are neither pure triangles nor pure lines add vertices and no
        // indices.
        if (kind != aiPrimitiveType_TRIANGLE && !settings.keepLines)
            continue;
        // Face indices count from the start of their own part: after 100 earlier vertices, index 2
        // becomes 102.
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
                // Normals are turned with the axes but not multiplied by the unit factor, which
                // would change their length.
                mesh.normals.push_back(toScreenAxes(amath::Avec3<double>(n.x, n.y, n.z), settings.axisIndex));
            } else {
                mesh.normals.push_back(amath::Avec3<double>(0.0, 0.0, 0.0));
            }
            if (hasUvs) {
                const aiVector3D& t = part->mTextureCoords[0][v];
                // Flipping mirrors within the unit square: 0.25 becomes 0.75.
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
    // Stops at the first bad vertex and names it by its zero-based index in the joined mesh.
    for (std::size_t i = 0; i < mesh.coords.size(); ++i) {
        const amath::Avec3<double>& p = mesh.coords[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return QStringLiteral("vertex %1 has a coordinate that is not a finite number").arg(i);
    }
    return QString();
}

bool isFiniteVector(const amath::Avec3<double>& n)
{
    return std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z);
}

// A damaged file's normals or uvs that are no finite numbers (Assimp's own normals of lines, too): the
// normals are generated anew from the triangles, the uvs become (0, 0). Empty when all were finite.
QString repairNotFinite(math::CMesh& mesh)
{
    std::size_t normals = 0;
    std::size_t uvs = 0;
    std::vector<bool> lost(mesh.normals.size(), false);
    for (std::size_t i = 0; i < mesh.normals.size(); ++i)
        if (!isFiniteVector(mesh.normals[i])) {
            lost[i] = true;
            ++normals;
        }
    if (normals > 0) {
        // The normals are generated in a separate mesh, and just the lost ones are copied back, so
        // finite normals keep the values from the file.
        math::CMesh generated;
        generated.coords = mesh.coords;
        generated.indices = mesh.indices;
        generated.generateNormals();
        for (std::size_t i = 0; i < lost.size(); ++i)
            if (lost[i])
                mesh.normals[i] = generated.normals[i];
    }
    for (amath::Avec2<double>& uv : mesh.uvs)
        if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) {
            uv = amath::Avec2<double>(0.0, 0.0);
            ++uvs;
        }
    if (normals == 0 && uvs == 0)
        return QString();
    return QStringLiteral("%1 normals were not finite numbers and are generated from the triangles, %2 "
                          "texture coordinates were not and are set to (0, 0)")
        .arg(normals)
        .arg(uvs);
}

// Address space a read may take beyond what the program holds: a model grows many times over inside
// Assimp, but a small file whose counts claim gigabytes is damaged.
constexpr std::uint64_t kReadBudget = std::uint64_t(1) << 30;
// The allowance grows with the file: 10 MiB may take 640 MiB on top of the fixed 1 GiB.
constexpr std::uint64_t kReadBudgetPerFileByte = 64;

// The address space the process holds now; 0 where the system does not tell, and then none is bounded.
std::uint64_t heldAddressSpace()
{
#ifdef __linux__
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly)) {
        bool ok = false;
        // The first field of statm is the total virtual size in pages, hence the multiplication by
        // the page size.
        const qulonglong pages = statm.readAll().split(' ').value(0).toULongLong(&ok);
        if (ok)
            return pages * std::uint64_t(sysconf(_SC_PAGESIZE));
    }
#endif
    return 0;
}

// Copies the values in the machine's own representation. That suffices because the reader is the
// process this one was forked from; T has to be a plain number type.
template <typename T> void appendRaw(std::string& to, const T* values, std::size_t count)
{
    to.append(reinterpret_cast<const char*>(values), count * sizeof(T));
}

// The child's answer: '1', the four list lengths and the lists' numbers; or '0' and the error text.
std::string serialised(const math::CMesh& mesh)
{
    // deserialised relies on this order of the counts, and the lists follow in the same order.
    const std::uint64_t counts[4]
        = { mesh.coords.size(), mesh.uvs.size(), mesh.normals.size(), mesh.indices.size() };
    std::string out(1, '1');
    appendRaw(out, counts, 4);
    // Reserving the full size once avoids regrowing, which would briefly hold two copies under the
    // child's memory bound.
    out.reserve(out.size() + sizeof(double) * (3 * counts[0] + 2 * counts[1] + 3 * counts[2])
        + sizeof(std::int64_t) * counts[3]);
    for (const amath::Avec3<double>& p : mesh.coords) {
        const double v[3] = { p.x, p.y, p.z };
        appendRaw(out, v, 3);
    }
    for (const amath::Avec2<double>& t : mesh.uvs) {
        const double v[2] = { t.x, t.y };
        appendRaw(out, v, 2);
    }
    for (const amath::Avec3<double>& n : mesh.normals) {
        const double v[3] = { n.x, n.y, n.z };
        appendRaw(out, v, 3);
    }
    for (long i : mesh.indices) {
        const std::int64_t v = i;
        appendRaw(out, &v, 1);
    }
    return out;
}

// Reads back what serialised wrote. The caller must have found the string non-empty, because
// reading starts behind the status byte and the remaining length is computed unsigned.
bool deserialised(const std::string& in, math::CMesh& mesh)
{
    std::size_t at = 1;
    const auto take = [&](void* to, std::size_t bytes) {
        if (in.size() - at < bytes)
            return false;
        std::memcpy(to, in.data() + at, bytes);
        at += bytes;
        return true;
    };
    std::uint64_t counts[4];
    if (!take(counts, sizeof counts))
        return false;
    // Three vertices with uvs and normals and one triangle need 8 * (9 + 6 + 9) + 8 * 3 = 216
    // bytes.
    const std::uint64_t needed
        = sizeof(double) * (3 * counts[0] + 2 * counts[1] + 3 * counts[2]) + sizeof(std::int64_t) * counts[3];
    // Demanding the exact length rejects a shortened or overlong answer before the lists are
    // resized.
    if (in.size() - at != needed)
        return false;
    double v[3];
    mesh.coords.resize(counts[0]);
    for (amath::Avec3<double>& p : mesh.coords)
        if (take(v, 3 * sizeof(double)))
            p = amath::Avec3<double>(v[0], v[1], v[2]);
    mesh.uvs.resize(counts[1]);
    for (amath::Avec2<double>& t : mesh.uvs)
        if (take(v, 2 * sizeof(double)))
            t = amath::Avec2<double>(v[0], v[1]);
    mesh.normals.resize(counts[2]);
    for (amath::Avec3<double>& n : mesh.normals)
        if (take(v, 3 * sizeof(double)))
            n = amath::Avec3<double>(v[0], v[1], v[2]);
    mesh.indices.resize(counts[3]);
    for (long& i : mesh.indices) {
        std::int64_t index = 0;
        take(&index, sizeof index);
        i = long(index);
    }
    return true;
}

bool writeAll(int fd, const std::string& bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        // A pipe may accept only part of the bytes, so the loop continues from where the last
        // write ended. A call interrupted by a signal is simply repeated.
        const ssize_t written = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += std::size_t(written);
    }
    return true;
}

// Runs in the forked child, which holds only this thread: reads the file within the address-space
// bound and writes its answer to fd. Assimp asserts on some damaged files and allocates what their
// counts claim; either ends this process only.
[[noreturn]] void readInChild(int fd, const char* file, const Settings& settings, std::uint64_t limit)
{
    // The child inherits the parent's address space, so the limit includes what was already held
    // before the fork. Zero means that amount is unknown, and the read then runs unbounded.
    if (limit > 0) {
        const rlimit bound { rlim_t(limit), rlim_t(limit) };
        setrlimit(RLIMIT_AS, &bound);
    }
    std::string answer;
    try {
        Assimp::Importer importer;
        // Zero removes no primitive type, which lets line parts reach meshFromScene.
        importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, settings.keepLines ? 0 : kRemovedPrimitiveTypes);
        importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, kMaxSmoothingAngle);
        const aiScene* scene = importer.ReadFile(file, kPostProcessFlags);
        if (!scene) {
            const std::string error = importer.GetErrorString();
            // Assimp catches exceptions itself and reports their text, so running out of memory
            // arrives here as a string; the handler below covers allocations outside ReadFile.
            answer = "0"
                + (error == "std::bad_alloc" ? std::string("reading it takes more memory than a file of its "
                                                           "size may")
                                             : error);
        } else {
            // The scene belongs to the importer, so it has to be turned into the answer while the
            // importer is still in scope.
            answer = serialised(meshFromScene(*scene, settings));
        }
    } catch (const std::bad_alloc&) {
        answer = "0reading it takes more memory than a file of its size may";
    } catch (const std::exception& e) {
        answer = std::string("0") + e.what();
    }
    // No destructors and no exit handlers: they belong to the program this process was forked from.
    _exit(writeAll(fd, answer) ? 0 : 1);
}

// Assimp's read in a child process bounded in memory, the joined mesh passed back through a pipe: a
// damaged file that makes Assimp abort or allocate without bound cannot take the program down.
Result readThroughChild(const QString& path, const Settings& settings)
{
    Result result;
    // The bytes must outlive the fork, since the child reads the path through constData.
    const QByteArray file = path.toUtf8();
    const std::uint64_t held = heldAddressSpace();
    const std::uint64_t fileBytes = std::uint64_t(std::max<qint64>(0, QFileInfo(path).size()));
    const std::uint64_t limit = held == 0 ? 0 : held + kReadBudget + kReadBudgetPerFileByte * fileBytes;
    int fds[2];
    if (::pipe(fds) != 0) {
        result.error = QStringLiteral("no pipe to a reading process: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    // Processes other threads start must not keep the write end, or the read below never ends.
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    const pid_t child = ::fork();
    if (child < 0) {
        result.error
            = QStringLiteral("no reading process: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (child == 0) {
        ::close(fds[0]);
        // This call does not return, so the code below runs in the parent only.
        readInChild(fds[1], file.constData(), settings, limit);
    }
    ::close(fds[1]);
    std::string answer;
    char chunk[65536];
    // The pipe is read to its end before waiting for the child. A pipe holds a limited amount, so
    // with a large mesh the child would block in write while the parent waited for its exit. The
    // end arrives because the parent has closed its own write end.
    for (;;) {
        const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        answer.append(chunk, std::size_t(got));
    }
    ::close(fds[0]);
    int status = 0;
    // Waiting also happens when the read failed, so no finished child is left uncollected; an
    // interrupted wait is repeated.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // An abort from a failed assertion ends up here. It is tested first because an exit code
    // exists only for a child that ended normally.
    if (WIFSIGNALED(status)) {
        result.error = QStringLiteral("the model reader broke off on signal %1: the file is damaged")
                           .arg(WTERMSIG(status));
        return result;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty()) {
        result.error = QStringLiteral("the model reader ended without an answer");
        return result;
    }
    // A refused file is still an orderly exit with status 0; the leading character tells it from a
    // mesh.
    if (answer[0] == '0') {
        result.error = QString::fromStdString(answer.substr(1));
        return result;
    }
    if (!deserialised(answer, result.mesh)) {
        // Drops whatever was unpacked, so a failed result carries no partial mesh.
        result.mesh = math::CMesh();
        result.error = QStringLiteral("the model reader's answer was cut short");
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace

Result importFile(const QString& path, const Settings& settings)
{
    Result result = readThroughChild(path, settings);
    if (!result.ok)
        return result;
    math::CMesh mesh = std::move(result.mesh);
    // Starts again from a default Result, so the error return below hands out nothing of the
    // child's success.
    result = Result();
    // Junk and point clouds read as scenes too, of no meshes or of meshes without faces.
    QString error
        = mesh.indices.empty() ? QStringLiteral("the file holds no triangles") : mesh.consistencyError();
    if (error.isEmpty())
        error = notFiniteError(mesh);
    if (!error.isEmpty()) {
        result.error = error;
        return result;
    }
    // Repair comes after the checks because generating normals works through the indices and
    // coordinates. Those cannot be replaced and fail the import, whereas normals and uvs can,
    // which costs only a warning.
    const QString repaired = repairNotFinite(mesh);
    if (!repaired.isEmpty())
        qCWarning(lcUi).noquote() << QStringLiteral("%1: %2").arg(path, repaired);
    result.ok = true;
    result.mesh = std::move(mesh);
    return result;
}

Counts countsOf(const math::CMesh& mesh)
{
    // meshFromScene pads missing uvs and normals with zeros, so the list length alone does not
    // tell whether the file had them. A list holding nothing but zeros is reported as 0.
    const bool anyUv = std::any_of(mesh.uvs.begin(), mesh.uvs.end(),
        [](const amath::Avec2<double>& uv) { return uv.x != 0.0 || uv.y != 0.0; });
    const bool anyNormal = std::any_of(mesh.normals.begin(), mesh.normals.end(),
        [](const amath::Avec3<double>& n) { return n.x != 0.0 || n.y != 0.0 || n.z != 0.0; });
    Counts counts;
    counts.vertices = mesh.coords.size();
    // Lines kept as flat triangles are counted here as well.
    counts.triangles = mesh.indices.size() / 3;
    counts.uvs = anyUv ? mesh.uvs.size() : 0;
    counts.normals = anyNormal ? mesh.normals.size() : 0;
    return counts;
}

} // namespace ReferenceMeshImport
