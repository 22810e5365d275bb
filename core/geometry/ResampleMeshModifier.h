#pragma once

#include "core/geometry/MeshModifier.h"

// Replaces a mesh by a smooth regular grid of dimX × dimY vertices over its texture coordinates,
// sampled from warp functions fitted from texture coordinates to the 3D coordinates, with two
// triangles per grid cell.
class ResampleMeshModifier : public MeshModifier
{
    Q_OBJECT

public:
    // Grid columns and rows a project file may set, as the mesh generator's resolution boxes offer:
    // the mesh holds dimX × dimY vertices and twice as many triangles.
    static constexpr int minimumDim = 2;
    static constexpr int maximumDim = 99;

    // 30 × 20 samples over (0, 0)-(1, 1), fitted by a polynomial of degree 5.
    explicit ResampleMeshModifier(QObject* parent = nullptr);

    int getDimX() const { return dimX; }
    int getDimY() const { return dimY; }
    void setDimensions(int columns, int rows);
    // Owned child; its parametersChanged() is forwarded.
    math::InterpolationBuilder* getBuilder() const { return builder; }

    QString typeName() const override { return QStringLiteral("Resample"); }
    // A stored size outside minimumDim ... maximumDim reads as its default, with a warning.
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    // Leaves the mesh unchanged for empty or unequal vertex and uv lists and whenever the grid
    // cannot be sampled (see generateFullMesh).
    void modify(std::vector<amath::Avec3<double>>& vertices, std::vector<amath::Avec2<double>>& uvs,
        std::vector<long>& indices) override;

    // Fits (u, v) → (x, y) and (u, v) → (x, z) with builder from the pairs (uvs, points) and samples
    // them on dimX × dimY grid points from minUV to maxUV, row by row. The outputs are cleared first
    // and stay empty when a size is below 2, the lists differ in length or hold fewer than three
    // pairs, there is no builder, or a fit reports itself invalid.
    static void generateFullMesh(int dimX, int dimY, std::vector<amath::Avec3<double>>& points,
        std::vector<amath::Avec2<double>>& uvs, std::vector<amath::Avec3<double>>& outPoints,
        std::vector<amath::Avec2<double>>& outUvs, math::InterpolationBuilder* builder,
        amath::Avec2<double> minUV, amath::Avec2<double> maxUV);
    // The same grid with a unit surface frame per vertex, from central differences half a grid step
    // (0.5 / (dimX - 1), 0.5 / (dimY - 1) in uv) to either side: the tangent along growing u, the
    // normal tangent x (the difference towards smaller v), the bitangent normal x tangent. A
    // difference of length 0 stays the zero vector. All five outputs stay empty where the plain
    // overload's do.
    static void generateFullMesh(int dimX, int dimY, std::vector<amath::Avec3<double>>& points,
        std::vector<amath::Avec2<double>>& uvs, std::vector<amath::Avec3<double>>& outPoints,
        std::vector<amath::Avec2<double>>& outUvs, std::vector<amath::Avec3<double>>& normals,
        std::vector<amath::Avec3<double>>& tangents, std::vector<amath::Avec3<double>>& bitangents,
        math::InterpolationBuilder* builder, amath::Avec2<double> minUV, amath::Avec2<double> maxUV);

private:
    void adoptBuilder(math::InterpolationBuilder* newBuilder);

    int dimX = 30;
    int dimY = 20;
    math::InterpolationBuilder* builder = nullptr;
    // Not stored in the project file.
    amath::Avec2<double> minUV { 0.0, 0.0 };
    amath::Avec2<double> maxUV { 1.0, 1.0 };
};
