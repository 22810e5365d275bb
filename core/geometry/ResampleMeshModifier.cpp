#include "core/geometry/ResampleMeshModifier.h"

#include "core/geometry/PolynomInterpolationBuilder.h"
#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"

#include <memory>

ResampleMeshModifier::ResampleMeshModifier(QObject* parent)
    : MeshModifier(parent)
{
    adoptBuilder(new math::PolynomInterpolationBuilder(5));
}

void ResampleMeshModifier::adoptBuilder(math::InterpolationBuilder* newBuilder)
{
    delete builder;
    builder = newBuilder;
    builder->setParent(this);
    connect(builder, &math::InterpolationBuilder::parametersChanged, this, &MeshModifier::settingsChanged);
}

void ResampleMeshModifier::setDimensions(int columns, int rows)
{
    if (columns == dimX && rows == dimY)
        return;
    dimX = columns;
    dimY = rows;
    emit settingsChanged();
}

void ResampleMeshModifier::readFromXML(qtXmlSettings& settings)
{
    const QString owner = QStringLiteral("ResampleMeshModifier");
    dimX = settings.getBoundedValue(QStringLiteral("dimX"), 30, minimumDim, maximumDim, lcGeometry, owner);
    dimY = settings.getBoundedValue(QStringLiteral("dimY"), 20, minimumDim, maximumDim, lcGeometry, owner);
    if (math::InterpolationBuilder* read = readBuilder(settings, 0))
        adoptBuilder(read);
}

void ResampleMeshModifier::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("dimX"), dimX);
    settings.setValue(QStringLiteral("dimY"), dimY);
    writeBuilder(settings, builder);
}

void ResampleMeshModifier::modify(std::vector<amath::Avec3<double>>& vertices,
    std::vector<amath::Avec2<double>>& uvs, std::vector<long>& indices)
{
    if (vertices.empty() || uvs.empty() || vertices.size() != uvs.size())
        return;
    std::vector<amath::Avec3<double>> newVertices;
    std::vector<amath::Avec2<double>> newUvs;
    generateFullMesh(dimX, dimY, vertices, uvs, newVertices, newUvs, builder, minUV, maxUV);
    // An empty grid would drop the projector's measured geometry altogether.
    if (newVertices.empty())
        return;
    vertices = std::move(newVertices);
    uvs = std::move(newUvs);

    indices.clear();
    const long n = dimX;
    for (long r = 0; r + 1 < dimY; ++r)
        for (long c = 0; c + 1 < dimX; ++c) {
            indices.insert(indices.end(), { r * n + c, r * n + c + 1, (r + 1) * n + c });
            indices.insert(indices.end(), { r * n + c + 1, (r + 1) * n + c + 1, (r + 1) * n + c });
        }
}

namespace {

struct Frames
{
    std::vector<amath::Avec3<double>>& normals;
    std::vector<amath::Avec3<double>>& tangents;
    std::vector<amath::Avec3<double>>& bitangents;
};

void sampleFullMesh(int dimX, int dimY, std::vector<amath::Avec3<double>>& points,
    std::vector<amath::Avec2<double>>& uvs, std::vector<amath::Avec3<double>>& outPoints,
    std::vector<amath::Avec2<double>>& outUvs, const Frames* frames, math::InterpolationBuilder* builder,
    amath::Avec2<double> minUV, amath::Avec2<double> maxUV)
{
    outPoints.clear();
    outUvs.clear();
    if (frames) {
        frames->normals.clear();
        frames->tangents.clear();
        frames->bitangents.clear();
    }
    // A size of 1 would put every sample at 0/0; under three pairs no warp function is determined.
    if (dimX < 2 || dimY < 2 || !builder || points.size() != uvs.size() || points.size() < 3)
        return;

    std::vector<amath::Avec2<double>> xy, xz;
    xy.reserve(points.size());
    xz.reserve(points.size());
    for (const amath::Avec3<double>& p : points) {
        xy.emplace_back(p.x, p.y);
        xz.emplace_back(p.x, p.z);
    }
    const std::shared_ptr<math::Interpolation> f1 = builder->getPtr(uvs, xy);
    const std::shared_ptr<math::Interpolation> f2 = builder->getPtr(uvs, xz);
    if (!f1 || !f2 || !f1->isValid() || !f2->isValid())
        return;
    const auto surface = [&](double u, double v) {
        const amath::Avec2<double> ab = f1->perform_ptn(amath::Avec2<double>(u, v));
        const amath::Avec2<double> ae = f2->perform_ptn(amath::Avec2<double>(u, v));
        return amath::Avec3<double>(ab.x, ab.y, ae.y);
    };

    const size_t count = size_t(dimX) * size_t(dimY);
    outPoints.reserve(count);
    outUvs.reserve(count);
    if (frames) {
        frames->normals.reserve(count);
        frames->tangents.reserve(count);
        frames->bitangents.reserve(count);
    }
    // Half a grid step in texture units, whatever span the grid covers.
    const double du = 0.5 / (dimX - 1), dv = 0.5 / (dimY - 1);
    for (int r = 0; r < dimY; ++r) {
        const double v = minUV.y + double(r) / (dimY - 1) * (maxUV.y - minUV.y);
        for (int c = 0; c < dimX; ++c) {
            const double u = minUV.x + double(c) / (dimX - 1) * (maxUV.x - minUV.x);
            outUvs.emplace_back(u, v);
            outPoints.push_back(surface(u, v));
            if (!frames)
                continue;
            // normalized() keeps a flat direction zero instead of dividing by its zero length.
            const amath::Avec3<double> t = (surface(u + du, v) - surface(u - du, v)).normalized();
            const amath::Avec3<double> b = (surface(u, v - dv) - surface(u, v + dv)).normalized();
            const amath::Avec3<double> n = t.cross(b).normalized();
            frames->normals.push_back(n);
            frames->tangents.push_back(t);
            frames->bitangents.push_back(n.cross(t).normalized());
        }
    }
}

} // namespace

void ResampleMeshModifier::generateFullMesh(int dimX, int dimY, std::vector<amath::Avec3<double>>& points,
    std::vector<amath::Avec2<double>>& uvs, std::vector<amath::Avec3<double>>& outPoints,
    std::vector<amath::Avec2<double>>& outUvs, math::InterpolationBuilder* builder,
    amath::Avec2<double> minUV, amath::Avec2<double> maxUV)
{
    sampleFullMesh(dimX, dimY, points, uvs, outPoints, outUvs, nullptr, builder, minUV, maxUV);
}

void ResampleMeshModifier::generateFullMesh(int dimX, int dimY, std::vector<amath::Avec3<double>>& points,
    std::vector<amath::Avec2<double>>& uvs, std::vector<amath::Avec3<double>>& outPoints,
    std::vector<amath::Avec2<double>>& outUvs, std::vector<amath::Avec3<double>>& normals,
    std::vector<amath::Avec3<double>>& tangents, std::vector<amath::Avec3<double>>& bitangents,
    math::InterpolationBuilder* builder, amath::Avec2<double> minUV, amath::Avec2<double> maxUV)
{
    const Frames frames { normals, tangents, bitangents };
    sampleFullMesh(dimX, dimY, points, uvs, outPoints, outUvs, &frames, builder, minUV, maxUV);
}
