/*
 * Fills one rectangular tile of a projector's mask. calculate first weighs points along the tile's
 * border; if these agree, it writes a single value. Otherwise it bounds the tile's image points
 * with a convex polygon, drops the neighbours whose polygon lies apart from it, and runs the
 * reduced kernel row by row into the shared output.
 */
#include "core/blending/BlendingThread3dSubRect.h"

#include "core/blending/BlendKernel.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/MappingData.h"
#include "platform/cutec2/CuteC2.h"

#include <cmath>
#include <cstdint>
#include <cstring>

using amath::Avec2;

namespace Blending {

namespace {

// Returns the bit pattern of the double with its sign bit cleared. Neighbouring doubles of the
// same sign differ by 1 in this integer, so subtracting two results counts representable steps.
int64_t magnitude(double value)
{
    int64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits & INT64_MAX;
}

} // namespace

std::shared_ptr<c2Poly> outlinePolygon(const std::vector<double>& xs, const std::vector<double>& ys)
{
    auto poly = std::make_shared<c2Poly>();
    // c2Poly holds a fixed array of vertices, so corners beyond its capacity are ignored, as is a
    // coordinate with no partner in the other list.
    const int n = int(std::min<size_t>({ xs.size(), ys.size(), size_t(C2_MAX_POLYGON_VERTS) }));
    for (int i = 0; i < n; ++i)
        poly->verts[i] = c2v { float(xs[size_t(i)]), float(ys[size_t(i)]) };
    // c2Hull reorders the corners in place and returns how many it kept; fewer than three enclose
    // no area.
    poly->count = c2Hull(poly->verts, n);
    if (poly->count < 3)
        return nullptr;
    for (int i = 0; i < poly->count; ++i) {
        const c2v& a = poly->verts[i];
        const c2v& b = poly->verts[(i + 1) % poly->count];
        const float ex = b.x - a.x;
        const float ey = b.y - a.y;
        const float length = std::sqrt(ex * ex + ey * ey);
        // The hull runs counter-clockwise, so (ey, -ex) points outwards: the edge from (0, 0) to
        // (2, 0) gets the normal (0, -1), away from a body above it.
        poly->norms[i] = c2v { ey / length, -ex / length };
    }
    return poly;
}

bool outlinesMeet(const c2Poly& a, const c2Poly& b)
{
    // c2GJK returns the distance between the shapes and sets it to 0 on a hit, hence the exact
    // comparison. The null transforms leave both polygons in the coordinates they were built in.
    return c2GJK(&a, C2_TYPE_POLY, nullptr, &b, C2_TYPE_POLY, nullptr, nullptr, nullptr, 1, nullptr, nullptr)
        == 0.0f;
}

BlendingThread3dSubRect::BlendingThread3dSubRect(const WarpMap& projToCam_, const WarpMap& camToProj_,
    const WarpMap& projToImg_, const WarpMap& imgToProj_, const FadeMap& fadeouts_, OutlineMap outlines_,
    cv::Mat_<float>& output_, int colStart_, int colEnd_, int rowStart_, int rowEnd_, int width_, int height_,
    int projector_, double gamma_, Fadeout* globalFadeout_, double threshold_, bool edgeTaper_,
    bool gammaOnGlobalFade_)
    : projToCam(projToCam_)
    , camToProj(camToProj_)
    , projToImg(projToImg_)
    , imgToProj(imgToProj_)
    , fadeouts(fadeouts_)
    , outlines(std::move(outlines_))
    , output(&output_)
    , colStart(colStart_)
    , colEnd(colEnd_)
    , rowStart(rowStart_)
    , rowEnd(rowEnd_)
    , width(width_)
    , height(height_)
    , gamma(gamma_)
    , globalFadeout(globalFadeout_)
    , threshold(threshold_)
    , edgeTaper(edgeTaper_)
    , gammaOnGlobalFade(gammaOnGlobalFade_)
    , projector(projector_)
{
}

void BlendingThread3dSubRect::calculate(BlendingThread3dSubRect* tile)
{
    const int p = tile->projector;
    const BlendKernel3d full(p, 0, tile->projToCam, tile->camToProj, tile->projToImg, tile->imgToProj,
        tile->fadeouts, tile->gamma, tile->globalFadeout, tile->threshold, tile->edgeTaper,
        tile->gammaOnGlobalFade);
    const auto ownProjToImg = tile->projToImg.find(p);
    const auto fill = [tile](float value) {
        (*tile->output)(cv::Range(tile->rowStart, tile->rowEnd), cv::Range(tile->colStart, tile->colEnd))
            = value;
    };
    if (!full.valid || ownProjToImg == tile->projToImg.end() || !ownProjToImg->second) {
        fill(1.0f);
        return;
    }

    // Forty samples along the tile's border: their weights decide uniformity, their image points the
    // tile's outline.
    std::vector<Avec2<double>> images;
    images.reserve(40);
    double first = 0.0;
    bool uniform = true;
    bool haveFirst = false;
    const double colStep = double(tile->colEnd - tile->colStart) / 10.0;
    const double rowStep = double(tile->rowEnd - tile->rowStart) / 10.0;
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j) {
            if (i != 0 && i != 10 && j != 0 && j != 10)
                continue;
            // With colStart 0 and colEnd 100 the step is 10 and the samples lie at 0.5, 10.5 ...
            // 100.5 pixels. The last is one pixel centre beyond the tile, so the outline spans its
            // full width.
            const Avec2<double> pt((tile->colStart + j * colStep + 0.5) / tile->width,
                (tile->rowStart + i * rowStep + 0.5) / tile->height);
            images.push_back(ownProjToImg->second->perform_ptn(pt));
            const double w = full.weight(pt);
            if (!haveFirst) {
                first = w;
                haveFirst = true;
            } else {
                const int64_t difference = magnitude(first) - magnitude(w);
                // A difference of 0 or 1 counts as equal, so the first weight may lie one
                // representable step above w. The loop goes on after a mismatch because the
                // outline below needs the remaining image points too.
                if (difference != 0 && difference != 1)
                    uniform = false;
            }
        }

    if (uniform) {
        fill(float(first));
        return;
    }

    std::vector<double> xs, ys;
    double angle = 0.0;
    Avec2<double> centre, size;
    MappingData::minBoundRect_AspectRatio(images, xs, ys, angle, centre, size, 1.1, 1.3);
    const std::shared_ptr<c2Poly> tileOutline = outlinePolygon(xs, ys);

    WarpMap projToCam = tile->projToCam;
    WarpMap camToProj = tile->camToProj;
    WarpMap projToImg = tile->projToImg;
    WarpMap imgToProj = tile->imgToProj;
    FadeMap fadeouts = tile->fadeouts;
    // Without a polygon for the tile no neighbour can be ruled out, so the maps stay whole.
    if (tileOutline)
        for (const auto& outline : tile->outlines) {
            // The projector itself stays whatever its outline, and a neighbour with a null outline
            // stays because nothing shows that it lies apart.
            if (outline.first == p || !outline.second || outlinesMeet(*outline.second, *tileOutline))
                continue;
            projToCam.erase(outline.first);
            camToProj.erase(outline.first);
            projToImg.erase(outline.first);
            imgToProj.erase(outline.first);
            fadeouts.erase(outline.first);
        }
    const BlendKernel3d culled(p, 0, projToCam, camToProj, projToImg, imgToProj, fadeouts, tile->gamma,
        tile->globalFadeout, tile->threshold, tile->edgeTaper, tile->gammaOnGlobalFade);
    std::vector<double> columns, weights(size_t(tile->colEnd - tile->colStart));
    for (int c = tile->colStart; c < tile->colEnd; ++c)
        columns.push_back((c + 0.5) / tile->width);
    for (int r = tile->rowStart; r < tile->rowEnd; ++r) {
        float* row = tile->output->ptr<float>(r);
        culled.weightRow(columns.data(), (r + 0.5) / tile->height, int(columns.size()), weights.data());
        // weights starts at the tile's first column but row at the mask's: with colStart 64,
        // column 70 takes weights[6].
        for (int c = tile->colStart; c < tile->colEnd; ++c)
            row[c] = float(weights[size_t(c - tile->colStart)]);
    }
}

} // namespace Blending
