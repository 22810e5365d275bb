/*
 * Builds overlapping projectors with exactly known warps, so that tests can compare pixels that
 * see the same image point. The constructor makes a forward and an inverse warp per projector and
 * fills the maps with raw pointers to them; the two vectors of shared pointers keep those warps
 * alive. mapping() then samples a warp into the record form the blending code takes.
 */
#include "BlendFixture.h"

#include "core/blending/DistanceMeasureFadeout.h"

LatticeLayout::LatticeLayout(int across_, int down_, int columns_, int rows_, int stepX_, int stepY_)
    : across(across_)
    , down(down_)
    , columns(columns_)
    , rows(rows_)
    , stepX(stepX_)
    , stepY(stepY_)
    , latticeX((across_ - 1) * stepX_ + columns_)
    , latticeY((down_ - 1) * stepY_ + rows_)
{
    // Two projectors of 8 columns with step 6 give a lattice 14 wide. Projector 1 has scale 8/14
    // and shift 6/14, so its first pixel centre, 0.5/8, lands on 6.5/14, the centre of lattice
    // pixel 6.
    for (int k = 0; k < across * down; ++k) {
        auto warp = std::make_shared<AffineWarp>(double(columns) / latticeX, double(offsetX(k)) / latticeX,
            double(rows) / latticeY, double(offsetY(k)) / latticeY);
        toImage.push_back(warp);
        fromImage.push_back(warp->inverse());
        projToImg[k] = toImage.back().get();
        imgToProj[k] = fromImage.back().get();
        projToCam[k] = toImage.back().get();
        camToProj[k] = fromImage.back().get();
        fades[k] = std::make_shared<DistanceMeasureFadeout>();
    }
}

MappingData LatticeLayout::mapping(int k) const
{
    std::vector<amath::Avec2<double>> positions, images;
    const int n = 9;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            // Dividing by n - 1 puts samples on both borders: 0, 1/8, up to 1, row by row.
            const amath::Avec2<double> p(double(c) / (n - 1), double(r) / (n - 1));
            positions.push_back(p);
            images.push_back(toImage[size_t(k)]->perform_ptn(p));
        }
    MappingData data(
        k, positions, images, toImage[size_t(k)], fromImage[size_t(k)], n, n, columns, rows, 1.0f, 0);
    // The unit square maps to bx .. bx + ax, so the centre is bx + ax / 2 and the size ax;
    // likewise in y.
    const AffineWarp& w = *toImage[size_t(k)];
    data.setBoundingRect(
        amath::Avec2<double>(w.bx + w.ax / 2, w.by + w.ay / 2), amath::Avec2<double>(w.ax, w.ay), 0.0);
    return data;
}

std::map<int, MappingData> LatticeLayout::mappings() const
{
    std::map<int, MappingData> all;
    for (int k = 0; k < across * down; ++k)
        all[k] = mapping(k);
    return all;
}
