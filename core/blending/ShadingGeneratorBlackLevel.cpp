/*
 * Computes the black-level lift of one projector, a per-pixel mask of the light to add where less
 * black light falls than in the densest overlap. The entry point takes the lift from a shared
 * overlap routine or, with project.advancedBLC, from a luminance-based path, then expands it to
 * three channels and applies the colour tweak grids. The advanced path sums the partners' black
 * luminance in image space, uses the peak of that sum as reference, and scales the resulting lift
 * by the projector's blend weight and luminance range. Its gamma exponent comes last, so the
 * stages before it work on linear values.
 */
#include "core/blending/ShadingGeneratorCV.h"

#include "core/blending/BlendMasks.h"
#include "core/blending/BrightAdjustGrid.h"
#include "core/blending/ImageFootprint.h"
#include "core/blending/OverlapMap.h"
#include "core/geometry/ParallelFor.h"
#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject.h"
#include "ui/clipping/ClippingScene.h"

#include <QDir>
#include <QFileInfo>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

using amath::Avec2;

namespace {

constexpr double kThreshold = 0.001;

// Corner-based grid position: the grid's corner nodes fall on the corner pixels; a lone column or
// row samples position 0, as a grid's lone node sits there.
double cornerPosition(int i, int n)
{
    // With n = 5, column 2 is at 0.5 and column 4 at exactly 1; n = 1 would divide by zero.
    return n > 1 ? double(i) / double(n - 1) : 0.0;
}

float cornerPositionF(int i, int n)
{
    // Float division rounds differently from the double version, so swapping the two can change
    // the last bits of a sampled grid value.
    return n > 1 ? float(i) / float(n - 1) : 0.0f;
}

BrightAdjustGrid gridOf(const LuminanceGrid& luminance)
{
    BrightAdjustGrid grid;
    grid.setResolution(
        unsigned(std::max(luminance.columns, 1)), unsigned(std::max(luminance.rows, 1)), false);
    // Node values are taken only when their number fits the resolution just set, for example 64
    // for 8 x 8; otherwise the grid keeps the nodes it has from setResolution.
    if (luminance.values.size() == grid.fadeValues.size())
        grid.fadeValues = luminance.values;
    return grid;
}

std::map<int, Blending::ChipOversizeRect> partnerRects(
    SorelProject& project, const std::vector<int>& partners)
{
    const std::map<int, Blending::ChipOversizeRect> all = project.getOversizeRects();
    std::map<int, Blending::ChipOversizeRect> rects;
    for (int q : partners) {
        const auto found = all.find(q);
        // Each partner gets an entry, a default rectangle when the project stores none, so the
        // later rects.at(q) cannot throw for a partner.
        rects[q] = found == all.end() ? Blending::ChipOversizeRect() : found->second;
    }
    return rects;
}

// The corner positions of n columns, through float where a loop has always taken them so.
std::vector<double> cornerColumns(int n, bool viaFloat)
{
    std::vector<double> xs(size_t(std::max(n, 0)));
    for (int x = 0; x < n; ++x)
        xs[size_t(x)] = viaFloat ? double(cornerPositionF(x, n)) : cornerPosition(x, n);
    return xs;
}

// Rows of a mask are independent: any thread count gives the same pixels.
void eachRow(int rows, const std::function<void(int)>& body)
{
    // Several rows may run at once, so a body must write its own row only and keep scratch buffers
    // local to the call.
    math::ParallelFor::run(size_t(std::max(rows, 0)), [&](size_t y) { body(int(y)); });
}

QString shadowPath(const SorelProject& project, int projector)
{
    return QDir(project.projectFolder).filePath(QStringLiteral("tarvik/mask/shadow_%1.png").arg(projector));
}

// The projector's contrast, a new record's where it has none.
double contrastOf(const SorelProject& project, int projector)
{
    return readProjectorInfo(
        project.findProjectorInfo(projector), [](const ProjectorInfo& info) { return info.contrast; });
}

// A clip scene without shapes paints at most opaque white over the white image: a mask of 1 everywhere.
bool blankClip(SorelProject& project, int projector)
{
    // A new record's scene is blank: a projector without a record clips nothing.
    const ProjectorInfo* info = project.findProjectorInfo(projector);
    const ClippingScene* scene = info ? info->clipData : nullptr;
    if (!scene)
        return true;
    const QBrush background = scene->backgroundBrush();
    const bool white = background.style() == Qt::NoBrush
        || (background.style() == Qt::SolidPattern && background.color() == QColor(Qt::white));
    // The test leans towards false: an item, a pattern or another colour counts as not blank,
    // which costs a rendered clip mask but does not lose a shape.
    return white && scene->items().isEmpty() && scene->foregroundBrush().style() == Qt::NoBrush;
}

} // namespace

// The simple path hands gamma, blackLevel and splitByCoverage to the shared routine, while the
// advanced path applies the exponent itself and does not read the other two.
cv::Mat ShadingGeneratorCV::generateBlackLevelAdjustProjector(
    SorelProject& project, int projector, bool splitByCoverage, int width, int height, bool applyTweak)
{
    const double gamma = project.gamma;
    cv::Mat_<float> lift;
    if (project.advancedBLC) {
        lift = generateBlackLevelAdvanced(project, projector, width, height);
    } else {
        const std::vector<int> partners = getBlendPartners(project, projector, true);
        Blending::WarpMap projToImg, imgToProj;
        for (int q : partners) {
            projToImg[q] = project.getTransformationProjToImg(q);
            imgToProj[q] = project.getTransformationImgToProj(q);
        }
        lift = Blending::generateBlackLevelAdjustProjector(projector, int(project.maxOverlap), float(gamma),
            splitByCoverage, float(project.blackLevel), projToImg, imgToProj, width, height,
            partnerRects(project, partners), kThreshold, project.oversizeFade);
    }
    cv::Mat result = gray2Color_32f(lift);
    if (!applyTweak || result.empty())
        return result;
    // The grids scale linear light while the lift is a gamma-encoded signal, so a factor is raised
    // to 1/gamma: 0.25 at gamma 2 halves the value.
    const double e = 1.0 / gamma;
    const std::vector<double> xs = cornerColumns(result.cols, false);
    readProjectorInfo(project.findProjectorInfo(projector), [&](const ProjectorInfo& info) {
        const BrightAdjustGrid::RowSampler tweaks[3]
            = { { info.blcTweakB, xs }, { info.blcTweakG, xs }, { info.blcTweakR, xs } };
        eachRow(result.rows, [&](int y) {
            auto* row = result.ptr<cv::Vec3f>(y);
            // One buffer holds the three channels one after another: with 1920 columns the green
            // factor of column 10 is at 1920 + 10 = 1930. It is local because rows run
            // concurrently.
            std::vector<double> values(xs.size() * 3);
            for (int c = 0; c < 3; ++c)
                tweaks[c].row(cornerPosition(y, result.rows), values.data() + xs.size() * size_t(c));
            for (int x = 0; x < result.cols; ++x)
                for (int c = 0; c < 3; ++c)
                    row[x][c] = float(row[x][c] * std::pow(values[xs.size() * size_t(c) + size_t(x)], e));
        });
    });
    return result;
}

// Partners that meet this projector keep full masks, because the lift stage reads them again. The
// others only add to the image-space sum, where they still matter: they can raise the peak that
// the lift is measured against.
cv::Mat_<float> ShadingGeneratorCV::generateBlackLevelAdvanced(
    SorelProject& project, int projector, int width, int height)
{
    const double gamma = project.gamma;
    const std::vector<int> partners = getBlendPartners(project, projector, true);
    const std::map<int, Blending::ChipOversizeRect> rects = partnerRects(project, partners);
    Blending::WarpMap projToImg, imgToProj;
    for (int q : partners) {
        projToImg[q] = project.getTransformationProjToImg(q);
        imgToProj[q] = project.getTransformationImgToProj(q);
    }

    const int index = project.mappingIndexOf(projector);
    // A negative index, one past the end and a null entry all leave region null, which ends in a
    // lift of 0.
    ShadingInfo* region = index >= 0 && size_t(index) < project.shadingInfos.size()
        ? project.shadingInfos[size_t(index)]
        : nullptr;
    // operator[] adds an empty warp for a projector that is not among the partners, so this test
    // covers that case too.
    if (!region || !projToImg[projector] || !imgToProj[projector]) {
        qCWarning(lcBlending).noquote()
            << QStringLiteral("Black level of projector %1: no blend region or warp function; no lift")
                   .arg(projector);
        return cv::Mat_<float>(std::max(height, 0), std::max(width, 0), 0.0f);
    }

    // Black luminance per partner: its shadow mask where one fits, else its clip mask. Full masks only
    // for the partners that meet this projector; the others add to the image-space sum one at a time.
    const std::vector<int> near
        = Blending::overlapPartners(projector, projToImg, imgToProj, rects, kThreshold);
    // Empty for a blank clip without a shadow when blankIsEmpty: 1 everywhere.
    const auto luminanceMask = [&](int q, bool blankIsEmpty) {
        // A usable shadow mask replaces the clip mask rather than multiplying it: it is returned
        // before the clip shapes are looked at.
        const QString path = shadowPath(project, q);
        if (QFileInfo::exists(path)) {
            const cv::Mat stored = ImagingTools::imRead(path, cv::IMREAD_UNCHANGED);
            if (stored.empty() || stored.rows != height || stored.cols != width) {
                qCWarning(lcBlending).noquote()
                    << QStringLiteral("Shadow mask %1 is unreadable or not %2 x %3; the clip mask is used")
                           .arg(path)
                           .arg(width)
                           .arg(height);
            } else {
                cv::Mat scaled;
                stored.convertTo(scaled, CV_32F, 1.0 / 255.0);
                if (scaled.channels() == 3)
                    cv::cvtColor(scaled, scaled, cv::COLOR_BGR2GRAY);
                else if (scaled.channels() == 4)
                    cv::cvtColor(scaled, scaled, cv::COLOR_BGRA2GRAY);
                else if (scaled.channels() != 1)
                    cv::extractChannel(scaled, scaled, 0);
                return cv::Mat_<float>(scaled);
            }
        }
        if (!blankClip(project, q))
            return clipMask(project, q, width, height);
        return blankIsEmpty ? cv::Mat_<float>() : cv::Mat_<float>(height, width, 1.0f);
    };
    Blending::MaskMap masks;
    Blending::WarpMap nearToImg, nearToProj;
    for (int q : partners) {
        const bool meets = std::binary_search(near.begin(), near.end(), q);
        // A partner without warps stays listed, so the overlap map names it as left out.
        if (meets || !projToImg[q] || !imgToProj[q]) {
            nearToImg[q] = projToImg[q];
            nearToProj[q] = imgToProj[q];
        }
    }

    std::map<int, BrightAdjustGrid> black;
    // The first grid is meant to replace both start values; the two serve the debug output only.
    double minK = 1000000.0;
    double maxK = 0.0;
    for (int q : partners) {
        // Black luminance is white luminance divided by contrast, hence the gain of 1/contrast: at
        // 2000 a node of 100 gives 0.05. Without a usable mesh the grid is 1 throughout, whatever
        // the gain.
        const LuminanceGrid grid = getBrightness(project, q, 8, 8, 1.0 / contrastOf(project, q), nullptr);
        black[q] = gridOf(grid);
        minK = std::min(minK, grid.minimum);
        maxK = std::max(maxK, grid.maximum);
    }
    qCDebug(lcBlending) << "Min BlackLevel: " << minK << "Max BlackLevel: " << maxK
                        << "variation: " << maxK / minK;

    const auto scaled = [](float value, const BrightAdjustGrid& grid, int x, int y, int columns, int rows) {
        return float(
            value * grid.fadeAt(Avec2<double>(cornerPositionF(x, columns), cornerPositionF(y, rows))));
    };
    cv::Mat_<float> summed(1000, 1000, 0.0f);
    QStringList dropped;
    // Float sums depend on the order of their terms, so partners are added by ascending number
    // however the project lists them, and a repeated number counts once.
    std::vector<int> ascending = partners;
    std::sort(ascending.begin(), ascending.end());
    ascending.erase(std::unique(ascending.begin(), ascending.end()), ascending.end());
    for (int q : ascending) {
        const bool meets = std::binary_search(near.begin(), near.end(), q);
        if (!projToImg[q] || !imgToProj[q] || (!meets && (width < 1 || height < 1))) {
            dropped << QString::number(q);
            continue;
        }
        const BrightAdjustGrid& grid = black[q];
        if (meets) {
            // The mask is turned in place into black luminance: a mask value of 0.5 where the grid
            // gives 0.05 becomes 0.025.
            cv::Mat_<float> mask = luminanceMask(q, false);
            const BrightAdjustGrid::RowSampler sampler(grid, cornerColumns(mask.cols, true));
            eachRow(mask.rows, [&](int y) {
                std::vector<double> values(size_t(mask.cols));
                sampler.row(cornerPositionF(y, mask.rows), values.data());
                for (int x = 0; x < mask.cols; ++x)
                    mask(y, x) = float(mask(y, x) * values[size_t(x)]);
            });
            // Both names share the pixels, so the sum and the lift stage use the same scaled
            // values. An empty mask is stored too, but adds nothing to the sum.
            masks[q] = mask;
            if (mask.empty()) {
                dropped << QString::number(q);
                continue;
            }
            Blending::addToOverlapMapUnwarped(
                summed, *projToImg[q], *imgToProj[q], [&mask](int y, int x) { return mask(y, x); }, mask.rows,
                mask.cols, rects.at(q), kThreshold, project.oversizeFade);
            continue;
        }
        // Scaled only where the sum samples it.
        const cv::Mat_<float> mask = luminanceMask(q, true);
        Blending::addToOverlapMapUnwarped(
            summed, *projToImg[q], *imgToProj[q],
            [&](int y, int x) { return scaled(mask.empty() ? 1.0f : mask(y, x), grid, x, y, width, height); },
            height, width, rects.at(q), kThreshold, project.oversizeFade);
    }
    if (!dropped.isEmpty())
        qCWarning(lcBlending).noquote()
            << QStringLiteral("Overlap map: projectors %1 lack a warp function or mask and are left out")
                   .arg(dropped.join(QStringLiteral(", ")));
    double minU = 0.0, maxU = 0.0;
    // The peak of the sum takes the place that maxOverlap has in the simple path, as a luminance
    // instead of a count. The call below passes 1 for gamma because the exponent follows at the
    // end, after weight and range.
    cv::minMaxLoc(summed, &minU, &maxU);
    qCDebug(lcBlending) << "MinOverlapped BlackLevel: " << minU << "MaxOverlapped BlackLevel: " << maxU;

    // Without coverage splitting the weights are not read.
    cv::Mat_<float> lift
        = Blending::generateBlackLevelAdjustProjector(projector, float(maxU), 1.0f, false, nearToImg,
            nearToProj, masks, Blending::MaskMap(), width, height, rects, kThreshold, project.oversizeFade);

    // Type 2 selects the rectangular fade and type 1 the circular one; other types give no global
    // fade. The pointer refers into the region, which must stay in place until the weights are
    // done.
    Fadeout* fade = region->type == 2 ? static_cast<Fadeout*>(&region->rectangular)
        : region->type == 1           ? static_cast<Fadeout*>(&region->circular)
                                      : nullptr;
    // A partner's edge fade is 0 outside its rectangle, so one whose faded footprint misses this
    // projector adds nothing to the weights.
    const Blending::ImageFootprint own
        = Blending::imageFootprint(*projToImg[projector], Blending::ChipOversizeRect(), 0.0);
    // A blank clip mask multiplies by 1: its fade is the edge fade alone, bit for bit.
    std::vector<int> fading, clipped;
    Blending::WarpMap fadingToImg, fadingToProj;
    for (int q : partners) {
        // The footprint test needs both warps. The projector itself and partners without warps
        // skip it and stay in the lists.
        if (projToImg[q] && imgToProj[q] && q != projector) {
            const DistanceMeasureFadeout edge = readProjectorInfo(
                project.findProjectorInfo(q), [](const ProjectorInfo& info) { return info.fadeout; });
            const Blending::ChipOversizeRect faded { edge.top, edge.bottom, edge.left, edge.right };
            if (!Blending::imageFootprint(*projToImg[q], faded, std::sqrt(kThreshold)).meets(own))
                continue;
        }
        (blankClip(project, q) ? fading : clipped).push_back(q);
        fadingToImg[q] = projToImg[q];
        fadingToProj[q] = imgToProj[q];
    }
    // Two calls, because the flags apply to a whole list. A partner is in one list only, so the
    // insert below meets no existing key and drops nothing.
    auto fades = partnerFades(project, fading, width, height, SHADING_EDGE_FADES);
    for (const auto& entry :
        partnerFades(project, clipped, width, height, SHADING_EDGE_FADES | SHADING_CLIP_MASKS))
        fades.insert(entry);
    const cv::Mat_<float> wgt = Blending::generateBlendingProjector(
        projector, fadingToImg, fadingToProj, fades, width, height, 1.0, fade, kThreshold, region->linear);

    // The range between black and white is white x (1 - 1/contrast): contrast 2000 gives a gain of
    // 0.9995, contrast 1 gives 0.
    const BrightAdjustGrid rn = gridOf(
        getBrightness(project, projector, 8, 8, 1.0 - 1.0 / contrastOf(project, projector), nullptr));
    if (height < 1 || width < 1)
        return lift;
    const float e = float(1.0 / gamma);
    const BrightAdjustGrid::RowSampler range(rn, cornerColumns(width, false));
    eachRow(height, [&](int y) {
        std::vector<double> values(static_cast<size_t>(width));
        range.row(cornerPosition(y, height), values.data());
        for (int x = 0; x < width; ++x) {
            const float r = float(values[size_t(x)]);
            // Weight x lift is the luminance this projector has to supply; divided by its range it
            // is a linear fraction of the full signal, which the exponent encodes: 0.5 x 0.2 / 40
            // = 0.0025, at gamma 2 a value of 0.05.
            const float value = std::pow(wgt(y, x) * lift(y, x) / r, e);
            // A luminance range of 0 (contrast 1) has nothing to lift with.
            lift(y, x) = std::isfinite(value) ? value : 0.0f;
        }
    });
    return lift;
}
