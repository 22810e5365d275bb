#pragma once

#include "core/geometry/MeshModifier.h"

class HvlWarpData;

// Bends vertices along a screen surface: each vertex's texture coordinate is moved by a warp function
// fitted to an editable control grid, and the vertex is rebuilt on the surface at the moved
// coordinate and its old signed distance. With inverse false a vertex at a grid point's uv moves to
// that grid point's position; with inverse set, the other way round.
class Warp2DModifier : public MeshModifier
{
    Q_OBJECT

public:
    explicit Warp2DModifier(QObject* parent = nullptr);

    // Owned children; the settingsChanged() of mapping and grid and the builder's parametersChanged()
    // are forwarded.
    Mapping* getMapping() const { return mapping; }
    HvlWarpData* getWarpData() const { return warpData; }
    math::InterpolationBuilder* getBuilder() const { return builder; }
    bool getInverse() const { return inverse; }
    void setInverse(bool value);

    QString typeName() const override { return QStringLiteral("Warp2D"); }
    void readFromXML(qtXmlSettings& settings) override;
    void writeToXML(qtXmlSettings& settings) override;
    // Leaves the mesh unchanged for a missing surface or a reference mesh (types −1, 5) and when the
    // grid gives no usable warp (fewer than three points, or a fit that reports itself invalid).
    void modify(std::vector<amath::Avec3<double>>& vertices, std::vector<amath::Avec2<double>>& uvs,
        std::vector<long>& indices) override;

private:
    void adoptBuilder(math::InterpolationBuilder* newBuilder);

    Mapping* mapping;
    HvlWarpData* warpData;
    bool inverse = true;
    math::InterpolationBuilder* builder = nullptr;
};
