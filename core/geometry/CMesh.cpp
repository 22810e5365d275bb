#include "core/geometry/CMesh.h"

#include <algorithm>
#include <unordered_set>

namespace math {

void CMesh::append(const CMesh& other)
{
    const long offset = long(coords.size());
    coords.insert(coords.end(), other.coords.begin(), other.coords.end());
    uvs.insert(uvs.end(), other.uvs.begin(), other.uvs.end());
    normals.insert(normals.end(), other.normals.begin(), other.normals.end());
    normals2.insert(normals2.end(), other.normals2.begin(), other.normals2.end());
    indices.reserve(indices.size() + other.indices.size());
    for (long index : other.indices)
        indices.push_back(index + offset);
}

void CMesh::generateNormals()
{
    normals.assign(coords.size(), amath::Avec3<double>());
    const size_t complete = indices.size() / 3 * 3;
    for (size_t i = 0; i < complete; i += 3) {
        const long a = indices[i], b = indices[i + 1], c = indices[i + 2];
        // Not normalised, so larger triangles weigh more.
        const amath::Avec3<double> n = (coords[b] - coords[a]).cross(coords[c] - coords[a]);
        normals[a] += n;
        normals[b] += n;
        normals[c] += n;
    }
    for (auto& n : normals)
        n = n.normalized();
}

bool CMesh::fixWinding()
{
    const bool anyNormal = std::any_of(normals.begin(), normals.end(),
        [](const amath::Avec3<double>& n) { return n.lengthSquared() != 0.0; });
    if (!anyNormal || indices.size() < 3)
        return false;
    const long a = indices[0], b = indices[1], c = indices[2];
    const amath::Avec3<double> face = (coords[b] - coords[a]).cross(coords[c] - coords[a]);
    if (face.dot(normals[a]) >= 0.0)
        return true;
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
        std::swap(indices[i + 1], indices[i + 2]);
    return true;
}

std::vector<long> CMesh::selectTrianglesFromVertices(std::vector<long> vertices, unsigned long minCount) const
{
    const std::unordered_set<long> wanted(vertices.begin(), vertices.end());
    std::vector<long> result;
    const size_t triangleCount = indices.size() / 3;
    for (size_t t = 0; t < triangleCount; ++t) {
        unsigned long count = 0;
        for (size_t k = 0; k < 3; ++k)
            count += wanted.count(indices[3 * t + k]);
        if (count >= minCount)
            result.push_back(long(t));
    }
    return result;
}

std::vector<long> CMesh::selectVerticesFromTriangles(std::vector<long> triangles) const
{
    std::unordered_set<long> used;
    const long triangleCount = long(indices.size() / 3);
    for (const long t : triangles) {
        if (t < 0 || t >= triangleCount)
            continue;
        for (long k = 0; k < 3; ++k)
            used.insert(indices[size_t(3 * t + k)]);
    }
    return std::vector<long>(used.begin(), used.end());
}

void CMesh::deleteTriangles(std::vector<long> triangles, bool invert, bool removeUnusedVertices)
{
    if (triangles.empty())
        return;
    std::sort(triangles.begin(), triangles.end());
    const size_t triangleCount = indices.size() / 3;
    std::vector<bool> listed(triangleCount, false);
    for (const long t : triangles)
        if (t >= 0 && size_t(t) < triangleCount)
            listed[size_t(t)] = true;

    std::vector<long> kept;
    kept.reserve(indices.size());
    for (size_t t = 0; t < triangleCount; ++t)
        if (listed[t] == invert)
            kept.insert(kept.end(), indices.begin() + long(3 * t), indices.begin() + long(3 * t + 3));
    indices.swap(kept);

    if (!removeUnusedVertices)
        return;
    const size_t vertexCount = coords.size();
    std::vector<bool> used(vertexCount, false);
    for (const long i : indices)
        used[size_t(i)] = true;
    std::vector<long> newIndex(vertexCount, -1);
    long next = 0;
    for (size_t v = 0; v < vertexCount; ++v)
        if (used[v])
            newIndex[v] = next++;

    const auto compact = [&](auto& list) {
        if (list.size() != vertexCount) {
            list.clear();
            return;
        }
        size_t out = 0;
        for (size_t v = 0; v < vertexCount; ++v)
            if (used[v])
                list[out++] = list[v];
        list.resize(out);
    };
    compact(coords);
    compact(uvs);
    compact(normals);
    compact(normals2);
    for (long& i : indices)
        i = newIndex[size_t(i)];
}

void CMesh::deleteVertices(std::vector<long> vertices, bool invert)
{
    if (vertices.empty())
        return;
    std::vector<long> doomed;
    if (!invert) {
        doomed = selectTrianglesFromVertices(vertices, 1);
    } else {
        const std::unordered_set<long> listed(vertices.begin(), vertices.end());
        std::vector<long> others;
        for (long v = 0; v < long(coords.size()); ++v)
            if (!listed.count(v))
                others.push_back(v);
        doomed = selectTrianglesFromVertices(others, 1);
    }
    // With no triangle to delete the vertices no triangle uses must still go; a number beyond the last
    // triangle deletes nothing but still compacts the vertex lists.
    if (doomed.empty())
        doomed.push_back(long(indices.size() / 3));
    deleteTriangles(doomed, false, true);
}

QString CMesh::consistencyError(bool requireUvs) const
{
    const size_t vertexCount = coords.size();
    if (indices.size() % 3 != 0)
        return QStringLiteral("the mesh has %1 vertex indices, which is not a whole number of triangles")
            .arg(indices.size());
    const auto perVertex = [vertexCount](size_t size, const char* what) {
        return QStringLiteral("the mesh has %1 %2 for %3 vertices")
            .arg(size)
            .arg(QLatin1String(what))
            .arg(vertexCount);
    };
    if (!uvs.empty() && uvs.size() != vertexCount)
        return perVertex(uvs.size(), "texture coordinates");
    if (requireUvs && !indices.empty() && uvs.size() != vertexCount)
        return perVertex(uvs.size(), "texture coordinates");
    if (!normals.empty() && normals.size() != vertexCount)
        return perVertex(normals.size(), "normals");
    if (!normals2.empty() && normals2.size() != vertexCount)
        return perVertex(normals2.size(), "second normals");
    for (size_t i = 0; i < indices.size(); ++i) {
        if (indices[i] < 0 || size_t(indices[i]) >= vertexCount)
            return QStringLiteral("triangle %1 uses vertex %2, but the mesh has %3 vertices")
                .arg(i / 3)
                .arg(indices[i])
                .arg(vertexCount);
    }
    return QString();
}

} // namespace math
