#pragma once

#include "core/blending/BlendWeight.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/MappingData.h"

#include <map>
#include <memory>
#include <vector>

// q = (ax x + bx, ay y + by): an axis-parallel affine warp with an exact inverse.
class AffineWarp : public math::Interpolation
{
public:
    AffineWarp(double ax, double bx, double ay, double by)
        : ax(ax)
        , bx(bx)
        , ay(ay)
        , by(by)
    {
    }
    using math::Interpolation::perform_ptn;
    amath::Avec2<double> perform_ptn(const amath::Avec2<double>& p) const override
    {
        return amath::Avec2<double>(ax * p.x + bx, ay * p.y + by);
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return POLYNOM; }
    std::shared_ptr<AffineWarp> inverse() const
    {
        return std::make_shared<AffineWarp>(1.0 / ax, -bx / ax, 1.0 / ay, -by / ay);
    }

    double ax, bx, ay, by;
};

// Projectors of columns x rows pixels laid out on an image lattice of latticeX x latticeY pixels,
// projector (i, j) starting at lattice pixel (i * stepX, j * stepY): pixel centres of every projector
// fall on lattice pixel centres, so pixel (x, y) of projector k and pixel (x + dx, y + dy) of its
// neighbour see one image point.
struct LatticeLayout
{
    LatticeLayout(int across, int down, int columns, int rows, int stepX, int stepY);

    int number(int i, int j) const { return j * across + i; }
    // The pixel offset of projector k in the lattice.
    int offsetX(int k) const { return (k % across) * stepX; }
    int offsetY(int k) const { return (k / across) * stepY; }
    // Mapping record with its sample grid and a bounding rectangle equal to its footprint.
    MappingData mapping(int k) const;
    // Every projector's mapping record, keyed by number.
    std::map<int, MappingData> mappings() const;

    int across, down, columns, rows, stepX, stepY, latticeX, latticeY;
    std::vector<std::shared_ptr<AffineWarp>> toImage;
    std::vector<std::shared_ptr<AffineWarp>> fromImage;
    Blending::WarpMap projToImg, imgToProj;
    // Camera space = image space.
    Blending::WarpMap projToCam, camToProj;
    Blending::FadeMap fades;
};
